// Makes the fuzz target's seed corpus from trained cascades: each one it can load
// becomes a small cascade of its first stages in both layouts (the trained files are
// large, and a fuzzer spends its time on the size of its inputs), plus a tree of stages
// made from its first three; any other file (the LBP cascades) is copied as it is.
//
//   cascade_seeds OUTDIR CASCADE...
#include <stdio.h>

#include <string>

#include "cascade_files.h"
#include "haar.h"

namespace {

haar::HaarClassifierCascade first_stages(const haar::HaarClassifierCascade &c, int stages, int classifiers) {
  haar::HaarClassifierCascade small;
  small.orig_window_size = c.orig_window_size;
  for (int i = 0; i < stages && i < c.count(); i++) {
    haar::HaarStageClassifier s = c.stage_classifier[i];
    if ((int)s.classifier.size() > classifiers) s.classifier.resize(classifiers);
    s.parent = i - 1;
    s.next = -1;
    small.stage_classifier.push_back(s);
  }
  return small;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fputs("usage: cascade_seeds OUTDIR CASCADE...\n", stderr);
    return 2;
  }
  const std::string out = argv[1];
  for (int a = 2; a < argc; a++) {
    const std::string path = argv[a];
    const std::string name = path.substr(path.rfind('/') + 1);
    try {
      const haar::HaarClassifierCascade c = haar::load_haar_classifier_cascade(path);
      const haar::HaarClassifierCascade chain = first_stages(c, 2, 3);
      cascade_files::write_text(out + "/new_" + name, cascade_files::new_format(chain));
      cascade_files::write_text(out + "/old_" + name, cascade_files::old_format(chain));
      // Stage 0 then, when it passes, stage 1 and on failure its sibling stage 2.
      haar::HaarClassifierCascade tree = first_stages(c, 3, 2);
      if (tree.count() == 3) {
        tree.stage_classifier[1].parent = tree.stage_classifier[2].parent = 0;
        tree.stage_classifier[1].next = 2;
        cascade_files::write_text(out + "/tree_" + name, cascade_files::old_format(tree));
      }
    } catch (const haar::CascadeError &) {
      cascade_files::write_text(out + "/" + name, cascade_files::read_text(path));
    }
  }
  return 0;
}

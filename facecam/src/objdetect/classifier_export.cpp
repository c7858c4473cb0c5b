/*
 * Turns a hidden cascade into the fixed-size parameter record, and the record into the text of a C
 * header. The limits are checked while the record is filled; the writer relies on them and goes by
 * the record's own stage and node counts. The header reaches its path through a temporary file and
 * a rename. A separate path comparison tells whether two names lead to one file.
 */
#include "classifier_export.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

find_candidates_params_t pmem;

namespace haar {

namespace {

// It does not return, so code after each check in fill_classifier_params can rely on the condition
// having held.
[[noreturn]] void unsupported(int stage, int classifier, const std::string &why) {
  throw CascadeError("stage " + std::to_string(stage) + ", classifier " + std::to_string(classifier) + ": " +
                     why + ", which the classifier tables cannot hold");
}

// The record holds corners instead of sizes: x = 4 with width 12 becomes tlx 4 and brx 16. The far
// edge is therefore what has to fit in a byte, not just the origin.
win_rect_t to_win_rect(const cv::Rect &r, int stage, int classifier) {
  if (r.x < 0 || r.y < 0 || r.x + r.width > 255 || r.y + r.height > 255)
    unsupported(stage, classifier, "a rectangle beyond byte coordinates");
  return {(unsigned char)r.x, (unsigned char)r.y, (unsigned char)(r.x + r.width),
          (unsigned char)(r.y + r.height)};
}

// Every number goes into the header as a C literal: one that is not finite in single
// precision would not compile.
float finite(float v, int stage, int classifier, const char *item) {
  if (std::isfinite(v)) return v;
  std::string at = "stage " + std::to_string(stage);
  // A negative classifier index marks a value that belongs to the whole stage, so the message
  // names the stage alone.
  if (classifier >= 0) at += ", classifier " + std::to_string(classifier);
  const char *value = std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
  throw NonFiniteValue(at + ": " + item + " is " + value +
                       " in single precision, which the classifier tables cannot hold");
}

}  // namespace

// Values are stored as they are checked, so a throw part way leaves the record partly overwritten.
// Entries beyond the new stage and node counts keep their earlier contents, so readers must stop
// at stagenum and nodcnt.
void fill_classifier_params(const HidHaarClassifierCascade &hid, find_candidates_params_t *params) {
  const int stages = (int)hid.stage_classifier.size();
  if (stages > STAGE_CLASSIFIER_MAXSTAGES)
    throw CascadeError(std::to_string(stages) + " stages, the classifier tables hold at most " +
                       std::to_string(STAGE_CLASSIFIER_MAXSTAGES));
  params->equRect = hid.equRect;
  params->inv_window_area = (float)hid.inv_window_area;
  params->stagenum = (unsigned)stages;
  for (int i = 0; i < stages; i++) {
    const HidHaarStageClassifier &hs = hid.stage_classifier[i];
    // In a plain chain stage 0 has parent -1, stage 1 has parent 0 and so on, and no stage has an
    // alternative in next.
    if (hs.parent != i - 1 || hs.next != -1)
      throw CascadeError("stage " + std::to_string(i) +
                         " is part of a tree cascade, the classifier tables hold a "
                         "chain of stages");
    const int nodes = (int)hs.classifier.size();
    // This has to come before the node loop, which writes into arrays of exactly this many
    // entries.
    if (nodes > STAGE_CLASSIFIER_MAXNODES)
      throw CascadeError("stage " + std::to_string(i) + " has " + std::to_string(nodes) +
                         " classifiers, the classifier tables hold at most " +
                         std::to_string(STAGE_CLASSIFIER_MAXNODES));
    stage_t &s = params->stages[i];
    s.nodcnt = nodes;
    s.treshold = finite(hs.threshold, i, -1, "fthreshold");
    for (int j = 0; j < nodes; j++) {
      const HidHaarClassifier &hc = hs.classifier[j];
      if (hc.node.size() != 1) unsupported(i, j, "a tree of " + std::to_string(hc.node.size()) + " nodes");
      const HidHaarTreeNode &n = hc.node[0];
      if (n.tilted) unsupported(i, j, "a tilted feature");
      if (n.rect_count < 2 || n.rect_count > 3)
        unsupported(i, j, "a feature of " + std::to_string(n.rect_count) + " rectangles");
      s.node_treshold[j] = finite(n.threshold, i, j, "node_treshold");
      // Leaves are referred to by negated index: a stump with left 0 and right -1 takes alpha[0]
      // and alpha[1]. The scan adds alpha_0 when the feature is below the threshold and alpha_1
      // otherwise.
      s.alpha[j][0] = finite(hc.alpha[-n.left], i, j, "alpha_0");
      s.alpha[j][1] = finite(hc.alpha[-n.right], i, j, "alpha_1");
      for (int k = 0; k < 3; k++) {
        if (k < n.rect_count) {
          s.rect[j][k] = to_win_rect(n.rect[k].r, i, j);
          static const char *const item[3] = {"weight_0", "weight_1", "weight_2"};
          s.weight[j][k] = finite(n.rect[k].weight, i, j, item[k]);
        } else {
          // An absent third rectangle needs both zeros: the lane scan skips it by its weight of 0,
          // the software model by its equal left and right edges.
          s.rect[j][k] = win_rect_t{0, 0, 0, 0};
          s.weight[j][k] = 0.0f;
        }
      }
    }
  }
}

namespace {

// One array of the header: its opening line, then one entry per line, the last closing it.
template <class Entry>
void write_array(FILE *out, const char *declaration, const find_candidates_params_t &p, bool per_node,
                 const char *format, const char *last_format, Entry entry) {
  // The size is needed before any entry, because the opening line prints it between the brackets;
  // declaration is a format with one %d.
  int total = 0;
  for (unsigned i = 0; i < p.stagenum; i++) total += per_node ? p.stages[i].nodcnt : 1;
  fprintf(out, declaration, total);
  int written = 0;
  for (unsigned i = 0; i < p.stagenum; i++) {
    const int count = per_node ? p.stages[i].nodcnt : 1;
    for (int j = 0; j < count; j++) {
      // The count runs across stages, so only the very last entry closes the array: with stages of
      // 3 and 5 nodes, entries 1 to 7 end in a comma and entry 8 in the brace.
      written++;
      entry(out, written < total ? format : last_format, p.stages[i], j);
    }
  }
}

}  // namespace

bool write_classifier_header(const find_candidates_params_t &p, FILE *out) {
  fprintf(out, "#ifndef _STAGE_CLASSIFIER_ROM_H_\r\n");
  fprintf(out, "#define _STAGE_CLASSIFIER_ROM_H_\r\n\r\n");
  fprintf(out, "#define INV_WIN_AREA (%.12ff)\r\n", p.inv_window_area);
  fprintf(out, "#define STAGE_NUM\t (%d)\r\n", (int)p.stagenum);
  fprintf(out, "#define EQURECT_X\t (%d)\r\n", p.equRect.x);
  fprintf(out, "#define EQURECT_Y\t (%d)\r\n", p.equRect.y);
  fprintf(out, "#define EQURECT_WIDTH\t (%d)\r\n", p.equRect.width);
  fprintf(out, "#define EQURECT_HEIGHT\t (%d)\r\n", p.equRect.height);

  // The stage arrays have one entry per stage, so the index that write_array passes is ignored
  // here.
  const auto stage_int = [](FILE *o, const char *f, const stage_t &s, int) { fprintf(o, f, s.nodcnt); };
  const auto stage_float = [](FILE *o, const char *f, const stage_t &s, int) { fprintf(o, f, s.treshold); };
  write_array(out, "int nodcnt[%d] = {\r\n", p, false, "%d,\r\n", "%d};\r\n", stage_int);
  write_array(out, "float fthreshold[%d] = {\r\n", p, false, "%.12f,\r\n", "%.12f};\r\n", stage_float);

  const char *ff = "%.12f,\r\n", *fl = "%.12f};\r\n";
  write_array(out, "float node_treshold[%d] = {\r\n", p, true, ff, fl,
              [](FILE *o, const char *f, const stage_t &s, int j) { fprintf(o, f, s.node_treshold[j]); });
  for (int a = 0; a < 2; a++) {
    const std::string decl = "float alpha_" + std::to_string(a) + "[%d] = {\r\n";
    write_array(out, decl.c_str(), p, true, ff, fl,
                [a](FILE *o, const char *f, const stage_t &s, int j) { fprintf(o, f, s.alpha[j][a]); });
  }
  for (int k = 0; k < 3; k++) {
    const std::string decl = "unsigned rect_" + std::to_string(k) + "[%d] = {\r\n";
    write_array(out, decl.c_str(), p, true, "%d,\r\n", "%d};\r\n",
                [k](FILE *o, const char *f, const stage_t &s, int j) {
                  fprintf(o, f, (int)pack_win_rect(s.rect[j][k]));
                });
  }
  for (int k = 0; k < 3; k++) {
    const std::string decl = "float weight_" + std::to_string(k) + "[%d] = {\r\n";
    write_array(out, decl.c_str(), p, true, ff, fl,
                [k](FILE *o, const char *f, const stage_t &s, int j) { fprintf(o, f, s.weight[j][k]); });
  }
  fprintf(out, "#endif /* _STAGE_CLASSIFIER_ROM_H_ */\r\n");
  // The results of the single fprintf calls are not looked at; ferror remembers a failure among
  // them, and the flush brings out errors on text still in the buffer.
  return fflush(out) == 0 && !ferror(out);
}

bool write_classifier_header(const find_candidates_params_t &params, const char *path) {
  // A new file beside the target, renamed over it once whole: a failed run leaves the
  // older header (or none), never a partial one that a build would take as up to date.
  std::string partial;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
    partial = std::string(path) + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".partial";
    // O_EXCL refuses a name that is already taken, such as a leftover of an earlier run with the
    // same process id, and the loop then tries the next number. Any other error ends the attempt
    // at once, with errno as open set it.
    fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  FILE *out = fdopen(fd, "wb");
  if (!out) {
    // Until fdopen succeeds the descriptor still has to be closed here, and close or unlink could
    // overwrite the errno meant for the caller.
    const int err = errno;
    close(fd);
    unlink(partial.c_str());
    errno = err;
    return false;
  }
  const bool written = write_classifier_header(params, out);
  const int write_err = errno;
  // The order matters: fclose comes first so that the stream is closed in every case, and the
  // rename is reached only when both the writing and the closing succeeded.
  if (fclose(out) != 0 || !written || rename(partial.c_str(), path) != 0) {
    // If the text was written, errno comes from fclose or rename; otherwise the value saved before
    // fclose is the one that explains the failure.
    const int err = written ? errno : write_err;
    unlink(partial.c_str());
    errno = err;
    return false;
  }
  return true;
}

namespace {

// The path as the file system would resolve it: the real directory and the name in it.
std::string resolved(const std::string &path) {
  char buf[PATH_MAX];
  // realpath needs the whole path to exist. For an output not yet created only its directory is
  // resolved and the name added back, so "rom.h" in /work becomes "/work/rom.h". If the directory
  // does not resolve either, the path is compared as given.
  if (realpath(path.c_str(), buf)) return buf;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (realpath(dir.c_str(), buf)) return std::string(buf) + "/" + name;
  return path;
}

}  // namespace

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // Hard links share an inode but have different resolved paths, so comparing paths alone would
  // take them for two files.
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return resolved(a) == resolved(b);
}

}  // namespace haar

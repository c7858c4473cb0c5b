#include "classifier_export.h"

#include <string>

find_candidates_params_t pmem;

namespace haar {

namespace {

[[noreturn]] void unsupported(int stage, int classifier, const std::string &why) {
  throw CascadeError("stage " + std::to_string(stage) + ", classifier " + std::to_string(classifier) + ": " +
                     why + ", which the classifier tables cannot hold");
}

win_rect_t to_win_rect(const cv::Rect &r, int stage, int classifier) {
  if (r.x < 0 || r.y < 0 || r.x + r.width > 255 || r.y + r.height > 255)
    unsupported(stage, classifier, "a rectangle beyond byte coordinates");
  return {(unsigned char)r.x, (unsigned char)r.y, (unsigned char)(r.x + r.width),
          (unsigned char)(r.y + r.height)};
}

}  // namespace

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
    if (hs.parent != i - 1 || hs.next != -1)
      throw CascadeError("stage " + std::to_string(i) +
                         " is part of a tree cascade, the classifier tables hold a "
                         "chain of stages");
    const int nodes = (int)hs.classifier.size();
    if (nodes > STAGE_CLASSIFIER_MAXNODES)
      throw CascadeError("stage " + std::to_string(i) + " has " + std::to_string(nodes) +
                         " classifiers, the classifier tables hold at most " +
                         std::to_string(STAGE_CLASSIFIER_MAXNODES));
    stage_t &s = params->stages[i];
    s.nodcnt = nodes;
    s.treshold = hs.threshold;
    for (int j = 0; j < nodes; j++) {
      const HidHaarClassifier &hc = hs.classifier[j];
      if (hc.node.size() != 1) unsupported(i, j, "a tree of " + std::to_string(hc.node.size()) + " nodes");
      const HidHaarTreeNode &n = hc.node[0];
      if (n.tilted) unsupported(i, j, "a tilted feature");
      if (n.rect_count < 2 || n.rect_count > 3)
        unsupported(i, j, "a feature of " + std::to_string(n.rect_count) + " rectangles");
      s.node_treshold[j] = n.threshold;
      s.alpha[j][0] = hc.alpha[-n.left];
      s.alpha[j][1] = hc.alpha[-n.right];
      for (int k = 0; k < 3; k++) {
        if (k < n.rect_count) {
          s.rect[j][k] = to_win_rect(n.rect[k].r, i, j);
          s.weight[j][k] = n.rect[k].weight;
        } else {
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
  int total = 0;
  for (unsigned i = 0; i < p.stagenum; i++) total += per_node ? p.stages[i].nodcnt : 1;
  fprintf(out, declaration, total);
  int written = 0;
  for (unsigned i = 0; i < p.stagenum; i++) {
    const int count = per_node ? p.stages[i].nodcnt : 1;
    for (int j = 0; j < count; j++) {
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
  return fflush(out) == 0 && !ferror(out);
}

bool write_classifier_header(const find_candidates_params_t &params, const char *path) {
  FILE *out = fopen(path, "wb");
  if (!out) return false;
  const bool written = write_classifier_header(params, out);
  return fclose(out) == 0 && written;
}

}  // namespace haar

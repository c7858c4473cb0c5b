#include "haar.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>

namespace haar {

namespace {

// Where in the file a value sits, for messages: "stage 3, classifier 7, node 0".
class Place {
 public:
  explicit Place(std::string file) : text_(std::move(file)) {}
  Place operator()(const std::string &what, int index) const {
    return Place(text_ + ", " + what + " " + std::to_string(index));
  }
  Place operator()(const std::string &what) const { return Place(text_ + ", " + what); }
  [[noreturn]] void fail(const std::string &why) const { throw CascadeError(text_ + ": " + why); }

 private:
  std::string text_;
};

cv::FileNode child(const cv::FileNode &map, const char *name, const Place &at) {
  const cv::FileNode n = map[name];
  if (n.empty() || n.isNone()) at.fail(std::string("missing <") + name + ">");
  return n;
}

bool has(const cv::FileNode &map, const char *name) {
  const cv::FileNode n = map[name];
  return !n.empty() && !n.isNone();
}

double read_number(const cv::FileNode &n, const Place &at) {
  if (!n.isInt() && !n.isReal()) at.fail("expected a number");
  const double v = (double)n;
  if (!std::isfinite(v)) at.fail("expected a finite number");
  return v;
}

int read_int(const cv::FileNode &n, const Place &at) {
  if (!n.isInt()) at.fail("expected an integer");
  return (int)n;
}

// A float the way the cascade keeps its values, rejecting what does not fit one.
float read_float(const cv::FileNode &n, const Place &at) {
  const double v = read_number(n, at);
  if (std::fabs(v) > 3.0e38) at.fail("number out of range");
  return (float)v;
}

std::vector<double> read_numbers(const cv::FileNode &n, const Place &at) {
  if (!n.isSeq()) at.fail("expected a list of numbers");
  std::vector<double> v;
  for (int i = 0; i < (int)n.size(); i++) v.push_back(read_number(n[i], at("value", i)));
  return v;
}

const cv::FileNode &require_seq(const cv::FileNode &n, const Place &at, bool allow_empty = false) {
  if (!n.isSeq()) at.fail("expected a list");
  if (!allow_empty && n.size() == 0) at.fail("empty list");
  return n;
}

const cv::FileNode &require_map(const cv::FileNode &n, const Place &at) {
  if (!n.isMap()) at.fail("expected a record");
  return n;
}

// Rectangle entries are "x y width height weight".
HaarFeature read_feature(const cv::FileNode &rects, bool tilted, cv::Size window, const Place &at) {
  require_seq(rects, at("rects"));
  if ((int)rects.size() > kFeatureMaxRects)
    at.fail("a feature has at most " + std::to_string(kFeatureMaxRects) + " rectangles, not " +
            std::to_string(rects.size()));
  HaarFeature f;
  f.tilted = tilted;
  f.rect_count = (int)rects.size();
  for (int k = 0; k < f.rect_count; k++) {
    const Place rat = at("rect", k);
    const cv::FileNode e = rects[k];
    if (!e.isSeq() || e.size() != 5) rat.fail("expected \"x y width height weight\"");
    int v[4];
    for (int i = 0; i < 4; i++) v[i] = read_int(e[i], rat);
    const std::int64_t x = v[0], y = v[1], w = v[2], h = v[3];
    const bool inside =
        tilted
            ? (w > 0 && h > 0 && x - h >= 0 && x + w <= window.width && y >= 0 && y + w + h <= window.height)
            : (w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= window.width && y + h <= window.height);
    if (!inside)
      rat.fail("rectangle lies outside the " + std::to_string(window.width) + " x " +
               std::to_string(window.height) + " window");
    f.rect[k].r = cv::Rect(v[0], v[1], v[2], v[3]);
    f.rect[k].weight = read_float(e[4], rat);
  }
  return f;
}

bool read_tilted(const cv::FileNode &feature, const Place &at) {
  if (!has(feature, "tilted")) return false;
  const int t = read_int(feature["tilted"], at("tilted"));
  if (t != 0 && t != 1) at("tilted").fail("expected 0 or 1");
  return t == 1;
}

void check_branches(const HaarClassifier &c, const Place &at) {
  for (int k = 0; k < c.count(); k++) {
    for (int b : {c.left[k], c.right[k]}) {
      if (b > 0 && (b <= k || b >= c.count()))
        at("node", k).fail("branch to node " + std::to_string(b) + " outside the tree");
      if (b <= 0 && -(std::int64_t)b >= (std::int64_t)c.alpha.size())
        at("node", k).fail("branch to leaf " + std::to_string(-(std::int64_t)b) + " of " +
                           std::to_string(c.alpha.size()));
    }
  }
}

void read_stage_links(const cv::FileNode &stage, int index, int stage_count, HaarStageClassifier &s,
                      const Place &at) {
  s.parent = has(stage, "parent") ? read_int(stage["parent"], at("parent")) : index - 1;
  s.next = has(stage, "next") ? read_int(stage["next"], at("next")) : -1;
  if (s.parent < -1 || s.parent >= index) at("parent").fail("not an earlier stage");
  if (s.next < -1 || s.next >= stage_count || s.next == index) at("next").fail("not another stage");
}

cv::Size read_window(const cv::FileNode &w, const cv::FileNode &h, const Place &at) {
  const int width = read_int(w, at("width")), height = read_int(h, at("height"));
  if (width <= 0 || height <= 0) at.fail("window size must be positive");
  return {width, height};
}

// Old format: every node carries its own feature; leaves are left_val / right_val, inner
// branches left_node / right_node.
HaarClassifierCascade read_old_format(const cv::FileNode &root, const Place &at) {
  HaarClassifierCascade cascade;
  const cv::FileNode size = child(root, "size", at);
  if (!size.isSeq() || size.size() != 2) at("size").fail("expected \"width height\"");
  cascade.orig_window_size = read_window(size[0], size[1], at("size"));

  const cv::FileNode stages = require_seq(child(root, "stages", at), at("stages"));
  for (int i = 0; i < (int)stages.size(); i++) {
    const Place sat = at("stage", i);
    const cv::FileNode stage = require_map(stages[i], sat);
    HaarStageClassifier s;
    s.threshold = read_float(child(stage, "stage_threshold", sat), sat("stage_threshold"));
    read_stage_links(stage, i, (int)stages.size(), s, sat);
    const cv::FileNode trees = require_seq(child(stage, "trees", sat), sat("trees"));
    for (int t = 0; t < (int)trees.size(); t++) {
      const Place tat = sat("tree", t);
      const cv::FileNode tree = require_seq(trees[t], tat);
      HaarClassifier c;
      for (int k = 0; k < (int)tree.size(); k++) {
        const Place nat = tat("node", k);
        const cv::FileNode node = require_map(tree[k], nat);
        const cv::FileNode feature = require_map(child(node, "feature", nat), nat("feature"));
        c.haar_feature.push_back(read_feature(child(feature, "rects", nat("feature")),
                                              read_tilted(feature, nat("feature")), cascade.orig_window_size,
                                              nat("feature")));
        c.threshold.push_back(read_float(child(node, "threshold", nat), nat("threshold")));
        for (const char *side : {"left", "right"}) {
          const std::string val = std::string(side) + "_val", sub = std::string(side) + "_node";
          const bool is_leaf = has(node, val.c_str()), is_branch = has(node, sub.c_str());
          if (is_leaf == is_branch) nat.fail("expected exactly one of <" + val + "> and <" + sub + ">");
          int branch;
          if (is_leaf) {
            branch = -(int)c.alpha.size();
            c.alpha.push_back(read_float(node[val], nat(val)));
          } else {
            branch = read_int(node[sub], nat(sub));
            if (branch <= 0) nat(sub).fail("a branch must name a later node");
          }
          (side[0] == 'l' ? c.left : c.right).push_back(branch);
        }
      }
      check_branches(c, tat);
      s.classifier.push_back(std::move(c));
    }
    cascade.stage_classifier.push_back(std::move(s));
  }
  return cascade;
}

// Newer format: features in one table, each weak classifier as groups of four numbers
// "left right feature threshold" per node and its leaf values.
HaarClassifierCascade read_new_format(const cv::FileNode &root, const Place &at) {
  HaarClassifierCascade cascade;
  const cv::FileNode stage_type = child(root, "stageType", at), feature_type = child(root, "featureType", at);
  if (!stage_type.isString() || (std::string)stage_type != "BOOST")
    at("stageType").fail("only boosted cascades are supported");
  if (!feature_type.isString() || (std::string)feature_type != "HAAR")
    at("featureType")
        .fail("not a Haar cascade (" +
              (feature_type.isString() ? (std::string)feature_type : std::string("?")) + ")");
  cascade.orig_window_size = read_window(child(root, "width", at), child(root, "height", at), at);

  const cv::FileNode features = require_seq(child(root, "features", at), at("features"));
  std::vector<HaarFeature> table;
  for (int f = 0; f < (int)features.size(); f++) {
    const Place fat = at("feature", f);
    const cv::FileNode feature = require_map(features[f], fat);
    table.push_back(
        read_feature(child(feature, "rects", fat), read_tilted(feature, fat), cascade.orig_window_size, fat));
  }

  const cv::FileNode stages = require_seq(child(root, "stages", at), at("stages"));
  if (has(root, "stageNum") && read_int(root["stageNum"], at("stageNum")) != (int)stages.size())
    at("stageNum")
        .fail("says " + std::to_string((int)root["stageNum"]) + " stages, the file holds " +
              std::to_string(stages.size()));
  for (int i = 0; i < (int)stages.size(); i++) {
    const Place sat = at("stage", i);
    const cv::FileNode stage = require_map(stages[i], sat);
    HaarStageClassifier s;
    s.threshold = read_float(child(stage, "stageThreshold", sat), sat("stageThreshold"));
    read_stage_links(stage, i, (int)stages.size(), s, sat);
    const cv::FileNode weak = require_seq(child(stage, "weakClassifiers", sat), sat("weakClassifiers"));
    for (int w = 0; w < (int)weak.size(); w++) {
      const Place wat = sat("classifier", w);
      const cv::FileNode wc = require_map(weak[w], wat);
      const std::vector<double> inner = read_numbers(child(wc, "internalNodes", wat), wat("internalNodes"));
      const std::vector<double> leaves = read_numbers(child(wc, "leafValues", wat), wat("leafValues"));
      if (inner.empty() || inner.size() % 4 != 0)
        wat("internalNodes").fail("expected groups of four numbers");
      HaarClassifier c;
      for (double v : leaves) {
        if (std::fabs(v) > 3.0e38) wat("leafValues").fail("number out of range");
        c.alpha.push_back((float)v);
      }
      for (std::size_t k = 0; k < inner.size() / 4; k++) {
        const Place nat = wat("node", (int)k);
        const double *g = &inner[4 * k];
        for (int i3 = 0; i3 < 3; i3++)
          if (g[i3] != std::floor(g[i3]) || std::fabs(g[i3]) > 1e9) nat.fail("expected integer indices");
        const int feature = (int)g[2];
        if (feature < 0 || feature >= (int)table.size())
          nat.fail("feature " + std::to_string(feature) + " not in the table of " +
                   std::to_string(table.size()));
        if (std::fabs(g[3]) > 3.0e38) nat.fail("number out of range");
        c.left.push_back((int)g[0]);
        c.right.push_back((int)g[1]);
        c.haar_feature.push_back(table[feature]);
        c.threshold.push_back((float)g[3]);
      }
      check_branches(c, wat);
      s.classifier.push_back(std::move(c));
    }
    cascade.stage_classifier.push_back(std::move(s));
  }
  return cascade;
}

}  // namespace

HaarClassifierCascade load_haar_classifier_cascade(const std::string &path) {
  const Place at(path);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) at.fail(std::string("cannot open the cascade file: ") + strerror(errno));
  if (!S_ISREG(st.st_mode)) at.fail("cannot open the cascade file: not a regular file");
  if (st.st_size == 0) at.fail("empty file");
  try {
    cv::FileStorage fs;
    if (!fs.open(path, cv::FileStorage::READ)) at.fail("cannot open the cascade file");
    const cv::FileNode root = fs.getFirstTopLevelNode();
    if (root.empty() || !root.isMap()) at.fail("not a cascade file");
    if (has(root, "stageType")) return read_new_format(root, at);
    if (has(root, "size") && has(root, "stages")) return read_old_format(root, at);
    at.fail("not a cascade file (neither cascade layout)");
  } catch (const cv::Exception &e) {
    // The parser puts its "file(line): reason" where the function name would be.
    at.fail("malformed: " + (e.code == cv::Error::StsParseError ? e.func : e.err));
  }
}

HidHaarClassifierCascade create_hid_haar_classifier_cascade(const HaarClassifierCascade &cascade) {
  const cv::Size win = cascade.orig_window_size;
  if (win.width < 3 || win.height < 3) throw CascadeError("the window must be at least 3 x 3");
  HidHaarClassifierCascade hid;
  hid.orig_window_size = win;
  hid.scale = 1.0;
  hid.real_window_size = win;
  hid.equRect = cv::Rect(1, 1, win.width - 2, win.height - 2);
  const double weight_scale = 1.0 / ((double)hid.equRect.width * hid.equRect.height);
  hid.inv_window_area = (float)weight_scale;

  for (const HaarStageClassifier &stage : cascade.stage_classifier) {
    HidHaarStageClassifier hs;
    hs.threshold = (float)(stage.threshold - kStageThresholdBias);
    hs.parent = stage.parent;
    hs.next = stage.next;
    for (const HaarClassifier &c : stage.classifier) {
      HidHaarClassifier hc;
      hc.alpha = c.alpha;
      if (!c.is_stump()) hid.is_stump_based = false;
      for (int k = 0; k < c.count(); k++) {
        const HaarFeature &f = c.haar_feature[k];
        HidHaarTreeNode n;
        n.tilted = f.tilted;
        n.rect_count = f.rect_count;
        n.threshold = c.threshold[k];
        n.left = c.left[k];
        n.right = c.right[k];
        if (f.tilted) hid.has_tilted_features = true;
        if (f.rect_count > 2) hs.two_rects = false;
        // Stored weights are single precision; the first is formed from the stored others
        // in double precision.
        const double correction_ratio = weight_scale * (f.tilted ? 0.5 : 1.0);
        double sum0 = 0.0, area0 = 0.0;
        for (int r = 0; r < f.rect_count; r++) {
          n.rect[r].r = f.rect[r].r;
          const double area = (double)f.rect[r].r.width * f.rect[r].r.height;
          if (r == 0) {
            area0 = area;
          } else {
            n.rect[r].weight = (float)(f.rect[r].weight * correction_ratio);
            sum0 += n.rect[r].weight * area;
          }
        }
        n.rect[0].weight = (float)(-sum0 / area0);
        hc.node.push_back(n);
      }
      hs.classifier.push_back(std::move(hc));
    }
    hid.stage_classifier.push_back(std::move(hs));
  }
  return hid;
}

}  // namespace haar

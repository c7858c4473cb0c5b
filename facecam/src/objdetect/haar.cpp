/*
 * Loads a Haar cascade from either of two file layouts into one common form, prepares it for a
 * scale and a set of integral images, and evaluates single windows on it. The two readers check
 * values, indices and rectangles as they go, so the evaluation loops index without tests of their
 * own. cvSetImagesForHaarClassifierCascade must run before any window is evaluated: it builds the
 * hidden cascade if there is none, rescales its rectangles and weights, and stores pointers into
 * the images. evaluate_window then only adds the window's offset to those pointers, normalises for
 * contrast and walks the stages. The hidden cascade, owned by the trained one, is the state the
 * two steps share.
 */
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
  // A place is never changed once made; each call operator returns a longer copy, so one stage's
  // place can serve as the start for all of its trees and nodes.
  explicit Place(std::string file) : text_(std::move(file)) {}
  Place operator()(const std::string &what, int index) const {
    return Place(text_ + ", " + what + " " + std::to_string(index));
  }
  Place operator()(const std::string &what) const { return Place(text_ + ", " + what); }
  // Never returns, so callers go on without an else branch, as if the condition they tested had
  // been met.
  [[noreturn]] void fail(const std::string &why) const { throw CascadeError(text_ + ": " + why); }

 private:
  std::string text_;
};

// For required entries: a key that is absent and a key with no value are both reported as missing.
cv::FileNode child(const cv::FileNode &map, const char *name, const Place &at) {
  const cv::FileNode n = map[name];
  if (n.empty() || n.isNone()) at.fail(std::string("missing <") + name + ">");
  return n;
}

bool has(const cv::FileNode &map, const char *name) {
  const cv::FileNode n = map[name];
  return !n.empty() && !n.isNone();
}

// Takes integers and reals alike, but no strings. Infinities and NaN stop here, so the range tests
// made later need not allow for them.
double read_number(const cv::FileNode &n, const Place &at) {
  if (!n.isInt() && !n.isReal()) at.fail("expected a number");
  const double v = (double)n;
  if (!std::isfinite(v)) at.fail("expected a finite number");
  return v;
}

// A real is refused even when its value is whole, so 3.0 does not pass for 3.
int read_int(const cv::FileNode &n, const Place &at) {
  if (!n.isInt()) at.fail("expected an integer");
  return (int)n;
}

// A float the way the cascade keeps its values, rejecting what does not fit one.
float read_float(const cv::FileNode &n, const Place &at) {
  const double v = read_number(n, at);
  // The bound lies a little under the largest float, about 3.4e38, so the cast below stays finite
  // and defined.
  if (std::fabs(v) > 3.0e38) at.fail("number out of range");
  return (float)v;
}

// An empty list passes here and is left to the caller. Missing leaf values still come out in
// check_branches, because the last node of a tree can only branch to leaves.
std::vector<double> read_numbers(const cv::FileNode &n, const Place &at) {
  if (!n.isSeq()) at.fail("expected a list of numbers");
  std::vector<double> v;
  for (int i = 0; i < (int)n.size(); i++) v.push_back(read_number(n[i], at("value", i)));
  return v;
}

// Returns its own argument by reference. Callers often pass a temporary, so they must copy the
// result into a FileNode within the same statement, as is done throughout.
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
  // Tested before the loop because the rectangles go into a fixed array. require_seq has already
  // refused an empty list, so a feature has at least one rectangle and area0 is always assigned
  // later.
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
    // Widened to 64 bits so that sums such as x + w cannot overflow on extreme file values before
    // they are compared with the window.
    const std::int64_t x = v[0], y = v[1], w = v[2], h = v[3];
    // An upright rectangle is bounded by its sides, a tilted one by its corners. For example
    // tilted x=5, y=0, w=3, h=2 has corners (5,0), (3,2), (8,3) and (6,5): the leftmost column is
    // x - h = 3, the rightmost x + w = 8 and the lowest row y + w + h = 5.
    const bool inside =
        tilted
            ? (w > 0 && h > 0 && x - h >= 0 && x + w <= window.width && y >= 0 && y + w + h <= window.height)
            : (w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= window.width && y + h <= window.height);
    if (!inside)
      rat.fail("rectangle lies outside the " + std::to_string(window.width) + " x " +
               std::to_string(window.height) + " window");
    f.rect[k].r = cv::Rect(v[0], v[1], v[2], v[3]);
    // The first rectangle's weight is checked here like the others, but evaluation does not use
    // it: the hidden cascade derives that weight from the remaining rectangles.
    f.rect[k].weight = read_float(e[4], rat);
  }
  return f;
}

// A feature without the entry is upright.
bool read_tilted(const cv::FileNode &feature, const Place &at) {
  if (!has(feature, "tilted")) return false;
  const int t = read_int(feature["tilted"], at("tilted"));
  if (t != 0 && t != 1) at("tilted").fail("expected 0 or 1");
  return t == 1;
}

// Makes the walk in classifier_value finite and in range: a branch to a node must go forward, and
// a leaf must exist in alpha. With one node and two leaves, 0 and -1 are valid branches, while 1
// and -2 are refused.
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

// Without links in the file a stage becomes part of a plain chain: stage 3 gets parent 2 and next
// -1, and stage 0 gets parent -1. Here next may be any other stage;
// create_hid_haar_classifier_cascade further demands that it be a later one.
void read_stage_links(const cv::FileNode &stage, int index, int stage_count, HaarStageClassifier &s,
                      const Place &at) {
  s.parent = has(stage, "parent") ? read_int(stage["parent"], at("parent")) : index - 1;
  s.next = has(stage, "next") ? read_int(stage["next"], at("next")) : -1;
  if (s.parent < -1 || s.parent >= index) at("parent").fail("not an earlier stage");
  if (s.next < -1 || s.next >= stage_count || s.next == index) at("next").fail("not another stage");
}

// Both sides need only be positive here; the hidden cascade asks for at least 3, since it takes a
// one-pixel border off each side.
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
  // Read before the stages because every rectangle is checked against this window.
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
          // Having both entries is as wrong as having neither: the node would have two meanings
          // for one side, or none.
          if (is_leaf == is_branch) nat.fail("expected exactly one of <" + val + "> and <" + sub + ">");
          int branch;
          if (is_leaf) {
            // The index is taken before the push, so it names the leaf about to be added. The
            // first leaf of a tree gets 0, the second -1, the third -2.
            branch = -(int)c.alpha.size();
            c.alpha.push_back(read_float(node[val], nat(val)));
          } else {
            branch = read_int(node[sub], nat(sub));
            // Zero and negative values mean leaves once stored, so a node link of 0 would silently
            // turn into leaf 0.
            if (branch <= 0) nat(sub).fail("a branch must name a later node");
          }
          (side[0] == 'l' ? c.left : c.right).push_back(branch);
        }
      }
      // Done only after the whole tree is read, since a branch may name a node or rely on a count
      // not known while its own node is being read.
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
  // Both type entries are tested before anything else is read, because the feature table and the
  // stages are interpreted on the strength of them.
  if (!stage_type.isString() || (std::string)stage_type != "BOOST")
    at("stageType").fail("only boosted cascades are supported");
  if (!feature_type.isString() || (std::string)feature_type != "HAAR")
    at("featureType")
        .fail("not a Haar cascade (" +
              (feature_type.isString() ? (std::string)feature_type : std::string("?")) + ")");
  cascade.orig_window_size = read_window(child(root, "width", at), child(root, "height", at), at);

  // The table must be complete before the stages, whose nodes refer to it by index.
  const cv::FileNode features = require_seq(child(root, "features", at), at("features"));
  std::vector<HaarFeature> table;
  for (int f = 0; f < (int)features.size(); f++) {
    const Place fat = at("feature", f);
    const cv::FileNode feature = require_map(features[f], fat);
    table.push_back(
        read_feature(child(feature, "rects", fat), read_tilted(feature, fat), cascade.orig_window_size, fat));
  }

  const cv::FileNode stages = require_seq(child(root, "stages", at), at("stages"));
  // The count is optional, and serves only as a cross-check; the length of the list is what the
  // loop uses.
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
        // One node's group. For example "0 -1 7 0.5" sends values below the scaled threshold 0.5
        // to leaf 0 and the others to leaf 1, using feature 7 of the table.
        const double *g = &inner[4 * k];
        // The list was read as doubles because thresholds are mixed in with indices. The first
        // three must be whole and small enough for an int, or the casts below would drop a
        // fraction or be undefined.
        for (int i3 = 0; i3 < 3; i3++)
          if (g[i3] != std::floor(g[i3]) || std::fabs(g[i3]) > 1e9) nat.fail("expected integer indices");
        const int feature = (int)g[2];
        if (feature < 0 || feature >= (int)table.size())
          nat.fail("feature " + std::to_string(feature) + " not in the table of " +
                   std::to_string(table.size()));
        if (std::fabs(g[3]) > 3.0e38) nat.fail("number out of range");
        c.left.push_back((int)g[0]);
        c.right.push_back((int)g[1]);
        // The feature is copied into the node, so both readers give the same structure and nothing
        // afterwards needs the table.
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
  // Checked before OpenCV opens the file, so that a missing path, a directory and an empty file
  // each get a message of their own.
  if (stat(path.c_str(), &st) != 0) at.fail(std::string("cannot open the cascade file: ") + strerror(errno));
  if (!S_ISREG(st.st_mode)) at.fail("cannot open the cascade file: not a regular file");
  if (st.st_size == 0) at.fail("empty file");
  try {
    // The nodes refer to data held by this storage, so all reading takes place while it is alive;
    // the cascade returned holds plain values only.
    cv::FileStorage fs;
    if (!fs.open(path, cv::FileStorage::READ)) at.fail("cannot open the cascade file");
    const cv::FileNode root = fs.getFirstTopLevelNode();
    if (root.empty() || !root.isMap()) at.fail("not a cascade file");
    // The newer layout is recognised first, by an entry its reader requires anyway. The older one
    // has no such type entry among those read and is told by its size and stages.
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
  // Below 3 the equalised rectangle, two pixels smaller each way, would have no area to divide by.
  if (win.width < 3 || win.height < 3) throw CascadeError("the window must be at least 3 x 3");
  HidHaarClassifierCascade hid;
  hid.orig_window_size = win;
  hid.scale = 1.0;
  hid.real_window_size = win;
  hid.equRect = cv::Rect(1, 1, win.width - 2, win.height - 2);
  const double weight_scale = 1.0 / ((double)hid.equRect.width * hid.equRect.height);
  hid.inv_window_area = weight_scale;

  for (const HaarStageClassifier &stage : cascade.stage_classifier) {
    HidHaarStageClassifier hs;
    // The bias makes a sum that equals the trained threshold pass despite rounding: a threshold of
    // -5 is stored as about -5.0001.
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
        // Chosen so that the weighted areas add up to zero. With a 20 x 20 window the scale is
        // 1/324; if the second rectangle has area 12 and weight 2 and the first has area 24, the
        // first gets -(12 * 2/324) / 24 = -1/324.
        n.rect[0].weight = (float)(-sum0 / area0);
        hc.node.push_back(n);
      }
      hs.classifier.push_back(std::move(hc));
    }
    hid.stage_classifier.push_back(std::move(hs));
  }
  // A tree of stages is walked by next and child links; a next that pointed back would
  // walk for ever.
  for (int i = 0; i < (int)hid.stage_classifier.size(); i++) {
    HidHaarStageClassifier &hs = hid.stage_classifier[i];
    if (hs.next >= 0) {
      // Only links from 0 up are tested; -1 means the stage has no sibling to try after it fails.
      if (hs.next <= i)
        throw CascadeError("stage " + std::to_string(i) + ": the next stage " + std::to_string(hs.next) +
                           " is not a later one");
      // A single next link is enough to switch evaluate_window from the plain loop to the tree
      // walk.
      hid.is_tree = true;
    }
    // Stages are visited in rising order and a child already set is kept, so the child is the
    // lowest-numbered stage naming this parent. Others with that parent are reached through next
    // links. The parent must name an existing stage, which read_stage_links ensures for cascades
    // read from a file.
    if (hs.parent >= 0 && hid.stage_classifier[hs.parent].child < 0)
      hid.stage_classifier[hs.parent].child = i;
  }
  return hid;
}

void create_hidden_cascade(HaarClassifierCascade &cascade) {
  // An existing hidden cascade is kept as it is, so stages edited after the first build do not
  // show in its thresholds or branches until hid_cascade is reset.
  if (cascade.hid_cascade) return;
  try {
    cascade.hid_cascade =
        std::make_unique<HidHaarClassifierCascade>(create_hid_haar_classifier_cascade(cascade));
  } catch (const CascadeError &e) {
    CV_Error(cv::Error::StsBadArg, std::string("Invalid classifier cascade: ") + e.what());
  }
}

namespace {

// Rectangle sums wrap like the 32-bit integral images they come from, so that no content
// of those images, however wrong, makes the arithmetic undefined.
int rect_sum(const int *p0, const int *p1, const int *p2, const int *p3, std::ptrdiff_t offset) {
  // The corners come in the order top left, top right, bottom left, bottom right. On an image of
  // ones the integral at (x, y) is x * y, so the rectangle from (1,1) to (3,4) gives 1 - 3 - 4 +
  // 12 = 6, its area. For a tilted rectangle the order is top, left, right, bottom.
  return (int)((unsigned)p0[offset] - (unsigned)p1[offset] - (unsigned)p2[offset] + (unsigned)p3[offset]);
}

const int *sum_elem_ptr(const cv::Mat &m, int row, int col) { return m.ptr<int>(row) + col; }
const double *sqsum_elem_ptr(const cv::Mat &m, int row, int col) { return m.ptr<double>(row) + col; }

// Distance from the window at (0, 0) to the current one, counted in elements. Each image has its
// own because their row steps may differ.
struct Offsets {
  std::ptrdiff_t sum, sqsum, tilted;
};

// The feature value of a node: each term a single-precision product, summed in double.
double feature_value(const HidHaarTreeNode &n, const Offsets &o) {
  const std::ptrdiff_t off = n.tilted ? o.tilted : o.sum;
  double sum = 0.0;
  // A null first corner marks the end of the rectangles, so a feature with two of them stops
  // before the third. evaluate_window must already have turned away windows for which no pointers
  // were formed.
  for (int k = 0; k < kFeatureMaxRects && n.rect[k].p0; k++) {
    const HidHaarFeatureRect &r = n.rect[k];
    sum += (float)rect_sum(r.p0, r.p1, r.p2, r.p3, off) * r.weight;
  }
  return sum;
}

// Walks from the root until the index is no longer positive, then reads that leaf. Zero can mean
// leaf 0 because no branch leads back to the root.
double classifier_value(const HidHaarClassifier &c, double variance_norm_factor, const Offsets &o) {
  int idx = 0;
  do {
    const HidHaarTreeNode &n = c.node[idx];
    // The threshold is multiplied by the window's contrast instead of dividing every pixel by it,
    // which costs one product per node. A value equal to the scaled threshold goes right.
    const double t = n.threshold * variance_norm_factor;
    idx = feature_value(n, o) < t ? n.left : n.right;
  } while (idx > 0);
  return c.alpha[-idx];
}

double stage_value(const HidHaarStageClassifier &s, double variance_norm_factor, const Offsets &o) {
  double sum = 0.0;
  for (const HidHaarClassifier &c : s.classifier) sum += classifier_value(c, variance_norm_factor, o);
  return sum;
}

}  // namespace

WindowEvaluation evaluate_window(const HaarClassifierCascade &cascade, cv::Point pt, int start_stage) {
  if (!cascade.hid_cascade || cascade.hid_cascade->sum.empty())
    CV_Error(cv::Error::StsNullPtr,
             "Hidden cascade has not been created.\nUse cvSetImagesForHaarClassifierCascade");
  const HidHaarClassifierCascade &hid = *cascade.hid_cascade;
  const int stages = (int)hid.stage_classifier.size();
  // A start equal to the number of stages is accepted: no stage runs and the window passes with a
  // sum of 0. A tree can start only at its root, since its walk depends on the links from there.
  if (start_stage < 0 || start_stage > stages || (hid.is_tree && start_stage != 0))
    CV_Error(cv::Error::StsOutOfRange, "start_stage is not a stage of the cascade");

  // The result starts at -1, which is what a window that does not fit returns, with a stage sum of
  // 0.
  WindowEvaluation e;
  // Both the rounded window and the furthest rectangle corner must fit, as either can be the
  // larger one after scaling.
  const int reach_x = std::max(cascade.real_window_size.width, hid.extent.width);
  const int reach_y = std::max(cascade.real_window_size.height, hid.extent.height);
  // Corners are read at the reach itself, hence >= and not >. A 20 x 20 window at (0, 0) needs
  // integral images of at least 21 x 21.
  if (pt.x < 0 || pt.y < 0 || pt.x + reach_x >= hid.sum.cols || pt.y + reach_y >= hid.sum.rows) return e;

  Offsets o;
  // The step is in bytes and the pointers are typed, so it is divided by the element size.
  o.sum = pt.y * (std::ptrdiff_t)(hid.sum.step / sizeof(int)) + pt.x;
  o.sqsum = pt.y * (std::ptrdiff_t)(hid.sqsum.step / sizeof(double)) + pt.x;
  o.tilted = hid.tilted.empty() ? 0 : pt.y * (std::ptrdiff_t)(hid.tilted.step / sizeof(int)) + pt.x;

  e.mean = rect_sum(hid.p0, hid.p1, hid.p2, hid.p3, o.sum) * hid.inv_window_area;
  double variance = hid.pq0[o.sqsum] - hid.pq1[o.sqsum] - hid.pq2[o.sqsum] + hid.pq3[o.sqsum];
  // Mean of the squares less the square of the mean, over the equalised rectangle. If half the
  // pixels are 0 and half are 10, the mean is 5, the mean square 50, the variance 25 and the
  // factor 5.
  variance = variance * hid.inv_window_area - e.mean * e.mean;
  // Rounding can bring the variance of a nearly flat window just below zero, where the square root
  // would give NaN and spoil every comparison; such a window uses 1.
  e.variance_norm_factor = variance >= 0.0 ? std::sqrt(variance) : 1.0;

  if (hid.is_tree) {
    int i = 0;
    // A passed stage leads to its child, and having no child ends the loop as a success. A failed
    // one leads to its next sibling, or to that of the nearest ancestor that has one. With stages
    // 1 and 2 under 0 and 1 linked to 2, failing 1 tries 2; failing 2 climbs past 0, runs out of
    // stages and rejects the window.
    while (i >= 0) {
      const HidHaarStageClassifier &s = hid.stage_classifier[i];
      e.stage_sum = stage_value(s, e.variance_norm_factor, o);
      if (e.stage_sum >= s.threshold) {
        i = s.child;
        continue;
      }
      while (i >= 0 && hid.stage_classifier[i].next < 0) i = hid.stage_classifier[i].parent;
      if (i < 0) {
        e.result = 0;
        return e;
      }
      i = hid.stage_classifier[i].next;
    }
  } else {
    for (int i = start_stage; i < stages; i++) {
      const HidHaarStageClassifier &s = hid.stage_classifier[i];
      e.stage_sum = stage_value(s, e.variance_norm_factor, o);
      if (e.stage_sum < s.threshold) {
        // The stage number is negated, so a window that fails at the first stage gives 0 and one
        // that fails at stage 4 gives -4.
        e.result = -i;
        return e;
      }
    }
  }
  e.result = 1;
  return e;
}

}  // namespace haar

void cvSetImagesForHaarClassifierCascade(CvHaarClassifierCascade *cascade, const CvArr *_sum,
                                         const CvArr *_sqsum, const CvArr *_tilted_sum, double scale) {
  if (!cascade) CV_Error(cv::Error::StsNullPtr, "Invalid classifier cascade");
  // Written as a negated comparison so that NaN is refused too.
  if (!(scale > 0)) CV_Error(cv::Error::StsOutOfRange, "Scale must be positive");
  if (!_sum || !_sqsum) CV_Error(cv::Error::StsNullPtr, "NULL integral image");
  const cv::Mat sum = cv::cvarrToMat(_sum), sqsum = cv::cvarrToMat(_sqsum);
  if (sum.size() != sqsum.size())
    CV_Error(cv::Error::StsUnmatchedSizes, "All integral images must have the same size");
  if (sqsum.type() != CV_64FC1 || sum.type() != CV_32SC1)
    CV_Error(cv::Error::StsUnsupportedFormat,
             "Only (32s, 64f, 32s) combination of (sum,sqsum,tilted_sum) formats is allowed");
  // Must come before the tilted image is looked at, because whether one is needed is recorded in
  // the hidden cascade.
  haar::create_hidden_cascade(*cascade);
  haar::HidHaarClassifierCascade &hid = *cascade->hid_cascade;
  // Stays empty when no feature is tilted, even if the caller passed an image; evaluate_window
  // then uses a tilted offset of 0.
  cv::Mat tilted;
  if (hid.has_tilted_features) {
    if (!_tilted_sum)
      CV_Error(cv::Error::StsNullPtr, "The cascade has tilted features: a tilted integral image is needed");
    tilted = cv::cvarrToMat(_tilted_sum);
    if (tilted.type() != CV_32SC1)
      CV_Error(cv::Error::StsUnsupportedFormat,
               "Only (32s, 64f, 32s) combination of (sum,sqsum,tilted_sum) formats is allowed");
    if (tilted.size() != sum.size())
      CV_Error(cv::Error::StsUnmatchedSizes, "All integral images must have the same size");
  }

  const cv::Size win = cascade->orig_window_size;
  // The one-pixel border is scaled along with the window. For a 20 x 20 window at scale 1.2 this
  // gives position 1 and size 22, while the whole window becomes 24.
  const cv::Rect equRect(cvRound(scale), cvRound(scale), cvRound((win.width - 2) * scale),
                         cvRound((win.height - 2) * scale));
  if (equRect.width <= 0 || equRect.height <= 0)
    CV_Error(cv::Error::StsOutOfRange, "The window is too small at this scale");
  const double weight_scale = 1.0 / ((double)equRect.width * equRect.height);

  // Every corner at this scale, relative to the window's top-left corner, before any
  // pointer is formed: the furthest reach bounds the windows that may be evaluated.
  struct Corners {
    cv::Point p[4];
  };
  // Indexed by stage, then classifier, then node * kFeatureMaxRects + rectangle. Kept between the
  // two passes because the pointers can be formed only once the extent over all rectangles is
  // known.
  std::vector<std::vector<std::vector<Corners>>> corners(hid.stage_classifier.size());
  cv::Size extent(equRect.x + equRect.width, equRect.y + equRect.height);
  for (size_t i = 0; i < hid.stage_classifier.size(); i++) {
    haar::HidHaarStageClassifier &hs = hid.stage_classifier[i];
    corners[i].resize(hs.classifier.size());
    for (size_t j = 0; j < hs.classifier.size(); j++) {
      haar::HidHaarClassifier &hc = hs.classifier[j];
      // Rectangles and weights are taken from the trained cascade on each call, so rounding does
      // not build up when the scale is changed repeatedly.
      const haar::HaarClassifier &trained = cascade->stage_classifier[i].classifier[j];
      corners[i][j].resize(hc.node.size() * haar::kFeatureMaxRects);
      for (size_t l = 0; l < hc.node.size(); l++) {
        haar::HidHaarTreeNode &n = hc.node[l];
        const haar::HaarFeature &f = trained.haar_feature[l];
        const double correction_ratio = weight_scale * (f.tilted ? 0.5 : 1.0);
        double sum0 = 0.0, area0 = 0.0;
        for (int k = 0; k < n.rect_count; k++) {
          const cv::Rect &r = f.rect[k].r;
          const cv::Rect tr(cvRound(r.x * scale), cvRound(r.y * scale), cvRound(r.width * scale),
                            cvRound(r.height * scale));
          Corners &c = corners[i][j][l * haar::kFeatureMaxRects + k];
          if (!f.tilted) {
            c.p[0] = {tr.x, tr.y};
            c.p[1] = {tr.x + tr.width, tr.y};
            c.p[2] = {tr.x, tr.y + tr.height};
            c.p[3] = {tr.x + tr.width, tr.y + tr.height};
          } else {
            c.p[0] = {tr.x, tr.y};
            c.p[1] = {tr.x - tr.height, tr.y + tr.height};
            c.p[2] = {tr.x + tr.width, tr.y + tr.width};
            c.p[3] = {tr.x + tr.width - tr.height, tr.y + tr.width + tr.height};
          }
          for (const cv::Point &p : c.p) {
            if (p.x < 0 || p.y < 0)
              CV_Error(cv::Error::StsOutOfRange,
                       "A rectangle of the cascade leaves the window at this scale");
            // Position and size are rounded separately, so their sum can pass the rounded window.
            // With a window of 20 at scale 1.17, x=10 and w=10 each become 12 and reach column 24,
            // although the window is 23 wide.
            extent.width = std::max(extent.width, p.x);
            extent.height = std::max(extent.height, p.y);
          }
          n.rect[k].r = tr;
          n.rect[k].weight = (float)(f.rect[k].weight * correction_ratio);
          if (k == 0)
            area0 = (double)tr.width * tr.height;
          else
            sum0 += n.rect[k].weight * (double)tr.width * tr.height;
        }
        // Recomputed from the rounded areas, since rounding changes their proportions and the
        // weights for scale 1 would no longer cancel over a flat window.
        n.rect[0].weight = (float)(-sum0 / area0);
      }
    }
  }

  cascade->scale = scale;
  cascade->real_window_size = cv::Size(cvRound(win.width * scale), cvRound(win.height * scale));
  hid.scale = scale;
  hid.real_window_size = cascade->real_window_size;
  hid.equRect = equRect;
  hid.inv_window_area = weight_scale;
  hid.extent = extent;
  hid.sum = sum;
  hid.sqsum = sqsum;
  hid.tilted = tilted;

  // Pointers are formed only when the window at (0, 0) lies inside the images; otherwise
  // no window can be evaluated and they stay null.
  const bool fits = extent.width < sum.cols && extent.height < sum.rows;
  const auto ptr = [&](const cv::Mat &m, cv::Point p) {
    return fits ? haar::sum_elem_ptr(m, p.y, p.x) : nullptr;
  };
  const auto qptr = [&](cv::Point p) { return fits ? haar::sqsum_elem_ptr(sqsum, p.y, p.x) : nullptr; };
  const cv::Point e0(equRect.x, equRect.y), e1(equRect.x + equRect.width, equRect.y),
      e2(equRect.x, equRect.y + equRect.height), e3(equRect.x + equRect.width, equRect.y + equRect.height);
  hid.p0 = ptr(sum, e0), hid.p1 = ptr(sum, e1), hid.p2 = ptr(sum, e2), hid.p3 = ptr(sum, e3);
  hid.pq0 = qptr(e0), hid.pq1 = qptr(e1), hid.pq2 = qptr(e2), hid.pq3 = qptr(e3);
  for (size_t i = 0; i < hid.stage_classifier.size(); i++)
    for (size_t j = 0; j < hid.stage_classifier[i].classifier.size(); j++) {
      haar::HidHaarClassifier &hc = hid.stage_classifier[i].classifier[j];
      for (size_t l = 0; l < hc.node.size(); l++) {
        haar::HidHaarTreeNode &n = hc.node[l];
        const cv::Mat &image = n.tilted ? tilted : sum;
        // Entries from rect_count up keep the null corners they were created with, which
        // feature_value relies on to stop.
        for (int k = 0; k < n.rect_count; k++) {
          const Corners &c = corners[i][j][l * haar::kFeatureMaxRects + k];
          n.rect[k].p0 = ptr(image, c.p[0]);
          n.rect[k].p1 = ptr(image, c.p[1]);
          n.rect[k].p2 = ptr(image, c.p[2]);
          n.rect[k].p3 = ptr(image, c.p[3]);
        }
      }
    }
}

int cvRunHaarClassifierCascadeSum(const CvHaarClassifierCascade *cascade, CvPoint pt, double &stage_sum,
                                  int start_stage) {
  if (!cascade) CV_Error(cv::Error::StsNullPtr, "Invalid cascade pointer");
  const haar::WindowEvaluation e = haar::evaluate_window(*cascade, cv::Point(pt.x, pt.y), start_stage);
  // Written even when the window was turned away, in which case it is 0.
  stage_sum = e.stage_sum;
  return e.result;
}

int cvRunHaarClassifierCascade(const CvHaarClassifierCascade *cascade, CvPoint pt, int start_stage) {
  double stage_sum;
  return cvRunHaarClassifierCascadeSum(cascade, pt, stage_sum, start_stage);
}

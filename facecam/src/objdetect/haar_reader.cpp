// Cascade file reader: both XML layouts of a trained cascade, parsed by pugixml into the
// trained cascade. The file is untrusted: every count, index, number and rectangle is
// checked before it is used, and nothing is allocated beyond what the bytes present
// describe.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "haar.h"

namespace haar {

namespace {

// Where in the file a value sits, for messages: "stage 3, classifier 7, node 0". The
// text is made only for a message; a place refers to the places it is inside, which
// outlive it.
class Place {
 public:
  explicit Place(const std::string &file) : file_(&file) {}
  Place operator()(const char *what, int index = kNoIndex) const { return Place(this, what, index); }
  Place operator()(const std::string &what) const { return Place(this, what.c_str(), kNoIndex); }
  [[noreturn]] void fail(const std::string &why) const { throw CascadeError(text() + ": " + why); }

 private:
  static constexpr int kNoIndex = INT32_MIN;
  Place(const Place *outer, const char *what, int index) : outer_(outer), what_(what), index_(index) {}
  std::string text() const {
    if (!outer_) return *file_;
    std::string t = outer_->text() + ", " + what_;
    if (index_ != kNoIndex) t += " " + std::to_string(index_);
    return t;
  }

  const std::string *file_ = nullptr;
  const Place *outer_ = nullptr;
  const char *what_ = nullptr;
  int index_ = kNoIndex;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_text(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// Calls f(begin, length) for each word of an element's text, which comments may split;
// stops early when f returns false.
template <class F>
void for_each_word(pugi::xml_node element, F f) {
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (!is_text(c)) continue;
    for (const char *p = c.value(); *p;) {
      while (is_space(*p)) p++;
      const char *b = p;
      while (*p && !is_space(*p)) p++;
      if (p > b && !f(b, (size_t)(p - b))) return;
    }
  }
}

// One value of the file in the storage layout both cascade layouts use: an element whose
// children are all <_> is a list, one with named children a record; an element without
// children holds text, one word a scalar and several a list of scalars. A word of such a
// list is a value of its own. Values point into the parsed document.
class Value {
 public:
  enum Kind { kNone, kScalar, kList, kRecord, kMixed };

  Value() = default;
  explicit Value(pugi::xml_node element) : element_(element) {
    int named = 0, unnamed = 0, words = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) (strcmp(c.name(), "_") == 0 ? unnamed : named)++;
    for_each_word(element, [&](const char *b, size_t n) {
      word_ = b;
      length_ = n;
      return ++words < 2;
    });
    if (named + unnamed > 0)
      kind_ = words > 0 || (named && unnamed) ? kMixed : named ? kRecord : kList;
    else if (words > 0)
      kind_ = words == 1 ? kScalar : kList;
  }

  bool none() const { return kind_ == kNone; }
  bool is_record() const { return kind_ == kRecord; }
  bool is_list() const { return kind_ == kList; }
  bool is_scalar() const { return kind_ == kScalar; }
  std::string word() const { return is_scalar() ? std::string(word_, length_) : std::string(); }

  // A scalar's word as a C string in `buf`, or null when it is longer than the buffer.
  const char *word_in(char *buf, size_t size) const {
    if (!is_scalar() || length_ >= size) return nullptr;
    memcpy(buf, word_, length_);
    buf[length_] = '\0';
    return buf;
  }

  // A record's member, the first of that name; none when there is no such member.
  Value operator[](const char *name) const {
    if (kind_ != kRecord) return Value();
    const pugi::xml_node c = element_.child(name);
    return c ? Value(c) : Value();
  }

  // A list's entries, in order.
  std::vector<Value> items() const {
    std::vector<Value> v;
    if (kind_ != kList) return v;
    if (element_.child("_")) {
      for (pugi::xml_node c = element_.child("_"); c; c = c.next_sibling("_")) v.emplace_back(c);
    } else {
      for_each_word(element_, [&](const char *b, size_t n) {
        Value w;
        w.kind_ = kScalar;
        w.word_ = b;
        w.length_ = n;
        v.push_back(w);
        return true;
      });
    }
    return v;
  }

 private:
  pugi::xml_node element_;
  Kind kind_ = kNone;
  const char *word_ = nullptr;
  size_t length_ = 0;
};

// A scalar written as an integer: optional sign and decimal digits, in int's range.
bool as_int(const Value &v, int &out) {
  char buf[16];
  const char *w = v.word_in(buf, sizeof buf);
  if (!w) return false;
  const char *digits = w + (*w == '+' || *w == '-');
  if (!*digits || strspn(digits, "0123456789") != strlen(digits)) return false;
  const long long x = std::strtoll(w, nullptr, 10);
  if (x < INT32_MIN || x > INT32_MAX) return false;
  out = (int)x;
  return true;
}

// A scalar written as a decimal number (no hexadecimal, no words such as inf or nan).
bool as_number(const Value &v, double &out) {
  char small[64];
  std::string large;
  const char *w = v.word_in(small, sizeof small);
  if (!w && v.is_scalar()) w = (large = v.word()).c_str();
  if (!w || strspn(w, "0123456789+-.eE") != strlen(w)) return false;
  char *end = nullptr;
  out = std::strtod(w, &end);
  return end != w && *end == '\0';
}

Value child(const Value &record, const char *name, const Place &at) {
  const Value n = record[name];
  if (n.none()) at.fail(std::string("missing <") + name + ">");
  return n;
}

bool has(const Value &record, const char *name) { return !record[name].none(); }

double read_number(const Value &n, const Place &at) {
  double v;
  if (!as_number(n, v)) at.fail("expected a number");
  if (!std::isfinite(v)) at.fail("expected a finite number");
  return v;
}

int read_int(const Value &n, const Place &at) {
  int v;
  if (!as_int(n, v)) at.fail("expected an integer");
  return v;
}

// A number the way the cascade keeps its values, rejecting what does not fit a float.
float to_float(double v, const Place &at) {
  if (std::fabs(v) > 3.0e38) at.fail("number out of range");
  return (float)v;
}

float read_float(const Value &n, const Place &at) { return to_float(read_number(n, at), at); }

std::vector<double> read_numbers(const Value &n, const Place &at) {
  if (!n.is_list()) at.fail("expected a list of numbers");
  std::vector<double> v;
  const std::vector<Value> items = n.items();
  for (size_t i = 0; i < items.size(); i++) v.push_back(read_number(items[i], at("value", (int)i)));
  return v;
}

std::vector<Value> require_list(const Value &n, const Place &at, bool allow_empty = false) {
  if (!n.is_list()) at.fail("expected a list");
  std::vector<Value> items = n.items();
  if (!allow_empty && items.empty()) at.fail("empty list");
  return items;
}

const Value &require_record(const Value &n, const Place &at) {
  if (!n.is_record()) at.fail("expected a record");
  return n;
}

// Rectangle entries are "x y width height weight".
HaarFeature read_feature(const Value &rects_value, bool tilted, cv::Size window, const Place &at) {
  const std::vector<Value> rects = require_list(rects_value, at("rects"));
  if ((int)rects.size() > kFeatureMaxRects)
    at.fail("a feature has at most " + std::to_string(kFeatureMaxRects) + " rectangles, not " +
            std::to_string(rects.size()));
  HaarFeature f;
  f.tilted = tilted;
  f.rect_count = (int)rects.size();
  for (int k = 0; k < f.rect_count; k++) {
    const Place rat = at("rect", k);
    const std::vector<Value> e = rects[k].items();
    if (e.size() != 5) rat.fail("expected \"x y width height weight\"");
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

bool read_tilted(const Value &feature, const Place &at) {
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

// A stage's threshold, under the name its layout gives it, and its links in the stage tree.
HaarStageClassifier read_stage_head(const Value &stage, const char *threshold, int index, int stage_count,
                                    const Place &at) {
  HaarStageClassifier s;
  s.threshold = read_float(child(stage, threshold, at), at(threshold));
  s.parent = has(stage, "parent") ? read_int(stage["parent"], at("parent")) : index - 1;
  s.next = has(stage, "next") ? read_int(stage["next"], at("next")) : -1;
  if (s.parent < -1 || s.parent >= index) at("parent").fail("not an earlier stage");
  if (s.next < -1 || s.next >= stage_count || s.next == index) at("next").fail("not another stage");
  return s;
}

cv::Size read_window(const Value &w, const Value &h, const Place &at) {
  const int width = read_int(w, at("width")), height = read_int(h, at("height"));
  if (width <= 0 || height <= 0) at.fail("window size must be positive");
  return {width, height};
}

// Old format: every node carries its own feature; leaves are left_val / right_val, inner
// branches left_node / right_node.
HaarClassifierCascade read_old_format(const Value &root, const Place &at) {
  HaarClassifierCascade cascade;
  const std::vector<Value> size = child(root, "size", at).items();
  if (size.size() != 2) at("size").fail("expected \"width height\"");
  cascade.orig_window_size = read_window(size[0], size[1], at("size"));

  const std::vector<Value> stages = require_list(child(root, "stages", at), at("stages"));
  for (int i = 0; i < (int)stages.size(); i++) {
    const Place sat = at("stage", i);
    const Value &stage = require_record(stages[i], sat);
    HaarStageClassifier s = read_stage_head(stage, "stage_threshold", i, (int)stages.size(), sat);
    const std::vector<Value> trees = require_list(child(stage, "trees", sat), sat("trees"));
    for (int t = 0; t < (int)trees.size(); t++) {
      const Place tat = sat("tree", t);
      const std::vector<Value> tree = require_list(trees[t], tat);
      HaarClassifier c;
      for (int k = 0; k < (int)tree.size(); k++) {
        const Place nat = tat("node", k);
        const Value &node = require_record(tree[k], nat);
        const Value feature = require_record(child(node, "feature", nat), nat("feature"));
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
            c.alpha.push_back(read_float(node[val.c_str()], nat(val)));
          } else {
            branch = read_int(node[sub.c_str()], nat(sub));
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
HaarClassifierCascade read_new_format(const Value &root, const Place &at) {
  HaarClassifierCascade cascade;
  const Value stage_type = child(root, "stageType", at), feature_type = child(root, "featureType", at);
  if (!stage_type.is_scalar() || stage_type.word() != "BOOST")
    at("stageType").fail("only boosted cascades are supported");
  if (!feature_type.is_scalar() || feature_type.word() != "HAAR")
    at("featureType")
        .fail("not a Haar cascade (" + (feature_type.is_scalar() ? feature_type.word() : std::string("?")) +
              ")");
  cascade.orig_window_size = read_window(child(root, "width", at), child(root, "height", at), at);

  const std::vector<Value> features = require_list(child(root, "features", at), at("features"));
  std::vector<HaarFeature> table;
  for (int f = 0; f < (int)features.size(); f++) {
    const Place fat = at("feature", f);
    const Value &feature = require_record(features[f], fat);
    table.push_back(
        read_feature(child(feature, "rects", fat), read_tilted(feature, fat), cascade.orig_window_size, fat));
  }

  const std::vector<Value> stages = require_list(child(root, "stages", at), at("stages"));
  if (has(root, "stageNum")) {
    const int said = read_int(root["stageNum"], at("stageNum"));
    if (said != (int)stages.size())
      at("stageNum")
          .fail("says " + std::to_string(said) + " stages, the file holds " + std::to_string(stages.size()));
  }
  for (int i = 0; i < (int)stages.size(); i++) {
    const Place sat = at("stage", i);
    const Value &stage = require_record(stages[i], sat);
    HaarStageClassifier s = read_stage_head(stage, "stageThreshold", i, (int)stages.size(), sat);
    const std::vector<Value> weak =
        require_list(child(stage, "weakClassifiers", sat), sat("weakClassifiers"));
    for (int w = 0; w < (int)weak.size(); w++) {
      const Place wat = sat("classifier", w);
      const Value &wc = require_record(weak[w], wat);
      const std::vector<double> inner = read_numbers(child(wc, "internalNodes", wat), wat("internalNodes"));
      const std::vector<double> leaves = read_numbers(child(wc, "leafValues", wat), wat("leafValues"));
      if (inner.empty() || inner.size() % 4 != 0)
        wat("internalNodes").fail("expected groups of four numbers");
      HaarClassifier c;
      for (double v : leaves) c.alpha.push_back(to_float(v, wat("leafValues")));
      for (std::size_t k = 0; k < inner.size() / 4; k++) {
        const Place nat = wat("node", (int)k);
        const double *g = &inner[4 * k];
        for (int i3 = 0; i3 < 3; i3++)
          if (g[i3] != std::floor(g[i3]) || std::fabs(g[i3]) > 1e9) nat.fail("expected integer indices");
        const int feature = (int)g[2];
        if (feature < 0 || feature >= (int)table.size())
          nat.fail("feature " + std::to_string(feature) + " not in the table of " +
                   std::to_string(table.size()));
        c.threshold.push_back(to_float(g[3], nat));
        c.left.push_back((int)g[0]);
        c.right.push_back((int)g[1]);
        c.haar_feature.push_back(table[feature]);
      }
      check_branches(c, wat);
      s.classifier.push_back(std::move(c));
    }
    cascade.stage_classifier.push_back(std::move(s));
  }
  return cascade;
}

// The whole file; one larger than any cascade could need is refused before it is read,
// and anything but a regular file before it is opened (a pipe would wait for a writer).
std::string read_file(const std::string &path, const Place &at) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) at.fail(std::string("cannot open the cascade file: ") + strerror(errno));
  if (!S_ISREG(st.st_mode)) at.fail("cannot open the cascade file: not a regular file");
  if (st.st_size > kMaxCascadeFileBytes)
    at.fail("too large for a cascade file (" + std::to_string((long long)st.st_size) + " bytes, at most " +
            std::to_string(kMaxCascadeFileBytes) + ")");
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) at.fail(std::string("cannot open the cascade file: ") + strerror(errno));
  std::string bytes((size_t)st.st_size, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      at.fail(std::string("cannot read the cascade file: ") + strerror(err));
    }
    if (n == 0) break;  // it shrank meanwhile: what is there is what is read
    got += (size_t)n;
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

}  // namespace

HaarClassifierCascade parse_haar_classifier_cascade(const std::string &bytes, const std::string &name) {
  const Place at(name);
  if (bytes.empty()) at.fail("empty file");
  // No byte of a cascade file is NUL, and no value needs a character reference: either
  // would end a text early and a number would be read from its first part ("2&#0;0" as 2).
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) at.fail("malformed: a NUL byte at byte " + std::to_string(nul));
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default & ~pugi::parse_escapes);
  if (!parsed)
    at.fail(std::string("malformed: ") + parsed.description() + " at byte " +
            std::to_string((long long)parsed.offset));
  const pugi::xml_node storage = doc.document_element();
  if (strcmp(storage.name(), "opencv_storage") != 0) at.fail("not a cascade file (no <opencv_storage>)");
  const pugi::xml_node first =
      storage.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  const Value root = first ? Value(first) : Value();
  if (!root.is_record()) at.fail("not a cascade file");
  HaarClassifierCascade cascade;
  if (has(root, "stageType"))
    cascade = read_new_format(root, at);
  else if (has(root, "size") && has(root, "stages"))
    cascade = read_old_format(root, at);
  else
    at.fail("not a cascade file (neither cascade layout)");
  const std::string tree = stage_tree_fault(cascade.stage_classifier);
  if (!tree.empty()) at.fail(tree);
  return cascade;
}

HaarClassifierCascade load_haar_classifier_cascade(const std::string &path) {
  const Place at(path);
  return parse_haar_classifier_cascade(read_file(path, at), path);
}

}  // namespace haar

#include "results_file.h"

#include <errno.h>
#include <string.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace results {
namespace {

// Just enough JSON for one record per line: objects, arrays, whole numbers, strings
// and null.
struct Value {
  enum Type { null, number, string, array, object } type = null;
  long long n = 0;
  std::string s;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  const Value *member(const std::string &key) const {
    for (const auto &m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

class JsonLine {
 public:
  explicit JsonLine(const std::string &text) : t_(text) {}

  Value parse() {
    Value v = value();
    space();
    if (at_ != t_.size()) fail("text after the record");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string &what) const {
    throw std::runtime_error(what + " at column " + std::to_string(at_ + 1));
  }
  void space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\r')) at_++;
  }
  bool take(char c) {
    space();
    if (at_ < t_.size() && t_[at_] == c) {
      at_++;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("'") + c + "' expected");
  }

  Value value() {
    space();
    if (at_ >= t_.size()) fail("a value expected");
    Value v;
    const char c = t_[at_];
    if (c == '{') {
      at_++;
      v.type = Value::object;
      if (take('}')) return v;
      do {
        space();
        if (at_ >= t_.size() || t_[at_] != '"') fail("a key expected");
        std::string key = string();
        expect(':');
        v.members.emplace_back(key, value());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      at_++;
      v.type = Value::array;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.type = Value::string;
      v.s = string();
    } else if (t_.compare(at_, 4, "null") == 0) {
      at_ += 4;
    } else if (c == '-' || isdigit(static_cast<unsigned char>(c))) {
      const size_t from = at_;
      if (c == '-') at_++;
      while (at_ < t_.size() && isdigit(static_cast<unsigned char>(t_[at_]))) at_++;
      if (at_ < t_.size() && (t_[at_] == '.' || t_[at_] == 'e' || t_[at_] == 'E'))
        fail("a whole number expected");
      errno = 0;
      v.n = strtoll(t_.c_str() + from, nullptr, 10);
      if (at_ == from + (c == '-') || errno == ERANGE) fail("a whole number expected");
      v.type = Value::number;
    } else {
      fail("a value expected");
    }
    return v;
  }

  std::string string() {
    at_++;  // the opening quote
    std::string s;
    while (at_ < t_.size() && t_[at_] != '"') {
      char c = t_[at_++];
      if (c == '\\') {
        if (at_ >= t_.size()) break;
        c = t_[at_++];
        if (c == 'u') {
          if (at_ + 4 > t_.size()) fail("a bad escape");
          c = static_cast<char>(strtol(t_.substr(at_, 4).c_str(), nullptr, 16));
          at_ += 4;
        } else if (c == 'n') {
          c = '\n';
        } else if (c == 't') {
          c = '\t';
        }
      }
      s += c;
    }
    if (at_ >= t_.size()) fail("an unterminated string");
    at_++;
    return s;
  }

  const std::string &t_;
  size_t at_ = 0;
};

long long number_of(const Value *v, const char *what) {
  if (!v || v->type != Value::number)
    throw std::runtime_error(std::string(what) + ": a whole number expected");
  return v->n;
}

std::array<long long, 4> rect_of(const Value &v) {
  if (v.type != Value::array || v.items.size() != 4) throw std::runtime_error("a rectangle is [x, y, w, h]");
  std::array<long long, 4> r{};
  for (int i = 0; i < 4; i++) r[i] = number_of(&v.items[i], "a rectangle's value");
  return r;
}

Frame json_frame(const std::string &text) {
  const Value v = JsonLine(text).parse();
  if (v.type != Value::object) throw std::runtime_error("a record is an object");
  Frame f;
  const Value *camera = v.member("camera_frame");
  if (!camera) throw std::runtime_error("no camera_frame");
  if (camera->type != Value::null) f.camera_frame = number_of(camera, "camera_frame");
  f.display_frame = number_of(v.member("display_frame"), "display_frame");
  const Value *program = v.member("program");
  if (!program || program->type != Value::string) throw std::runtime_error("program: a string expected");
  f.program = program->s;
  if (const Value *c = v.member("candidates")) {
    f.kind = "candidates";
    if (c->type != Value::array) throw std::runtime_error("candidates: a list expected");
    for (const Value &item : c->items) {
      if (item.type != Value::object) throw std::runtime_error("a candidate is {\"x\", \"y\", \"rect\"}");
      Finding fi;
      fi.x = number_of(item.member("x"), "a candidate's x");
      fi.y = number_of(item.member("y"), "a candidate's y");
      const Value *r = item.member("rect");
      if (!r) throw std::runtime_error("a candidate without rect");
      fi.rect = rect_of(*r);
      f.findings.push_back(fi);
    }
  } else if (const Value *b = v.member("boxes")) {
    f.kind = "boxes";
    if (b->type != Value::array) throw std::runtime_error("boxes: a list expected");
    for (const Value &item : b->items) {
      Finding fi;
      fi.rect = rect_of(item);
      f.findings.push_back(fi);
    }
  } else if (const Value *m = v.member("moving_pixels")) {
    f.kind = "moving_pixels";
    f.moving_pixels = number_of(m, "moving_pixels");
  } else {
    throw std::runtime_error("no candidates, boxes or moving_pixels");
  }
  return f;
}

// One CSV line's fields; a quoted field may hold commas and doubled quotes.
std::vector<std::string> csv_fields(const std::string &line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

long long csv_number(const std::string &field, const char *what) {
  char *end = nullptr;
  errno = 0;
  const long long n = strtoll(field.c_str(), &end, 10);
  if (field.empty() || *end != '\0' || errno == ERANGE)
    throw std::runtime_error(std::string(what) + ": a whole number expected, not '" + field + "'");
  return n;
}

std::vector<Frame> csv_frames(std::istream &in, const std::string &path) {
  std::vector<Frame> frames;
  std::string line;
  long number = 0;
  if (!std::getline(in, line) || line != "camera_frame,display_frame,program,kind,x,y,w,h,value")
    throw FileError(path +
                    ":1: not the results header camera_frame,display_frame,program,kind,x,y,w,h,value");
  number = 1;
  bool last_open = false;  // the last frame may take more rows
  while (std::getline(in, line)) {
    number++;
    if (in.eof()) throw FileError(path + ":" + std::to_string(number) + ": the last line is cut short");
    try {
      const std::vector<std::string> c = csv_fields(line);
      if (c.size() != 9) throw std::runtime_error("9 fields expected, found " + std::to_string(c.size()));
      Frame row;
      row.line = number;
      if (!c[0].empty()) row.camera_frame = csv_number(c[0], "camera_frame");
      row.display_frame = csv_number(c[1], "display_frame");
      row.program = c[2];
      const std::string &kind = c[3];
      Frame *f = &row;
      const bool same = last_open && frames.back().display_frame == row.display_frame &&
                        frames.back().camera_frame == row.camera_frame &&
                        frames.back().program == row.program;
      if (same) f = &frames.back();
      if (kind.empty()) {
        if (same) throw std::runtime_error("a row without findings in a frame that has some");
        for (int i = 4; i < 9; i++)
          if (!c[i].empty()) throw std::runtime_error("a row without a kind has no values");
        last_open = false;
      } else if (kind == "moving_pixels") {
        if (same) throw std::runtime_error("a second moving_pixels row for one frame");
        row.kind = kind;
        row.moving_pixels = csv_number(c[8], "value");
        last_open = false;
      } else if (kind == "candidate" || kind == "box") {
        const std::string frame_kind = kind == "candidate" ? "candidates" : "boxes";
        if (same && f->kind != frame_kind)
          throw std::runtime_error("a " + kind + " among rows of " + f->kind);
        f->kind = frame_kind;
        Finding fi;
        for (int i = 0; i < 4; i++) fi.rect[i] = csv_number(c[4 + i], "x, y, w and h");
        if (kind == "candidate") {
          const long long corner = csv_number(c[8], "value");
          fi.x = corner >> 16;
          fi.y = corner & 0xFFFF;
        } else if (!c[8].empty()) {
          throw std::runtime_error("a box has no value");
        }
        f->findings.push_back(fi);
        last_open = true;
      } else {
        throw std::runtime_error("unknown kind '" + kind + "' (candidate, box or moving_pixels)");
      }
      if (!same) frames.push_back(row);
    } catch (const std::runtime_error &e) {
      throw FileError(path + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  return frames;
}

bool ends_with(const std::string &s, const std::string &suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); i++)
    if (tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

std::string plural(long long n, const std::string &kind) {
  const std::string one = kind == "candidates" ? "candidate" : kind == "boxes" ? "box" : kind;
  return std::to_string(n) + " " + (n == 1 ? one : kind);
}

std::string finding_text(const Frame &f, const Finding &fi) {
  std::ostringstream s;
  if (f.kind == "candidates") s << "corner (" << fi.x << ", " << fi.y << ") ";
  s << "[" << fi.rect[0] << ", " << fi.rect[1] << ", " << fi.rect[2] << ", " << fi.rect[3] << "]";
  return s.str();
}

std::string camera_text(const std::optional<long long> &c) { return c ? std::to_string(*c) : "none"; }

}  // namespace

std::vector<Frame> read_results(const std::string &path) {
  const bool csv = ends_with(path, ".csv");
  if (!csv && !ends_with(path, ".jsonl")) throw FileError(path + ": not a results file (.jsonl or .csv)");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(path + ": cannot read: " + strerror(errno));
  if (csv) return csv_frames(in, path);
  std::vector<Frame> frames;
  std::string line;
  for (long number = 1; std::getline(in, line); number++) {
    if (in.eof()) throw FileError(path + ":" + std::to_string(number) + ": the last line is cut short");
    try {
      frames.push_back(json_frame(line));
      frames.back().line = number;
    } catch (const std::runtime_error &e) {
      throw FileError(path + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  return frames;
}

std::string frame_difference(const Frame &a, const Frame &b) {
  if (a.camera_frame != b.camera_frame)
    return "camera frame " + camera_text(a.camera_frame) + " in A, " + camera_text(b.camera_frame) + " in B";
  if (a.display_frame != b.display_frame)
    return "display frame " + std::to_string(a.display_frame) + " in A, " + std::to_string(b.display_frame) +
           " in B";
  if (a.program != b.program) return "program " + a.program + " in A, " + b.program + " in B";
  // A CSV frame without findings does not name its kind: it matches any empty one.
  const bool a_empty = a.kind.empty() || (a.kind != "moving_pixels" && a.findings.empty());
  const bool b_empty = b.kind.empty() || (b.kind != "moving_pixels" && b.findings.empty());
  if (a_empty && b_empty) return "";
  const std::string kind = a.kind.empty() ? b.kind : a.kind;
  if (!a.kind.empty() && !b.kind.empty() && a.kind != b.kind) return a.kind + " in A, " + b.kind + " in B";
  if (kind == "moving_pixels") {
    if (a.moving_pixels == b.moving_pixels) return "";
    return std::to_string(a.moving_pixels) + " moving pixels in A, " + std::to_string(b.moving_pixels) +
           " in B";
  }
  for (size_t i = 0; i < a.findings.size() && i < b.findings.size(); i++)
    if (!(a.findings[i] == b.findings[i]))
      return (kind == "candidates" ? "candidate " : "box ") + std::to_string(i + 1) + ": " +
             finding_text(a, a.findings[i]) + " in A, " + finding_text(a, b.findings[i]) + " in B";
  if (a.findings.size() != b.findings.size())
    return "A has " + plural(static_cast<long long>(a.findings.size()), kind) + ", B has " +
           plural(static_cast<long long>(b.findings.size()), kind);
  return "";
}

}  // namespace results

// A results file read through the field's libraries: each JSON Lines record by the JSON
// library, the CSV form by the CSV library with its quoting (a quoted field may hold
// commas, doubled quotes and line ends).
#include "results_file.h"

#include <csv.h>
#include <errno.h>
#include <string.h>

#include <cctype>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace results {
namespace {

using nlohmann::json;

// Turns a results file into Frame records and words the difference between two of them.
// read_results picks the form by the file's extension and feeds it line by line, either to
// json_frame, one record a line, or to CsvFrames, whose library callbacks gather fields into rows
// and rows into frames. The helpers throw plain runtime_error with a reason, and the callers that
// know the path and line turn it into FileError. Both forms fill the same fields, so
// frame_difference can compare a JSON Lines file with a CSV one.
long long whole_number(const json *v, const char *what) {
  // A null pointer stands for a missing key. The library counts unsigned values as integers too,
  // so those above the signed maximum, such as 9223372036854775808, are refused before get could
  // wrap them; 2.0 is refused as a floating-point value.
  if (!v || !v->is_number_integer() ||
      (v->is_number_unsigned() && v->get<unsigned long long>() > std::numeric_limits<long long>::max()))
    throw std::runtime_error(std::string(what) + ": a whole number expected");
  return v->get<long long>();
}

// The pointer refers into the object and is valid only while that lives. A key whose value is JSON
// null still gives a pointer, and the caller's type check refuses it.
const json *member(const json &object, const char *key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::array<long long, 4> rect_of(const json &v) {
  if (!v.is_array() || v.size() != 4) throw std::runtime_error("a rectangle is [x, y, w, h]");
  std::array<long long, 4> r{};
  for (int i = 0; i < 4; i++) r[i] = whole_number(&v[i], "a rectangle's value");
  return r;
}

// The library's reason, from the column on: "column 1: syntax error while parsing ...".
std::string json_reason(const json::parse_error &e) {
  const std::string what = e.what();
  // The library's own line number is dropped with the rest of the prefix: each record is parsed by
  // itself, so it would not be the file's line, which read_results adds.
  const std::size_t column = what.find("column ");
  return column == std::string::npos ? what : what.substr(column);
}

Frame json_frame(const std::string &text) {
  json v;
  // The library's parse_error does not derive from runtime_error, so read_results would not catch
  // it; it is rethrown as one here.
  try {
    v = json::parse(text);
  } catch (const json::parse_error &e) {
    throw std::runtime_error("not JSON at " + json_reason(e));
  }
  if (!v.is_object()) throw std::runtime_error("a record is an object");
  Frame f;
  f.camera_frame = whole_number(member(v, "camera_frame"), "camera_frame");
  f.clip_frame = whole_number(member(v, "clip_frame"), "clip_frame");
  const json *time = member(v, "time");
  if (!time || !time->is_number()) throw std::runtime_error("time: a number expected");
  f.time = time->get<double>();
  f.display_frame = whole_number(member(v, "display_frame"), "display_frame");
  const json *program = member(v, "program");
  if (!program || !program->is_string()) throw std::runtime_error("program: a string expected");
  f.program = program->get<std::string>();
  // The first of the three keys that is present settles the kind; the later ones are then not
  // looked at.
  if (const json *c = member(v, "candidates")) {
    f.kind = "candidates";
    if (!c->is_array()) throw std::runtime_error("candidates: a list expected");
    for (const json &item : *c) {
      if (!item.is_object()) throw std::runtime_error("a candidate is {\"x\", \"y\", \"rect\"}");
      Finding fi;
      fi.x = whole_number(member(item, "x"), "a candidate's x");
      fi.y = whole_number(member(item, "y"), "a candidate's y");
      const json *r = member(item, "rect");
      if (!r) throw std::runtime_error("a candidate without rect");
      fi.rect = rect_of(*r);
      f.findings.push_back(fi);
    }
  } else if (const json *b = member(v, "boxes")) {
    f.kind = "boxes";
    if (!b->is_array()) throw std::runtime_error("boxes: a list expected");
    for (const json &item : *b) {
      // x and y stay 0 for a box, as they do on the CSV side, because Finding's equality compares
      // them as well.
      Finding fi;
      fi.rect = rect_of(item);
      f.findings.push_back(fi);
    }
  } else if (const json *m = member(v, "moving_pixels")) {
    f.kind = "moving_pixels";
    f.moving_pixels = whole_number(m, "moving_pixels");
  } else {
    throw std::runtime_error("no candidates, boxes or moving_pixels");
  }
  return f;
}

long long csv_number(const std::string &field, const char *what) {
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise be taken for this field's.
  errno = 0;
  const long long n = strtoll(field.c_str(), &end, 10);
  // strtoll skips leading blanks and stops at the first odd character, so " 12" and "12x" need
  // these tests. An empty field leaves end at the terminator and needs its own.
  if (field.empty() || *end != '\0' || errno == ERANGE || isspace(static_cast<unsigned char>(field[0])))
    throw std::runtime_error(std::string(what) + ": a whole number expected, not '" + field + "'");
  return n;
}

// Column order matters: row() reads the fields by position, 0 to 10, and kCsvFields must equal the
// number of names here.
constexpr const char kCsvHeader[] = "camera_frame,clip_frame,time,display_frame,program,kind,x,y,w,h,value";
constexpr std::size_t kCsvFields = 11;

double csv_seconds(const std::string &field) {
  char *end = nullptr;
  errno = 0;
  // The first character must be a digit or a minus sign, which refuses " 1.5", "+1.5" and ".5"
  // although strtod would accept them.
  const double t = strtod(field.c_str(), &end);
  if (field.empty() || *end != '\0' || errno == ERANGE ||
      !(field[0] == '-' || isdigit(static_cast<unsigned char>(field[0]))))
    throw std::runtime_error("time: a number expected, not '" + field + "'");
  return t;
}

// The CSV form's rows, each a frame's finding (or a frame without any); consecutive rows
// of one frame make one Frame.
class CsvFrames {
 public:
  // The caller passes the lines in order through line(), then calls take() once. The parser keeps
  // its state between lines, so a row may span several.
  explicit CsvFrames(const std::string &path) : path_(path) {
    // Strict quoting; no field is trimmed (a program's name may begin or end with a space).
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw FileError(path_ + ": out of memory");
    // The library trims what this function calls a space around unquoted fields; answering 0 for
    // each character turns that off.
    csv_set_space_func(&parser_, [](unsigned char) { return 0; });
  }
  ~CsvFrames() { csv_free(&parser_); }
  // The parser owns a buffer that the destructor frees; a copied object would free it a second
  // time.
  CsvFrames(const CsvFrames &) = delete;
  CsvFrames &operator=(const CsvFrames &) = delete;

  // Takes the file's line `number` (its line end included).
  void line(const std::string &text, long number) {
    // Set before parsing, since on_field reads it during the call.
    number_ = number;
    // A short count means the library stopped at a syntax error. A reason already recorded by a
    // callback is kept in preference to it.
    if (csv_parse(&parser_, text.data(), text.size(), on_field, on_row, this) != text.size() &&
        error_.empty())
      error_ = csv_strerror(csv_error(&parser_));
    fail_on_error();
  }

  // The frames, once every line is in; a quoted field left open at the end is an error.
  std::vector<Frame> take() {
    // csv_fini may still deliver a last field and row through the callbacks, so errors are checked
    // again after it.
    if (csv_fini(&parser_, on_field, on_row, this) != 0 && error_.empty())
      error_ = "a quoted field is not closed";
    fail_on_error();
    return std::move(frames_);
  }

 private:
  void fail_on_error() const {
    // error_line_ is set only for a fault found in a row's contents; a syntax error leaves it 0
    // and is reported at the line being parsed.
    if (!error_.empty())
      throw FileError(path_ + ":" + std::to_string(error_line_ ? error_line_ : number_) + ": " + error_);
  }

  static void on_field(void *data, std::size_t size, void *self) {
    auto *me = static_cast<CsvFrames *>(self);
    if (me->fields_.empty()) me->row_line_ = me->number_;
    me->fields_.push_back(size ? std::string(static_cast<const char *>(data), size) : std::string());
  }

  static void on_row(int, void *self) {
    auto *me = static_cast<CsvFrames *>(self);
    std::vector<std::string> fields = std::move(me->fields_);
    // A moved-from vector has no promised contents, and on_field relies on an empty one to
    // recognise the next row's start.
    me->fields_.clear();
    // Once a row has failed, later rows are dropped so that the first reason stands.
    if (!me->error_.empty()) return;
    // An exception must not pass through the C library that called this function, so it is stored
    // and thrown by fail_on_error after the library returns.
    try {
      me->row(fields);
    } catch (const std::runtime_error &e) {
      me->error_ = e.what();
      me->error_line_ = me->row_line_;
    }
  }

  void row(const std::vector<std::string> &c) {
    // The first row must be the header. It is joined again from its parsed fields, so quoted
    // column names match as well.
    if (!header_seen_) {
      std::string joined;
      for (std::size_t i = 0; i < c.size(); i++) joined += (i ? "," : "") + c[i];
      if (joined != kCsvHeader) throw std::runtime_error(std::string("not the results header ") + kCsvHeader);
      header_seen_ = true;
      return;
    }
    if (c.size() != kCsvFields)
      throw std::runtime_error(std::to_string(kCsvFields) + " fields expected, found " +
                               std::to_string(c.size()));
    Frame row;
    row.line = row_line_;
    row.camera_frame = csv_number(c[0], "camera_frame");
    row.clip_frame = csv_number(c[1], "clip_frame");
    row.time = csv_seconds(c[2]);
    row.display_frame = csv_number(c[3], "display_frame");
    row.program = c[4];
    const std::string &kind = c[5];
    Frame *f = &row;
    // A row continues the last frame only if that is still open and all five identifying columns
    // agree. last_open_ also guards back() against an empty list, as it turns true only in a row
    // that leaves a frame there.
    const bool same = last_open_ && frames_.back().camera_frame == row.camera_frame &&
                      frames_.back().clip_frame == row.clip_frame && frames_.back().time == row.time &&
                      frames_.back().display_frame == row.display_frame &&
                      frames_.back().program == row.program;
    // f is where findings go: the stored frame for a continuing row, otherwise the local one that
    // is pushed at the end. Nothing is pushed in between, so the pointer stays valid.
    if (same) f = &frames_.back();
    // rect[0] to rect[3] are the x, y, w and h columns, fields 6 to 9.
    const std::string *rect = &c[6], &value = c[10];
    // An empty kind says that the frame has no findings, so it may neither join a frame that has
    // some nor carry values, and it closes the frame to further rows.
    if (kind.empty()) {
      if (same) throw std::runtime_error("a row without findings in a frame that has some");
      for (std::size_t i = 6; i < kCsvFields; i++)
        if (!c[i].empty()) throw std::runtime_error("a row without a kind has no values");
      last_open_ = false;
    } else if (kind == "moving_pixels") {
      if (same) throw std::runtime_error("a second moving_pixels row for one frame");
      row.kind = kind;
      row.moving_pixels = csv_number(value, "value");
      last_open_ = false;
    } else if (kind == "candidate" || kind == "box") {
      const std::string frame_kind = kind == "candidate" ? "candidates" : "boxes";
      if (same && f->kind != frame_kind) throw std::runtime_error("a " + kind + " among rows of " + f->kind);
      f->kind = frame_kind;
      Finding fi;
      for (int i = 0; i < 4; i++) fi.rect[i] = csv_number(rect[i], "x, y, w and h");
      if (kind == "candidate") {
        // The corner is packed into one number, x above the low 16 bits and y in them: 655380 is
        // 10 * 65536 + 20, giving x 10 and y 20.
        const long long corner = csv_number(value, "value");
        fi.x = corner >> 16;
        fi.y = corner & 0xFFFF;
      } else if (!value.empty()) {
        throw std::runtime_error("a box has no value");
      }
      f->findings.push_back(fi);
      last_open_ = true;
    } else {
      throw std::runtime_error("unknown kind '" + kind + "' (candidate, box or moving_pixels)");
    }
    // A continuing row has already been added through f; pushing it too would split the frame.
    if (!same) frames_.push_back(row);
  }

  std::string path_;
  csv_parser parser_;
  std::vector<std::string> fields_;
  std::vector<Frame> frames_;
  long number_ = 0, row_line_ = 0, error_line_ = 0;
  bool header_seen_ = false;
  bool last_open_ = false;  // the last frame may take more rows
  std::string error_;       // set by a callback, thrown once the library returns
};

bool ends_with(const std::string &s, const std::string &suffix) {
  if (s.size() < suffix.size()) return false;
  // Only the name's characters are lowered, so the suffix must be given in lower case; "RUN.CSV"
  // then matches ".csv".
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

// Seconds as the file writes them.
std::string seconds_text(double t) {
  char text[40];
  // Six decimals, then the trailing zeros go, except one right after the point: 1.5 gives "1.5"
  // and 2 gives "2.0".
  snprintf(text, sizeof text, "%.6f", t);
  std::string s = text;
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

}  // namespace

std::vector<Frame> read_results(const std::string &path) {
  const bool csv = ends_with(path, ".csv");
  if (!csv && !ends_with(path, ".jsonl")) throw FileError(path + ": not a results file (.jsonl or .csv)");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(path + ": cannot read: " + strerror(errno));
  CsvFrames rows(path);
  std::vector<Frame> frames;
  std::string line;
  long number = 1;
  for (; std::getline(in, line); number++) {
    // getline succeeds and also reaches the end of the file only when the last line has no line
    // end. After a complete last line the next getline fails instead, and the loop ends.
    if (in.eof()) throw FileError(path + ":" + std::to_string(number) + ": the last line is cut short");
    if (csv) {
      // getline removed the line end, which the parser needs to close a row or to keep inside a
      // quoted field.
      rows.line(line + '\n', number);
      continue;
    }
    try {
      frames.push_back(json_frame(line));
      frames.back().line = number;
    } catch (const std::runtime_error &e) {
      throw FileError(path + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  if (!csv) return frames;
  // The number is still 1 when no line was read, so an empty CSV file is refused for lack of a
  // header, while an empty .jsonl file gives no frames.
  if (number == 1) throw FileError(path + ":1: not the results header " + std::string(kCsvHeader));
  return rows.take();
}

std::string frame_difference(const Frame &a, const Frame &b) {
  if (a.camera_frame != b.camera_frame)
    return "camera frame " + std::to_string(a.camera_frame) + " in A, " + std::to_string(b.camera_frame) +
           " in B";
  if (a.clip_frame != b.clip_frame)
    return "clip frame " + std::to_string(a.clip_frame) + " in A, " + std::to_string(b.clip_frame) + " in B";
  // Times are compared exactly, with no tolerance.
  if (a.time != b.time)
    return "time " + seconds_text(a.time) + " s in A, " + seconds_text(b.time) + " s in B";
  if (a.display_frame != b.display_frame)
    return "display frame " + std::to_string(a.display_frame) + " in A, " + std::to_string(b.display_frame) +
           " in B";
  if (a.program != b.program) return "program " + a.program + " in A, " + b.program + " in B";
  // A CSV frame without findings does not name its kind: it matches any empty one.
  const bool a_empty = a.kind.empty() || (a.kind != "moving_pixels" && a.findings.empty());
  const bool b_empty = b.kind.empty() || (b.kind != "moving_pixels" && b.findings.empty());
  if (a_empty && b_empty) return "";
  // At most one kind is unnamed past this point, so the named one serves for both. The unnamed
  // frame then compares as 0 moving pixels or as an empty list.
  const std::string kind = a.kind.empty() ? b.kind : a.kind;
  if (!a.kind.empty() && !b.kind.empty() && a.kind != b.kind) return a.kind + " in A, " + b.kind + " in B";
  if (kind == "moving_pixels") {
    if (a.moving_pixels == b.moving_pixels) return "";
    return std::to_string(a.moving_pixels) + " moving pixels in A, " + std::to_string(b.moving_pixels) +
           " in B";
  }
  // Findings are compared by position, so the same boxes in another order differ. Only the shared
  // length is walked; if A has 3 boxes and B the first 2 of them, the size test below reports it.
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

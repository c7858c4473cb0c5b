// The results file: one record per camera frame a program processed, as JSON Lines
// or CSV. Every record reaches the file in a single write of whole lines, so a run that
// is killed leaves whole lines only, and one cut short by a full disk is taken off.
#include "results_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <stdexcept>

#include "frame_sink.h"
#include "sink_files.h"
#include "sink_kinds.h"
#include "settings.h"

namespace board {
namespace {

void append_number(std::string &s, int64_t v) {
  char digits[24];
  const int n = snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
  s.append(digits, static_cast<std::size_t>(n));
}

// The length of the well-formed UTF-8 sequence at the start of `s` (of `n` bytes), 0 when
// it starts with none: no overlong forms, surrogates or code points past U+10FFFF.
std::size_t utf8_sequence(const unsigned char *s, std::size_t n) {
  if (s[0] < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    length = 2;
  } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    length = 3;
    if (s[0] == 0xE0) low = 0xA0;
    if (s[0] == 0xED) high = 0x9F;
  } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    length = 4;
    if (s[0] == 0xF0) low = 0x90;
    if (s[0] == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t i = 2; i < length; i++)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return length;
}

// The program's name as text both forms can hold: a name is any bytes, a file is UTF-8,
// so a byte that is not part of a well-formed sequence becomes U+FFFD.
std::string utf8_name(const std::string &name) {
  std::string text;
  const auto *s = reinterpret_cast<const unsigned char *>(name.data());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t n = utf8_sequence(s + at, name.size() - at);
    if (n == 0) {
      text += "\xEF\xBF\xBD";
      at++;
    } else {
      text.append(name, at, n);
      at += n;
    }
  }
  return text;
}

// The program's name as a JSON string or a CSV field.
std::string quoted_name(const std::string &program, bool csv) {
  const std::string name = utf8_name(program);
  if (csv) {
    if (name.find_first_of(",\"\r\n") == std::string::npos) return name;
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  std::string q = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      q += esc;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

const char *kind_key(ResultsRecord::Kind kind) {
  switch (kind) {
    case ResultsRecord::Kind::candidates:
      return "candidates";
    case ResultsRecord::Kind::boxes:
      return "boxes";
    case ResultsRecord::Kind::moving_pixels:
      break;
  }
  return "moving_pixels";
}

}  // namespace

ResultsFormat::ResultsFormat(const std::string &program, bool csv, FrameRate camera_rate)
    : program_(quoted_name(program, csv)),
      csv_(csv),
      rate_(camera_rate.num > 0 && camera_rate.den > 0 ? camera_rate : FrameRate{}) {}

std::size_t ResultsFormat::longest_record() const {
  // A finding takes at most six numbers of 11 characters and 30 of punctuation; a CSV row
  // repeats the frame columns.
  return 320 + program_.size() + ResultsRecord::kMaxFindings * (100 + (csv_ ? 110 + program_.size() : 0));
}

namespace {

// Seconds to the microsecond, rounded, in integers so every machine writes the same:
// "0.0", "0.1", "0.033367". In 64 bits, which the board's processor has at most: the
// frame is split by the rate's numerator first, so no product outgrows them however long
// the run (the remainders are below 2^31).
void append_time(std::string &s, int64_t camera_frame, FrameRate rate) {
  const uint64_t frame = static_cast<uint64_t>(camera_frame), num = static_cast<uint64_t>(rate.num),
                 den = static_cast<uint64_t>(rate.den);
  const uint64_t part = frame % num * den;
  uint64_t seconds = frame / num * den + part / num;
  uint64_t us = (part % num * 2000000 + num) / (2 * num);
  if (us == 1000000) seconds++, us = 0;
  append_number(s, static_cast<int64_t>(seconds));
  char fraction[8];
  snprintf(fraction, sizeof fraction, "%06u", static_cast<unsigned>(us));
  std::size_t digits = 6;
  while (digits > 1 && fraction[digits - 1] == '0') digits--;
  s += '.';
  s.append(fraction, digits);
}

void format_json(const ResultsRecord &r, const std::string &program, FrameRate rate, std::string &s) {
  s += "{\"camera_frame\": ";
  append_number(s, r.camera_frame);
  s += ", \"clip_frame\": ";
  append_number(s, r.clip_frame);
  s += ", \"time\": ";
  append_time(s, r.camera_frame, rate);
  s += ", \"display_frame\": ";
  append_number(s, static_cast<int64_t>(r.display_frame));
  s += ", \"program\": ";
  s += program;
  s += ", \"";
  s += kind_key(r.kind);
  s += "\": ";
  if (r.kind == ResultsRecord::Kind::moving_pixels) {
    append_number(s, r.moving_pixels);
    s += "}\n";
    return;
  }
  s += '[';
  for (uint32_t i = 0; i < r.count; i++) {
    const ResultsRecord::Finding &f = r.findings[i];
    if (i > 0) s += ", ";
    if (r.kind == ResultsRecord::Kind::candidates) {
      s += "{\"x\": ";
      append_number(s, f.x);
      s += ", \"y\": ";
      append_number(s, f.y);
      s += ", \"rect\": ";
    }
    s += '[';
    append_number(s, f.left);
    s += ", ";
    append_number(s, f.top);
    s += ", ";
    append_number(s, f.width);
    s += ", ";
    append_number(s, f.height);
    s += ']';
    if (r.kind == ResultsRecord::Kind::candidates) s += '}';
  }
  s += "]}\n";
}

// camera_frame,clip_frame,time,display_frame,program,kind,x,y,w,h,value: a candidate's
// value is its corner as the candidate list packs it (x * 65536 + y).
void format_csv(const ResultsRecord &r, const std::string &program, FrameRate rate, std::string &s) {
  const auto frame_columns = [&] {
    append_number(s, r.camera_frame);
    s += ',';
    append_number(s, r.clip_frame);
    s += ',';
    append_time(s, r.camera_frame, rate);
    s += ',';
    append_number(s, static_cast<int64_t>(r.display_frame));
    s += ',';
    s += program;
    s += ',';
  };
  if (r.kind == ResultsRecord::Kind::moving_pixels) {
    frame_columns();
    s += "moving_pixels,,,,,";
    append_number(s, r.moving_pixels);
    s += '\n';
    return;
  }
  if (r.count == 0) {
    frame_columns();
    s += ",,,,,\n";
    return;
  }
  for (uint32_t i = 0; i < r.count; i++) {
    const ResultsRecord::Finding &f = r.findings[i];
    frame_columns();
    s += r.kind == ResultsRecord::Kind::candidates ? "candidate," : "box,";
    for (int32_t v : {f.left, f.top, f.width, f.height}) {
      append_number(s, v);
      s += ',';
    }
    if (r.kind == ResultsRecord::Kind::candidates) append_number(s, int64_t{f.x} * 65536 + f.y);
    s += '\n';
  }
}

class ResultsSink : public FrameSink {
 public:
  ResultsSink(const std::string &variable, const std::string &path, bool csv)
      : FrameSink(path), where_(variable + "=" + path), format_(program_invocation_short_name, csv) {
    fd_ = open_sink_file(path);
    if (fd_ < 0) throw ConfigError(where_ + ": cannot write: " + strerror(errno));
    // No record grows the line while running.
    line_.reserve(format_.longest_record());
  }
  ~ResultsSink() override { finish(); }

  void start(FrameRate rate) override {
    format_ = ResultsFormat(program_invocation_short_name, format_.csv(), rate);
    if (format_.csv()) write_all(kResultsCsvHeader, sizeof kResultsCsvHeader - 1);
  }

  void write(const cv::Mat &frame) override {
    line_.clear();
    format_.append(*reinterpret_cast<const ResultsRecord *>(frame.data), line_);
    write_all(line_.data(), line_.size());
    frames_++;
  }

  void finish() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  // One write per record; a short write only continues it.
  void write_all(const char *data, std::size_t size) {
    const int error = write_whole(fd_, reinterpret_cast<const uint8_t *>(data), size, whole_bytes_);
    if (error) throw std::runtime_error(write_failure(where_, error));
  }

  std::string where_;
  ResultsFormat format_;
  int fd_ = -1;
  uint64_t whole_bytes_ = 0;
  std::string line_;
};

}  // namespace

void ResultsFormat::append(const ResultsRecord &record, std::string &line) const {
  if (csv_)
    format_csv(record, program_, rate_, line);
  else
    format_json(record, program_, rate_, line);
}

std::unique_ptr<FrameSink> open_results_sink(const std::string &variable, const std::string &path, bool csv) {
  return std::make_unique<ResultsSink>(variable, path, csv);
}

}  // namespace board

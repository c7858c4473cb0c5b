// What a program's console must show: literal texts, byte for byte, and the few
// patterns where a pointer, a status or a time is printed.
#ifndef TESTS_E2E_CONSOLE_MATCH_H
#define TESTS_E2E_CONSOLE_MATCH_H

#include <regex>
#include <string>
#include <vector>

namespace e2e {

struct Piece {
  std::string text;
  bool pattern;  // `text` is a regular expression
};

using Console = std::vector<Piece>;

inline Piece lit(const std::string &s) { return {s, false}; }
inline Piece re(const std::string &s) { return {s, true}; }

// One "Memory mapped at address %p.\n" line.
inline Piece mapped() { return re(R"(Memory mapped at address 0x[0-9a-f]+\.\n)"); }
// One timing line; the first one of a run has processing time 0.
inline Piece timing_line(bool first) {
  return re(std::string("Image processing time: ") + (first ? "0" : "[0-9]+") +
            R"(, Total FPS: ([0-9]+\.[0-9]{6}|inf) \r\n)");
}

inline Console operator+(Console a, const Console &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string shown(const std::string &s) {
  std::string r;
  for (char c : s) {
    if (c == '\n')
      r += "\\n";
    else if (c == '\r')
      r += "\\r";
    else if (c == '\t')
      r += "\\t";
    else
      r += c;
  }
  return r;
}

// Empty when `out` is exactly the pieces in order (and nothing after them, unless
// `prefix_only`); otherwise where and how it differs.
inline std::string console_mismatch(const std::string &out, const Console &expected,
                                    bool prefix_only = false) {
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); i++) {
    const Piece &p = expected[i];
    const std::string rest = out.substr(at);
    size_t len = 0;
    bool ok;
    if (p.pattern) {
      std::smatch m;
      ok = std::regex_search(rest, m, std::regex(p.text), std::regex_constants::match_continuous);
      if (ok) len = static_cast<size_t>(m.length(0));
    } else {
      ok = rest.compare(0, p.text.size(), p.text) == 0;
      len = p.text.size();
    }
    if (!ok)
      return "piece " + std::to_string(i) + " expected \"" + shown(p.text) + "\" at byte " +
             std::to_string(at) + ", console has \"" + shown(rest.substr(0, 120)) + "\"";
    at += len;
  }
  if (!prefix_only && at != out.size())
    return "console goes on after the expected text: \"" + shown(out.substr(at, 120)) + "\"";
  return "";
}

// The console of a successful bring-up, up to and including "Parking started".
inline Console banner() {
  const std::string stars(77, '*');
  return {lit("\n\r\n\r" + stars + "\n\r"), lit("*  Quillmere" + std::string(64, ' ') + "*\n\r"),
          lit("*  Python 1300 camera module to IMAGEON HDMI out Application                *\n\r"),
          lit(stars + "\n\r\n\r")};
}

}  // namespace e2e

#endif

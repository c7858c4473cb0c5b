// Reading a results file (BOARD_RESULTS), either form, back into its frames: for the
// tools that compare runs and plot them.
#ifndef TOOLS_RESULTS_RESULTS_FILE_H
#define TOOLS_RESULTS_RESULTS_FILE_H

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace results {

// A bad or missing file; the message names it (and the line).
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Finding {
  long long x = 0, y = 0;           // a candidate's corner in the 89 x 71 image; 0 for a box
  std::array<long long, 4> rect{};  // as drawn: left, top, width, height
  bool operator==(const Finding &o) const { return x == o.x && y == o.y && rect == o.rect; }
};

// One camera frame's record.
struct Frame {
  long line = 0;  // its first line in the file
  long long camera_frame = 0;
  long long clip_frame = 0;  // the source's frame in it
  double time = 0;           // seconds, to the microsecond
  long long display_frame = 0;
  std::string program;
  // "candidates", "boxes" or "moving_pixels"; empty for a CSV frame without findings,
  // which does not say what it would have held.
  std::string kind;
  std::vector<Finding> findings;
  long long moving_pixels = 0;
  // How many things the frame holds: findings, or the moving pixels.
  long long count() const {
    return kind == "moving_pixels" ? moving_pixels : static_cast<long long>(findings.size());
  }
};

// The frames of a .jsonl or .csv results file, in order. Throws FileError.
std::vector<Frame> read_results(const std::string &path);

// Why two frames differ, in words ("A has 3 boxes, B has 2"); empty when they hold the
// same.
std::string frame_difference(const Frame &a, const Frame &b);

}  // namespace results

#endif

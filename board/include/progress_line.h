// The board's progress on a terminal: one line on stderr, redrawn in place at most twice
// a second while camera frames come in, and cleared before any other line the board
// writes there, so it never lands in the middle of one. Nothing when stderr is no
// terminal: a file or a pipe gets only the board's own lines.
#ifndef BOARD_INCLUDE_PROGRESS_LINE_H
#define BOARD_INCLUDE_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <string>

namespace board {

// "camera frame N of M, F frames/s, m:ss left": `of` 0 when the source does not say how
// many frames it has, `per_second` 0 before a rate is known.
std::string progress_text(uint64_t frame, uint64_t of, double per_second);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(500);

  // Whether the line is drawn at all.
  void enable(bool terminal) { enabled_ = terminal; }
  // Camera frame `frame` (from 1) of `of` has come in at `now`: redrawn when it is the
  // first or the last drawing is at least kInterval old. Returns whether it was drawn.
  bool frame(uint64_t frame, uint64_t of, Clock::time_point now);
  // Clears the line, if it is drawn, before another line is written to stderr.
  void clear();

 private:
  friend void stderr_line(const std::string &line);
  void clear_locked();

  bool enabled_ = false, shown_ = false, started_ = false;
  Clock::time_point first_, drawn_;
  uint64_t first_frame_ = 0;
};

// The process's progress line.
ProgressLine &progress_line();

// Writes `line` (ending in a line feed) to stderr, with the progress line cleared first; it
// is drawn again with the next camera frame that is due.
void stderr_line(const std::string &line);

}  // namespace board

#endif

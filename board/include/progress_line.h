// The board's progress on a terminal: one line on stderr, redrawn in place at most twice
// a second while camera frames come in, and cleared before any other line the board
// writes there, so it never lands in the middle of one. When the program's console is on
// the same terminal, the line steps aside for each piece of it and is drawn again below
// it, never in the middle of a console line. It is cut to the terminal's width, so it
// never wraps. Nothing when stderr is no terminal: a file or a pipe gets only the board's
// own lines.
#ifndef BOARD_INCLUDE_PROGRESS_LINE_H
#define BOARD_INCLUDE_PROGRESS_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace board {

class ConsoleRelay;

// "camera frame N of M, F frames/s, m:ss left": `of` 0 when the source does not say how
// many frames it has, `per_second` 0 before a rate is known. Brief, for a narrow
// terminal: "N/M, F fps, m:ss left".
std::string progress_text(uint64_t frame, uint64_t of, double per_second, bool brief = false);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(500);

  // Whether the line is drawn at all.
  void enable(bool terminal) { enabled_ = terminal; }
  // When drawn on the terminal that is the program's stdout, the program's console comes
  // to the terminal through the board from now on. Before the program writes anything.
  void relay_console();
  // Camera frame `frame` (from 1) of `of` has come in at `now`: redrawn when it is the
  // first or the last drawing is at least kInterval old. Returns whether it was drawn.
  bool frame(uint64_t frame, uint64_t of, Clock::time_point now);
  // Clears the line, if it is drawn, before another line is written to stderr.
  void clear();
  // The end of the run: what the program wrote has reached the terminal, and the line is
  // cleared.
  void finish();
  // The program wrote `data` to its console, which goes to `terminal`: the line steps
  // aside for it, and is drawn again once the console is at the start of a line.
  void console(const char *data, std::size_t size, int terminal);

 private:
  friend void stderr_line(const std::string &line);
  void clear_locked();
  void draw_locked();

  bool enabled_ = false, shown_ = false, started_ = false;
  bool console_at_line_start_ = true;
  std::string text_, brief_;  // the last texts, drawn again after the console
  std::unique_ptr<ConsoleRelay> relay_;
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

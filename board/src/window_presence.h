// Whether the viewer's windows are still on the X display. Another client may destroy a
// window behind the toolkit's back (with no window manager there is none to ask it to
// close, `xdotool windowclose` does so); the toolkit then still takes it for open, and
// says nothing but its own error lines. Kept apart from the sinks: the X headers'
// macros clash with the image library's names.
#ifndef BOARD_SRC_WINDOW_PRESENCE_H
#define BOARD_SRC_WINDOW_PRESENCE_H

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace board {

class WindowPresence {
 public:
  WindowPresence();
  ~WindowPresence();
  // Whether one of the `opened` top-level windows this process has opened has gone from
  // the display; false while that cannot be told (no X display, a build without the X
  // library, a window not yet made).
  bool one_gone(std::size_t opened);
  // Looks until `opened` windows have been seen, for at most a second, calling `pump`
  // between looks so the toolkit makes and maps them: called as each window opens,
  // before anything is shown in it, a window that goes once it shows is always told.
  void await(std::size_t opened, const std::function<void()> &pump);

 private:
  struct Connection;
  std::unique_ptr<Connection> x_;
  std::vector<unsigned> found_;  // our windows' ids, once seen
  std::chrono::steady_clock::time_point looked_;
  bool gone_ = false;
};

}  // namespace board

#endif

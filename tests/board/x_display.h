// A test's connection to an X server: its top-level windows, their pixels, and the close
// button. Kept apart from the tests: the X headers' macros clash with GoogleTest's.
#ifndef TESTS_BOARD_X_DISPLAY_H
#define TESTS_BOARD_X_DISPLAY_H

#include <string>

#include <opencv2/core.hpp>

struct PlacedWindow {
  unsigned long id = 0;  // 0: none
  cv::Rect place;        // on the screen
  std::string title;
};

class XDisplay {
 public:
  explicit XDisplay(const std::string &name);  // not connected() when the server is not there
  ~XDisplay();
  XDisplay(const XDisplay &) = delete;
  XDisplay &operator=(const XDisplay &) = delete;

  bool connected() const { return display_ != nullptr; }
  // The mapped top-level window titled `title`, or whose title begins with it.
  PlacedWindow find(const std::string &title, bool prefix = false);
  // Its pixels as BGR, as the server holds them; empty when it cannot be read.
  cv::Mat pixels(const PlacedWindow &w);
  // What the window manager sends when the user clicks the close button.
  void ask_to_close(const PlacedWindow &w);

 private:
  void *display_;
};

#endif

// The live window sink: each displayed frame shown in a window of its own.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <opencv2/highgui.hpp>

#include "frame_sink.h"

namespace board {
namespace {

class WindowSink : public FrameSink {
 public:
  WindowSink(const std::string &title, SinkContent content)
      : FrameSink("window"), title_(title), content_(content) {}

  void write(const cv::Mat &frame) override {
    if (!created_) cv::namedWindow(title_, cv::WINDOW_AUTOSIZE | cv::WINDOW_KEEPRATIO);
    created_ = true;
    cv::imshow(title_, viewable(frame, content_, false, bgr_));
    cv::waitKey(1);
    frames_++;
  }

 private:
  std::string title_;
  SinkContent content_;
  bool created_ = false;
  cv::Mat bgr_;
};

}  // namespace

std::string window_unavailable() {
  const char *display = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return "no display (DISPLAY is not set)";
  // The GUI toolkit aborts the process when it cannot reach the display, so try it
  // in a child first.
  const pid_t child = fork();
  if (child < 0) return std::string("cannot try the display: ") + strerror(errno);
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    cv::namedWindow("board display check", cv::WINDOW_AUTOSIZE);
    cv::waitKey(1);
    _exit(0);
  }
  int status = 0;
  for (int waited_ms = 0;; waited_ms += 10) {
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) break;
    if (r < 0 || waited_ms >= 10000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return std::string("cannot open a window on display ") + (display ? display : wayland);
    }
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::string("cannot open a window on display ") + (display ? display : wayland);
  return "";
}

std::unique_ptr<FrameSink> open_window_sink(SinkContent content) {
  return std::make_unique<WindowSink>(content == SinkContent::picture ? "HDMI" : "video memory", content);
}

}  // namespace board

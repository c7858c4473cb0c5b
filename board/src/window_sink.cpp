// The live window sink: a viewer. Each displayed stream gets a window of its own, titled
// with the program and what it shows, placed side by side. One GUI thread owns every
// window, whichever thread writes the frames, and keeps them answering while the program
// is slow; q, Esc or closing a window switches the board off as Ctrl-C does.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/highgui.hpp>

#include "board_registers.h"
#include "frame_sink.h"

namespace board {
namespace {

constexpr int kWindowGap = 8;        // pixels between windows side by side
constexpr int kEventPollMs = 10;     // how long the GUI thread waits for a key at a time
constexpr int kSinkErrorStatus = 3;  // a sink that fails while running

// The GUI toolkit warns on stderr when the session has no runtime directory, as under a
// bare virtual X server; it gets the private one it would pick itself.
void provide_runtime_directory() {
  const char *set = getenv("XDG_RUNTIME_DIR");
  if (set && *set) return;
  const std::string dir = "/tmp/runtime-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  struct stat st;
  if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
      (st.st_mode & 0777) == 0700)
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

struct Window {
  std::string title;
  SinkContent content;
  cv::Mat pending;  // the newest frame not yet shown, as written
  bool fresh = false;
  bool finished = false;
  cv::Mat raw, bgr;  // the GUI thread's copy and its conversion; buffers kept, not reallocated
  bool unshown = false;
  bool created = false;
};

// Every window of the process, on one GUI thread started by the first frame: the sinks
// are opened before the board starts any thread.
class Viewer {
 public:
  size_t add(const std::string &variable, const std::string &title, SinkContent content) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!*display_variable_) snprintf(display_variable_, sizeof display_variable_, "%s", variable.c_str());
    windows_.emplace_back();
    windows_.back().title = title;
    windows_.back().content = content;
    return windows_.size() - 1;
  }

  void show(size_t index, const cv::Mat &frame) {
    std::lock_guard<std::mutex> lock(mu_);
    Window &w = windows_[index];
    frame.copyTo(w.pending);
    w.fresh = true;
    if (!started_ && !stopping_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
  }

  // Once every window's stream has ended, the windows close. Not waited for: the GUI
  // thread may itself be ending the process (the toolkit exits when the display goes),
  // and the power-off that finishes the sinks ends it anyway.
  void finish(size_t index) {
    std::lock_guard<std::mutex> lock(mu_);
    windows_[index].finished = true;
    stopping_ = std::all_of(windows_.begin(), windows_.end(), [](const Window &w) { return w.finished; });
  }

 private:
  // The toolkit ends the process itself, from its own thread, when the connection to the
  // display breaks; its exit handlers would then run under the live frame loop and crash.
  // A sink failure instead: one line and the status of one. The program's own exits are
  // on the main thread and keep their status.
  static void lost_display() {
    if (gettid() == getpid()) return;
    fprintf(stderr, "board: %s=window: the connection to the display was lost\n", display_variable_);
    fflush(stderr);
    _exit(kSinkErrorStatus);
  }

  void run() {
    atexit(lost_display);
    bool asked_off = false;
    for (;;) {
      bool stopping;
      {
        std::lock_guard<std::mutex> lock(mu_);
        stopping = stopping_;
        for (Window &w : windows_)
          if (w.fresh) {
            cv::swap(w.raw, w.pending);
            w.fresh = false;
            w.unshown = true;
          }
      }
      if (stopping) break;
      int x = 0;
      for (Window &w : windows_) {
        if (w.unshown) {
          if (!w.created) {
            cv::namedWindow(w.title, cv::WINDOW_AUTOSIZE | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL);
            cv::moveWindow(w.title, x, 0);
            w.created = true;
          }
          cv::imshow(w.title, viewable(w.raw, w.content, false, w.bgr));
          w.unshown = false;
        }
        x += (w.content == SinkContent::picture ? kPictureWidth : kVideoMemoryCols) + kWindowGap;
      }
      const int key = cv::waitKey(kEventPollMs);
      bool closed = false;
      for (const Window &w : windows_)
        closed = closed || (w.created && cv::getWindowProperty(w.title, cv::WND_PROP_VISIBLE) < 1);
      if (!asked_off && (key == 'q' || key == 'Q' || key == 27 || closed)) {
        asked_off = true;
        kill(getpid(), SIGINT);
      }
    }
    cv::destroyAllWindows();
    cv::waitKey(1);
  }

  std::mutex mu_;
  std::vector<Window> windows_;
  bool started_ = false;
  bool stopping_ = false;
  static char display_variable_[32];  // the first window's setting, for the message
};

char Viewer::display_variable_[32];

// Lives until the process ends: the power-off never destroys it.
Viewer &viewer() {
  static Viewer *v = new Viewer;
  return *v;
}

class WindowSink : public FrameSink {
 public:
  WindowSink(const std::string &variable, const std::string &title, SinkContent content)
      : FrameSink("window"), index_(viewer().add(variable, title, content)) {}

  void write(const cv::Mat &frame) override {
    viewer().show(index_, frame);
    frames_++;
  }
  void finish() override {
    if (done_) return;
    done_ = true;
    viewer().finish(index_);
  }

 private:
  size_t index_;
  bool done_ = false;
};

std::string try_display() {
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

}  // namespace

// One check serves both windows and every caller.
std::string window_unavailable() {
  static const std::string why = try_display();
  return why;
}

std::unique_ptr<FrameSink> open_window_sink(const char *variable, SinkContent content) {
  provide_runtime_directory();
  const std::string why = window_unavailable();
  if (!why.empty()) throw ConfigError(std::string(variable) + "=window: " + why);
  const std::string program = program_invocation_short_name;
  return std::make_unique<WindowSink>(
      variable, program + (content == SinkContent::picture ? ": HDMI picture" : ": video memory window"),
      content);
}

}  // namespace board

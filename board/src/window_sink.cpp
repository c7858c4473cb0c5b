// The live window sink: a viewer. Each displayed stream gets a window of its own, titled
// with the program and what it shows, placed side by side and scaled down together (the
// aspect kept) until they fit the screen; the user may resize them. One GUI thread owns
// every window, whichever thread writes the frames, and keeps them answering while the
// program is slow or the clock stands. Keys in either window: q or Esc (or closing a
// window) switches the board off as Ctrl-C does, space stops and starts the board's
// clock, '.' steps it one camera frame while it stands, 1 shows the pictures at their
// real size and f fits them to the screen again.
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
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "board_clock.h"
#include "board_registers.h"
#include "frame_sink.h"
#include "sink_kinds.h"
#include "media_module.h"
#include "progress_line.h"
#include "viewer_keys.h"

namespace board {
namespace {

constexpr int kWindowGap = 8;     // pixels between windows side by side
constexpr int kEventPollMs = 10;  // how long the GUI thread waits for a key at a time
// How often a running clock's titles change: their frame numbers and rate stay readable.
constexpr std::chrono::milliseconds kTitleInterval(500);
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

// The toolkit's own log lines (an X error about a window another client destroyed, a
// warning about the session) would stand beside the board's one line about what
// happened; set before the toolkit starts, unless the user asks for them.
void quiet_toolkit_log() { setenv("QT_LOGGING_RULES", "*=false", 0); }

struct Window {
  std::string title;
  SinkContent content;
  cv::Size size;    // of the picture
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
  size_t add(Media &gui, const std::string &variable, const std::string &title, SinkContent content) {
    std::lock_guard<std::mutex> lock(mu_);
    gui_ = &gui;
    if (!*display_variable_) snprintf(display_variable_, sizeof display_variable_, "%s", variable.c_str());
    windows_.emplace_back();
    windows_.back().title = title;
    windows_.back().content = content;
    windows_.back().size = content == SinkContent::picture ? cv::Size(kPictureWidth, kPictureHeight)
                                                           : cv::Size(kVideoMemoryCols, kVideoMemoryRows);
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
    stderr_line(std::string("board: ") + display_variable_ +
                "=window: the connection to the display was lost\n");
    _exit(kSinkErrorStatus);
  }

  // The scale at which every window, side by side, fits the free part of the screen;
  // never above 1.
  double fitting_scale(const cv::Rect &screen) const {
    if (screen.empty()) return 1;
    const int gaps = kWindowGap * static_cast<int>(windows_.size() - 1);
    int width = 0, height = 0;
    for (const Window &w : windows_) {
      width += w.size.width;
      height = std::max(height, w.size.height);
    }
    return std::min(
        {1.0, static_cast<double>(screen.width - gaps) / width, static_cast<double>(screen.height) / height});
  }

  // Every window at `scale` of its picture, side by side from the screen's corner.
  void lay_out(double scale, const cv::Point &corner) {
    int x = corner.x;
    for (Window &w : windows_) {
      const cv::Size size(std::max(1, static_cast<int>(w.size.width * scale)),
                          std::max(1, static_cast<int>(w.size.height * scale)));
      if (w.created) {
        gui_->resize_window(w.title, size.width, size.height);
        gui_->move_window(w.title, x, corner.y);
      }
      x += size.width + kWindowGap;
    }
  }

  // What every title adds to the window's own name: what the camera sees (the clip, its
  // frame, its rate), then the camera frame and the frames per second while the clock
  // runs; while it stands, that it does, and the keys that move it on.
  static std::string status(const ClockState &clock, const CameraInfo &camera, double per_second) {
    char text[256];
    int n = snprintf(text, sizeof text, " - %s", camera.name.c_str());
    if (camera.length > 0)
      n += snprintf(text + n, sizeof text - n, " frame %llu of %ld (%.4g fps)",
                    static_cast<unsigned long long>(clock.clip_frames), camera.length,
                    static_cast<double>(camera.rate.num) / camera.rate.den);
    const unsigned long long captured = clock.captured;
    if (clock.ended)
      snprintf(text + n, sizeof text - n, " (ended at camera frame %llu; q closes)", captured);
    else if (clock.standing)
      snprintf(text + n, sizeof text - n, " (paused at camera frame %llu; space resumes, . steps one frame)",
               captured);
    else if (per_second > 0)
      snprintf(text + n, sizeof text - n, " - camera frame %llu, %.1f frames/s", captured, per_second);
    else
      snprintf(text + n, sizeof text - n, " - camera frame %llu", captured);
    return text;
  }

  void show_status(const std::string &text) {
    for (Window &w : windows_)
      if (w.created) gui_->set_window_title(w.title, w.title + text);
  }

  void run() {
    // A write to a display that has gone must fail, so that the toolkit ends the process
    // and lost_display tells why, not raise SIGPIPE, which would end it with no word.
    // The toolkit's own threads, started from this one, inherit the mask.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    atexit(lost_display);
    const cv::Rect screen = gui_->screen_area();
    const double fit = fitting_scale(screen);
    double scale = fit;
    const CameraInfo camera = camera_info();
    std::string titled;  // what the titles add to the windows' names
    // The frames per second the titles give: camera frames over the last interval.
    using Clock = std::chrono::steady_clock;
    Clock::time_point counted_at = Clock::now();
    uint64_t counted = 0;
    double per_second = 0;
    bool asked_off = false;
    for (;;) {
      // Taken before the frames: once the board stands, its last frames are here.
      const ClockState clock = clock_state();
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
      bool created = false;
      for (Window &w : windows_) {
        // Once switching off, a window that has gone is not drawn into.
        if (!w.unshown || asked_off) continue;
        if (!w.created) {
          gui_->open_window(w.title, true);
          w.created = created = true;
        }
        gui_->show(w.title, viewable(w.raw, w.content, false, w.bgr));
        w.unshown = false;
      }
      if (created) lay_out(scale, screen.tl());
      // Also paints what was just shown, so a title never runs ahead of its picture.
      const int key = gui_->wait_key(kEventPollMs);
      // While the clock runs the titles change at most every kTitleInterval; between the
      // two states (pausing, stepping) they stay as they were.
      const Clock::time_point now = Clock::now();
      const bool running = !clock.paused && !clock.ended;
      if (running && now - counted_at >= kTitleInterval) {
        per_second = (clock.captured - counted) / std::chrono::duration<double>(now - counted_at).count();
        counted = clock.captured;
        counted_at = now;
      }
      const bool due = created || !running || titled.empty() || counted_at == now;
      const std::string text = status(clock, camera, per_second);
      if (due && (text != titled || created) && (running || clock.standing || clock.ended)) {
        show_status(text);
        titled = text;
      }
      bool closed = false;
      for (const Window &w : windows_) closed = closed || (w.created && !gui_->window_visible(w.title));
      const ViewerAction action = viewer_action(key);
      if (!asked_off && (action == ViewerAction::switch_off || closed)) {
        asked_off = true;
        kill(getpid(), SIGINT);
      } else if (action == ViewerAction::pause) {
        toggle_pause();
      } else if (action == ViewerAction::step) {
        step_one_frame();
      } else if (action == ViewerAction::real_size || action == ViewerAction::fit) {
        scale = action == ViewerAction::real_size ? 1.0 : fit;
        lay_out(scale, screen.tl());
      }
    }
    gui_->close_windows();
    gui_->wait_key(1);
  }

  std::mutex mu_;
  Media *gui_ = nullptr;  // set before the GUI thread starts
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
  WindowSink(Media &gui, const std::string &variable, const std::string &title, SinkContent content)
      : FrameSink("window"), index_(viewer().add(gui, variable, title, content)) {}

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
  // Loaded here, so the child has it too.
  Media *gui = media_module();
  if (!gui) return media_unavailable();
  // The GUI toolkit aborts the process when it cannot reach the display, so try it
  // in a child first.
  const pid_t child = fork();
  if (child < 0) return std::string("cannot try the display: ") + strerror(errno);
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    gui->open_window("board display check", false);
    gui->wait_key(1);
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
  quiet_toolkit_log();
  const std::string why = window_unavailable();
  if (!why.empty()) throw ConfigError(std::string(variable) + "=window: " + why);
  const std::string program = program_invocation_short_name;
  return std::make_unique<WindowSink>(
      media(std::string(variable) + "=window"), variable,
      program + (content == SinkContent::picture ? ": HDMI picture" : ": video memory window"), content);
}

}  // namespace board

// The window sink as a user meets it, under a virtual X server: both windows side by
// side and titled, fitted to the screen, resizable and shown 1:1 on a key, the displayed
// picture as the X server holds it, the clock paused and stepped from the keyboard, and
// q, Esc or closing a window switching the board off cleanly.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "camera_frames.h"
#include "displayed_picture.h"
#include "program_run.h"
#include "test_clock.h"
#include "board_registers.h"
#include "colour_conversion.h"
#include "synthetic_scene.h"
#include "x_display.h"

// Writing and reading the test pictures takes the image library's GDAL locks in an order
// that ThreadSanitizer flags inside that library; the programs under test run in their
// own processes and are checked in full.
extern "C" const char *__tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

// The library's own worker pool is not needed for the test's few pictures.
const bool kLibrarySequential = (cv::setNumThreads(0), true);

namespace {

using testsupport::displayed_picture;
using testsupport::still_picture;
using testsupport::synthetic_picture;

const char kXvfb[] = "/usr/bin/Xvfb";
// Long enough for every wait below on a loaded machine; a run never gets near it.
constexpr int kPatienceSeconds = 120;

using testsupport::now;
using testsupport::pause_briefly;

// A virtual X server of its own for each test, and a connection to it.
class WindowViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << kXvfb << " is not installed (scripts/setup installs it)";
    dir_ = testsupport::make_temp_dir("window-sink");
    start_xvfb("2600x1100x24");
  }

  // A screen of `geometry` (WIDTHxHEIGHTxDEPTH), in place of the one before.
  void start_xvfb(const char *geometry) {
    stop_xvfb();
    int displayfd[2];
    ASSERT_EQ(pipe(displayfd), 0);
    xvfb_ = fork();
    ASSERT_GE(xvfb_, 0);
    if (xvfb_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(displayfd[0]);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      const std::string fd = std::to_string(displayfd[1]);
      execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten", "tcp",
            (char *)nullptr);
      _exit(127);
    }
    close(displayfd[1]);
    std::string number;
    char c;
    while (read(displayfd[0], &c, 1) == 1 && c != '\n') number += c;
    close(displayfd[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_name_ = ":" + number;
    display_ = std::make_unique<XDisplay>(display_name_);
    ASSERT_TRUE(display_->connected());
  }

  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    stop_xvfb();
  }

  void stop_xvfb() {
    display_.reset();
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    xvfb_ = 0;
  }

  // emptycam showing a still picture in both windows until it is stopped. Without
  // XDG_RUNTIME_DIR, as under a bare X server. Under `clock`; null leaves the viewer's
  // own default.
  void start(const std::string &camera) {
    start(camera, {{"BOARD_FRAMES", "1000000000"}, {"BOARD_HDMI", "window"}, {"BOARD_VMEM", "window"}});
  }
  void start(const std::string &camera, const testsupport::EnvList &settings,
             const char *clock = "lockstep") {
    testsupport::EnvList env = {
        {"DISPLAY", display_name_}, {"XDG_RUNTIME_DIR", ""}, {"BOARD_CAMERA", camera}};
    if (clock) env.push_back({"BOARD_CLOCK", clock});
    env.insert(env.end(), settings.begin(), settings.end());
    program_ = testsupport::start_program("emptycam", env, dir_ + "/stdout", dir_ + "/stderr");
  }

  // The window titled `title` once it shows `expected` (the last one seen otherwise).
  PlacedWindow wait_for_window(const std::string &title, const cv::Mat &expected, cv::Mat &seen) {
    return wait_for(title, seen, [&](const PlacedWindow &, const cv::Mat &pixels) {
      return pixels.size() == expected.size() && cv::norm(pixels, expected, cv::NORM_INF) == 0;
    });
  }

  // The window whose title begins with `title` once `done`(window, its pixels) holds
  // (the last one seen otherwise); the pixels are empty while they cannot be read.
  template <typename Done>
  PlacedWindow wait_for(const std::string &title, cv::Mat &seen, Done done) {
    PlacedWindow w;
    for (const double end = now() + kPatienceSeconds; now() < end; pause_briefly()) {
      if (waitpid(program_, nullptr, WNOHANG) == program_) {
        program_ = 0;
        const std::vector<unsigned char> err = testsupport::read_file(dir_ + "/stderr");
        ADD_FAILURE() << "the program ended before showing \"" << title
                      << "\": " << std::string(err.begin(), err.end());
        return {};
      }
      w = display_->find(title, true);
      if (!w.id) continue;
      seen = display_->pixels(w);
      if (done(w, seen)) break;
    }
    return w;
  }

  // The program's exit status and its stderr, once it has ended by itself.
  std::pair<int, std::string> wait_for_exit() {
    int status = -1;
    for (const double end = now() + kPatienceSeconds; now() < end; pause_briefly())
      if (waitpid(program_, &status, WNOHANG) == program_) {
        program_ = 0;
        const std::vector<unsigned char> err = testsupport::read_file(dir_ + "/stderr");
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                std::string(err.begin(), err.end())};
      }
    return {-1, "still running"};
  }

  // What a user does to a window: a key through the X server's input, or the close
  // button, which asks the window to close itself.
  // The tool sends a key's press and then its release; a key that closes the viewer
  // (q, Esc) may take the window away between the two, and the tool then fails on the
  // release. Such a key has been taken: what it did, the tests see in the program's end.
  // A window still there is sent the key again.
  void key(const PlacedWindow &w, const char *name) {
    const std::string command = "DISPLAY=" + display_name_ + " xdotool key --window " + std::to_string(w.id) +
                                " " + name + " 2>/dev/null";
    if (system(command.c_str()) == 0) return;
    const PlacedWindow again = display_->find(w.title.substr(0, w.title.find(" - ")), true);
    if (again.id) xdotool("key --window " + std::to_string(again.id) + " " + name);
  }
  void xdotool(const std::string &arguments) {
    const std::string command = "DISPLAY=" + display_name_ + " xdotool " + arguments + " 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }

  std::string dir_, display_name_;
  std::unique_ptr<XDisplay> display_;
  pid_t xvfb_ = 0, program_ = 0;
};

// emptycam leaves the video memory as the shell cleared it.
const cv::Mat kClearedVideoMemory(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));

// A picture scaled as the viewer shows it in a smaller window; the toolkit's smoothing
// differs from the library's by a level or two, far inside this bound.
bool shows_scaled(const cv::Mat &seen, const cv::Mat &picture) {
  if (seen.empty()) return false;
  cv::Mat scaled;
  cv::resize(picture, scaled, seen.size(), 0, 0, cv::INTER_AREA);
  return cv::PSNR(seen, scaled) >= 30;
}

// The camera frame a paused title names: "... (paused at camera frame N; ...)"; -1 when
// the clock runs.
long paused_frame(const std::string &title) {
  const std::string mark = "(paused at camera frame ";
  const size_t at = title.find(mark);
  return at == std::string::npos ? -1 : strtol(title.c_str() + at + mark.size(), nullptr, 10);
}

TEST_F(WindowViewer, BothWindowsSideBySideShowTheDisplayedPictureAndQSwitchesTheBoardOff) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);

  start(camera);
  cv::Mat shown, plane;
  const PlacedWindow hdmi = wait_for_window("emptycam: HDMI picture", expected, shown);
  const PlacedWindow vmem = wait_for_window("emptycam: video memory window", kClearedVideoMemory, plane);
  ASSERT_TRUE(hdmi.id && vmem.id);
  ASSERT_EQ(shown.size(), expected.size());
  cv::Mat differs;
  cv::compare(shown.reshape(1), expected.reshape(1), differs, cv::CMP_NE);
  EXPECT_EQ(cv::countNonZero(differs), 0) << "of " << expected.total() * 3 << " bytes";
  ASSERT_EQ(plane.size(), kClearedVideoMemory.size());
  EXPECT_EQ(cv::norm(plane, kClearedVideoMemory, cv::NORM_INF), 0);
  EXPECT_EQ(hdmi.place, cv::Rect(0, 0, 1280, 1024));
  EXPECT_EQ((hdmi.place & vmem.place).area(), 0) << "the video memory window lies on the HDMI picture";
  EXPECT_EQ(vmem.place.y, hdmi.place.y) << "not side by side";

  key(hdmi, "q");
  const auto [status, err] = wait_for_exit();
  EXPECT_EQ(status, 0) << err;
  // The power-off line and nothing else: no library's own lines.
  EXPECT_EQ(err.rfind("board: power off: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("HDMI: window ("), std::string::npos) << err;
}

// With no window manager a window may also be destroyed by another client; the toolkit
// does not notice, but the board does, and says nothing but its power-off line.
TEST_F(WindowViewer, EscOrClosingEitherWindowSwitchesTheBoardOff) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  enum How { esc, close_button, destroyed };
  const struct {
    const char *name;
    bool hdmi_window;
    How how;
  } rows[] = {
      {"Esc in the HDMI picture", true, esc},
      {"Esc in the video memory window", false, esc},
      {"closing the HDMI picture", true, close_button},
      {"closing the video memory window", false, close_button},
      {"the HDMI picture destroyed", true, destroyed},
      {"the video memory window destroyed", false, destroyed},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    start(camera);
    cv::Mat seen;
    const PlacedWindow hdmi = wait_for_window("emptycam: HDMI picture", expected, seen);
    const PlacedWindow vmem = wait_for_window("emptycam: video memory window", kClearedVideoMemory, seen);
    ASSERT_TRUE(hdmi.id && vmem.id);
    const PlacedWindow &target = row.hdmi_window ? hdmi : vmem;
    if (row.how == close_button)
      display_->ask_to_close(target);
    else if (row.how == destroyed)
      xdotool("windowclose " + std::to_string(target.id));
    else
      key(target, "Escape");
    const auto [status, err] = wait_for_exit();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.rfind("board: power off: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// Keys outside the list do nothing, also those whose low byte is a listed key's (Left's
// is 'Q'): the run goes on, and the space pressed after them still pauses it.
TEST_F(WindowViewer, KeysOutsideTheListDoNothing) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  start(camera, {{"BOARD_FRAMES", "1000000000"}, {"BOARD_HDMI", "window"}});
  const std::string title = "emptycam: HDMI picture";
  cv::Mat seen;
  PlacedWindow w = wait_for_window(title, expected, seen);
  ASSERT_TRUE(w.id);
  for (const char *name : {"Left", "Right", "Up", "Down", "Home", "F1", "Multi_key", "a"}) key(w, name);
  key(w, "space");
  // Events are handled in order: once paused, every key before space has been.
  w = wait_for(title, seen,
               [](const PlacedWindow &w, const cv::Mat &) { return paused_frame(w.title) >= 0; });
  EXPECT_GE(paused_frame(w.title), 0) << "the run ended or never paused: " << w.title;
  ASSERT_GT(program_, 0) << "a key outside the list ended the run";
  EXPECT_EQ(cv::norm(display_->pixels(w), expected, cv::NORM_INF), 0) << "the picture changed";
  key(w, "q");
  const auto [status, err] = wait_for_exit();
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.rfind("board: power off: ", 0), 0u) << err;
}

// A display that goes away is a sink failing while the program runs.
TEST_F(WindowViewer, TheDisplayGoingAwayEndsTheRunAsAFailedSink) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  start(camera);
  cv::Mat seen;
  ASSERT_TRUE(wait_for_window("emptycam: HDMI picture", expected, seen).id);
  stop_xvfb();
  const auto [status, err] = wait_for_exit();
  EXPECT_EQ(status, 3) << err;
  const std::string line = "board: BOARD_HDMI=window: the connection to the display was lost\n";
  ASSERT_GE(err.size(), line.size()) << err;
  EXPECT_EQ(err.substr(err.size() - line.size()), line);
}

// Both windows open scaled down together, the aspect kept, until they fit the screen side
// by side; a window takes the size the user gives it, 1 shows the pictures at their real
// size and f fits them again.
TEST_F(WindowViewer, WindowsFitTheScreenSideBySideAndResizeAndShowOneToOne) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  for (const cv::Size screen : {cv::Size(1920, 1080), cv::Size(1366, 768)}) {
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    start_xvfb((std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24").c_str());
    start(camera);
    cv::Mat seen;
    const auto scaled = [&](const PlacedWindow &, const cv::Mat &pixels) {
      return shows_scaled(pixels, expected);
    };
    const PlacedWindow hdmi = wait_for("emptycam: HDMI picture", seen, scaled);
    ASSERT_TRUE(shows_scaled(seen, expected)) << "the picture is not shown scaled";
    const PlacedWindow vmem = wait_for("emptycam: video memory window", seen,
                                       [](const PlacedWindow &, const cv::Mat &) { return true; });
    ASSERT_TRUE(vmem.id);
    const cv::Rect on_screen(cv::Point(0, 0), screen);
    EXPECT_EQ(hdmi.place & on_screen, hdmi.place);
    EXPECT_EQ(vmem.place & on_screen, vmem.place);
    EXPECT_EQ(hdmi.place.tl(), cv::Point(0, 0));
    EXPECT_EQ(vmem.place.y, 0) << "not side by side";
    EXPECT_GT(vmem.place.x, hdmi.place.br().x - 1) << "the video memory window lies on the HDMI picture";
    // The aspect to within a line, and no smaller than the screen makes it.
    EXPECT_LE(std::abs(hdmi.place.width * 1024 - hdmi.place.height * 1280), 1280) << hdmi.place;
    EXPECT_LE(std::abs(vmem.place.width * 720 - vmem.place.height * 1280), 1280) << vmem.place;
    EXPECT_EQ(vmem.place.width, hdmi.place.width);
    EXPECT_TRUE(vmem.place.br().x >= screen.width - 16 || hdmi.place.height >= screen.height - 2)
        << hdmi.place << " " << vmem.place;

    const std::string resize = "DISPLAY=" + display_name_ + " xdotool windowsize " + std::to_string(hdmi.id) +
                               " 500 400 2>/dev/null";
    ASSERT_EQ(system(resize.c_str()), 0);
    const PlacedWindow resized =
        wait_for("emptycam: HDMI picture", seen, [&](const PlacedWindow &w, const cv::Mat &p) {
          return w.place.size() == cv::Size(500, 400) && shows_scaled(p, expected);
        });
    EXPECT_EQ(resized.place.size(), cv::Size(500, 400));
    EXPECT_TRUE(shows_scaled(seen, expected)) << "the resized window does not show the picture";

    // At its real size the picture may run past a small screen: what is on it is compared.
    key(hdmi, "1");
    cv::Mat part;
    const PlacedWindow real =
        wait_for("emptycam: HDMI picture", seen, [&](const PlacedWindow &w, const cv::Mat &) {
          if (w.place.size() != expected.size()) return false;
          PlacedWindow visible = w;
          visible.place &= on_screen;
          part = display_->pixels(visible);
          return !part.empty() &&
                 cv::norm(part, expected(cv::Rect(cv::Point(0, 0), part.size())), cv::NORM_INF) == 0;
        });
    EXPECT_EQ(real.place.size(), expected.size());
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(cv::norm(part, expected(cv::Rect(cv::Point(0, 0), part.size())), cv::NORM_INF), 0)
        << "not the picture pixel for pixel";

    key(hdmi, "f");
    const PlacedWindow fitted =
        wait_for("emptycam: HDMI picture", seen,
                 [&](const PlacedWindow &w, const cv::Mat &) { return w.place == hdmi.place; });
    EXPECT_EQ(fitted.place, hdmi.place);

    key(hdmi, "q");
    const auto [status, err] = wait_for_exit();
    EXPECT_EQ(status, 0) << err;
  }
}

// Space stops the board's clock: no frame starts, the window keeps its picture, the title
// names the camera frame; '.' moves it on by exactly one camera frame; space again runs.
TEST_F(WindowViewer, SpacePausesTheClockAndDotStepsOneCameraFrame) {
  start("synthetic", {{"BOARD_FRAMES", "1000000000"}, {"BOARD_HDMI", "window"}});
  const std::string title = "emptycam: HDMI picture";
  cv::Mat seen;
  PlacedWindow w =
      wait_for(title, seen, [](const PlacedWindow &, const cv::Mat &p) { return p.cols == 1280; });
  ASSERT_TRUE(w.id);
  // Paused past the first frames, whose frame stores the camera has not reached yet.
  long captured = -1;
  for (const double end = now() + kPatienceSeconds; now() < end && captured < 16;) {
    if (captured >= 0) {
      key(w, "space");
      w = wait_for(title, seen,
                   [](const PlacedWindow &w, const cv::Mat &) { return paused_frame(w.title) < 0; });
    }
    key(w, "space");
    w = wait_for(title, seen,
                 [](const PlacedWindow &w, const cv::Mat &) { return paused_frame(w.title) >= 0; });
    captured = paused_frame(w.title);
    ASSERT_GE(captured, 0) << w.title;
  }
  ASSERT_GE(captured, 16) << w.title;
  EXPECT_NE(w.title.find("space resumes, . steps"), std::string::npos) << w.title;

  // The picture settles on one camera frame a few behind the newest and stays there.
  long shown = -1;
  w = wait_for(title, seen, [&](const PlacedWindow &, const cv::Mat &p) {
    for (long k = std::max(0L, captured - 12); k < captured && shown < 0; k++)
      if (p.size() == cv::Size(1280, 1024) && cv::norm(p, synthetic_picture(k), cv::NORM_INF) == 0) shown = k;
    return shown >= 0;
  });
  ASSERT_GE(shown, 0) << "the paused window shows none of the last camera frames";
  const cv::Mat held = seen.clone();
  for (int i = 0; i < 10; i++) pause_briefly();
  w = display_->find(title, true);
  EXPECT_EQ(paused_frame(w.title), captured) << "a frame started while paused";
  EXPECT_EQ(cv::norm(display_->pixels(w), held, cv::NORM_INF), 0) << "the picture changed while paused";

  key(w, "period");
  const cv::Mat next = synthetic_picture(shown + 1);
  w = wait_for(title, seen, [&](const PlacedWindow &w, const cv::Mat &p) {
    return paused_frame(w.title) == captured + 1 && p.size() == next.size() &&
           cv::norm(p, next, cv::NORM_INF) == 0;
  });
  EXPECT_EQ(paused_frame(w.title), captured + 1) << w.title;
  ASSERT_EQ(seen.size(), next.size());
  EXPECT_EQ(cv::norm(seen, next, cv::NORM_INF), 0) << "a step shows the next camera frame";

  key(w, "space");
  w = wait_for(title, seen, [&](const PlacedWindow &w, const cv::Mat &p) {
    return paused_frame(w.title) < 0 && p.size() == next.size() && cv::norm(p, next, cv::NORM_INF) != 0;
  });
  EXPECT_EQ(paused_frame(w.title), -1) << "still paused: " << w.title;
  key(w, "q");
  const auto [status, err] = wait_for_exit();
  EXPECT_EQ(status, 0) << err;
}

// What a title says of the run: "... frame F of L (R fps) - camera frame N ..." while
// it runs, "... frame F of L (R fps) (ended at camera frame N; q closes)" at the end.
struct TitleFrames {
  long clip = -1, length = -1, camera = -1;
  bool ended = false;
};
TitleFrames title_frames(const std::string &title) {
  TitleFrames t;
  std::smatch m;
  if (std::regex_search(title, m, std::regex(" frame ([0-9]+) of ([0-9]+) \\([0-9.]+ fps\\)"))) {
    t.clip = std::stol(m[1]);
    t.length = std::stol(m[2]);
  }
  if (std::regex_search(title, m, std::regex("(- |ended at )camera frame ([0-9]+)")))
    t.camera = std::stol(m[2]);
  t.ended = title.find("(ended at camera frame ") != std::string::npos;
  return t;
}

// A clip in a window plays as in a player: in realtime unless a clock is given, so the
// camera sees it at its own pace (a 20 fps clip gives each frame to three camera frames),
// the title naming the clip, its frame, the camera frame and the rate; at its end the
// last picture stays until the viewer is closed, in either clock, unless a frame count
// says when to end. Lockstep keeps every clip frame once.
TEST_F(WindowViewer, AClipPlaysAtItsOwnPaceAndItsLastPictureStaysUntilTheViewerIsClosed) {
  constexpr int kClipFrames = 100, kFps = 20, kPerClipFrame = 60 / kFps;
  const std::string clip = dir_ + "/clip.avi";
  testsupport::write_clip(clip, "MJPG", {64, 48}, kClipFrames, kFps, [](int k, cv::Mat &bgr) {
    bgr.setTo(cv::Scalar(2 * k, 255 - 2 * k, (7 * k) % 256));
  });
  const std::vector<std::vector<unsigned char>> camera = testsupport::camera_frames(clip, kClipFrames);
  const std::string title = "emptycam: HDMI picture - clip.avi frame ";
  const struct {
    const char *clock;  // null: the viewer's default
    const char *frames, *at_end;
    long ended_at;  // the camera frame the run holds at; 0: it ends by itself
  } rows[] = {
      {nullptr, nullptr, nullptr, kClipFrames * kPerClipFrame},
      {"lockstep", nullptr, nullptr, kClipFrames},
      {"lockstep", "100", nullptr, 0},
      {"realtime", "30", nullptr, 0},
      {"lockstep", nullptr, "exit", 0},
      {"lockstep", "30", "hold", 30},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.clock ? row.clock : "default clock") +
                 (row.frames ? " with a frame count" : "") +
                 (row.at_end ? std::string(", at the end ") + row.at_end : ""));
    testsupport::EnvList settings = {{"BOARD_HDMI", "window"}};
    if (row.frames) settings.push_back({"BOARD_FRAMES", row.frames});
    if (row.at_end) settings.push_back({"BOARD_AT_END", row.at_end});
    start(clip, settings, row.clock);
    if (!row.ended_at) {
      const auto [status, err] = wait_for_exit();
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(err.rfind("board: power off: ", 0), 0u) << err;
      continue;
    }
    // The last picture: of the clip's last frame, or in lockstep of the frame count's.
    const long held_clip_frames = row.clock ? row.ended_at : kClipFrames;
    cv::Mat last(board::kPictureHeight, board::kPictureWidth, CV_8UC3);
    board::yuyv_to_bgr(camera[held_clip_frames - 1].data(), board::kPictureLineBytes, last);
    cv::Mat seen;
    if (!row.clock) {
      // Read from one title, the clip frame follows the camera frame at the clip's pace
      // (the two counts are read one after the other: the clip's may be one frame on).
      const PlacedWindow w = wait_for(title, seen, [](const PlacedWindow &w, const cv::Mat &) {
        const TitleFrames t = title_frames(w.title);
        return t.ended || t.camera >= 30;
      });
      const TitleFrames t = title_frames(w.title);
      ASSERT_FALSE(t.ended) << "the clip ended before its title was read: " << w.title;
      EXPECT_EQ(t.length, kClipFrames) << w.title;
      EXPECT_GE(t.clip, (t.camera - 1) / kPerClipFrame + 1) << w.title;
      EXPECT_LE(t.clip, t.camera / kPerClipFrame + 1) << w.title;
      EXPECT_NE(w.title.find(" frames/s"), std::string::npos) << "no rate: " << w.title;
    }
    PlacedWindow w = wait_for(title, seen, [&](const PlacedWindow &w, const cv::Mat &p) {
      return title_frames(w.title).ended && p.size() == last.size() && cv::norm(p, last, cv::NORM_INF) == 0;
    });
    TitleFrames t = title_frames(w.title);
    ASSERT_TRUE(t.ended) << w.title;
    EXPECT_EQ(t.camera, row.ended_at) << w.title;
    EXPECT_EQ(t.clip, held_clip_frames) << w.title;
    ASSERT_EQ(seen.size(), last.size());
    EXPECT_EQ(cv::norm(seen, last, cv::NORM_INF), 0) << "not the clip's last picture";
    // It stays: still there, still the last picture.
    for (int i = 0; i < 10; i++) pause_briefly();
    ASSERT_GT(program_, 0);
    EXPECT_NE(waitpid(program_, nullptr, WNOHANG), program_) << "the run ended by itself";
    w = display_->find(title, true);
    EXPECT_TRUE(title_frames(w.title).ended) << w.title;
    EXPECT_EQ(cv::norm(display_->pixels(w), last, cv::NORM_INF), 0) << "the last picture changed";
    key(w, "q");
    const auto [status, err] = wait_for_exit();
    EXPECT_EQ(status, 0) << err;
    // The viewer's clock, when not given, is named once, with how to ask for lockstep.
    const std::string why =
        "board: BOARD_HDMI=window: the frame clock is realtime, so a clip plays at its own "
        "pace (BOARD_CLOCK=lockstep: every frame once, as fast as the program goes)\n";
    EXPECT_EQ(err.rfind(row.clock ? "board: power off: " : why, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), row.clock ? 1 : 2) << err;
  }
}

// A still shown in a window has no frame count of its own: it stays up past the 120 frames
// a still gives a file sink, until the viewer is closed.
TEST_F(WindowViewer, AStillInAWindowStaysUpUntilTheViewerIsClosed) {
  const std::string camera = still_picture(dir_);
  start(camera, {{"BOARD_HDMI", "window"}});
  const std::string title = "emptycam: HDMI picture";
  cv::Mat seen;
  PlacedWindow w = wait_for(title, seen, [](const PlacedWindow &, const cv::Mat &) { return true; });
  ASSERT_TRUE(w.id);
  // Looked at through the pause, which names the frames so far.
  long captured = -1;
  for (const double end = now() + kPatienceSeconds; now() < end && captured <= 120;) {
    key(w, "space");
    w = wait_for(title, seen,
                 [](const PlacedWindow &w, const cv::Mat &) { return paused_frame(w.title) >= 0; });
    captured = paused_frame(w.title);
    ASSERT_GE(captured, 0) << "the program ended or never paused: " << w.title;
    // Running again before the next press: the toolkit keeps only the last key that
    // comes within one of the viewer's polls, so two presses close together are one.
    key(w, "space");
    w = wait_for(title, seen, [](const PlacedWindow &w, const cv::Mat &) { return paused_frame(w.title) < 0; });
    ASSERT_LT(paused_frame(w.title), 0) << "the program ended or never ran again: " << w.title;
    for (int i = 0; i < 4; i++) pause_briefly();
  }
  EXPECT_GT(captured, 120);
  key(w, "q");
  const auto [status, err] = wait_for_exit();
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.rfind("board: power off: ", 0), 0u) << err;
}

}  // namespace

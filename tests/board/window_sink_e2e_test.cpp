// The window sink as a user meets it, under a virtual X server: both windows side by
// side and titled, the displayed picture pixel for pixel as the X server holds it, and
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

#include <memory>
#include <string>
#include <vector>

#include "../support/program_run.h"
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

using testsupport::kYuvFrameBytes;
using testsupport::run_program;

const char kXvfb[] = "/usr/bin/Xvfb";
// Long enough for every wait below on a loaded machine; a run never gets near it.
constexpr int kPatienceSeconds = 120;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

void pause_briefly() {
  const timespec t{0, 50 * 1000 * 1000};
  nanosleep(&t, nullptr);
}

// A virtual X server of its own for each test, and a connection to it.
class WindowViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << kXvfb << " is not installed (scripts/setup installs it)";
    dir_ = testsupport::make_temp_dir("window-sink");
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
      execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "2600x1100x24", "-nolisten", "tcp",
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
  // XDG_RUNTIME_DIR, as under a bare X server.
  void start(const std::string &camera) {
    program_ = testsupport::start_program("emptycam",
                                          {{"DISPLAY", display_name_},
                                           {"XDG_RUNTIME_DIR", ""},
                                           {"BOARD_CAMERA", camera},
                                           {"BOARD_FRAMES", "1000000000"},
                                           {"BOARD_HDMI", "window"},
                                           {"BOARD_VMEM", "window"}},
                                          dir_ + "/stdout", dir_ + "/stderr");
  }

  // The window titled `title` once it shows `expected` (the last one seen otherwise):
  // it is mapped small and grows to its picture's size.
  PlacedWindow wait_for_window(const std::string &title, const cv::Mat &expected, cv::Mat &seen) {
    PlacedWindow w;
    for (const double end = now() + kPatienceSeconds; now() < end; pause_briefly()) {
      if (waitpid(program_, nullptr, WNOHANG) == program_) {
        program_ = 0;
        const std::vector<unsigned char> err = testsupport::read_file(dir_ + "/stderr");
        ADD_FAILURE() << "the program ended before showing \"" << title
                      << "\": " << std::string(err.begin(), err.end());
        return {};
      }
      w = display_->find(title);
      if (!w.id) continue;
      seen = display_->pixels(w);
      if (seen.size() == expected.size() && cv::norm(seen, expected, cv::NORM_INF) == 0) break;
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
  void key(const PlacedWindow &w, const char *name) {
    const std::string command = "DISPLAY=" + display_name_ + " xdotool key --window " + std::to_string(w.id) +
                                " " + name + " 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }

  std::string dir_, display_name_;
  std::unique_ptr<XDisplay> display_;
  pid_t xvfb_ = 0, program_ = 0;
};

// A still picture for the camera: the synthetic scene's first frame.
std::string still_picture(const std::string &dir) {
  std::vector<unsigned char> yuyv(kYuvFrameBytes);
  board::render_synthetic_yuyv(0, yuyv.data(), board::kPictureLineBytes);
  cv::Mat bgr(board::kPictureHeight, board::kPictureWidth, CV_8UC3);
  board::yuyv_to_bgr(yuyv.data(), board::kPictureLineBytes, bgr);
  const std::string path = dir + "/still.png";
  cv::imwrite(path, bgr);
  return path;
}

// The picture the display shows of `camera`, as a raw sink receives it; the lockstep
// clock makes it the same on every run.
cv::Mat displayed_picture(const std::string &dir, const std::string &camera) {
  const std::string raw = dir + "/hdmi.yuv";
  const auto r =
      run_program("emptycam", {{"BOARD_CAMERA", camera}, {"BOARD_FRAMES", "2"}, {"BOARD_HDMI", raw}});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto frames = testsupport::read_frames(raw, kYuvFrameBytes);
  cv::Mat bgr(board::kPictureHeight, board::kPictureWidth, CV_8UC3);
  board::yuyv_to_bgr(frames.back().data(), board::kPictureLineBytes, bgr);
  return bgr;
}

// emptycam leaves the video memory as the shell cleared it.
const cv::Mat kClearedVideoMemory(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));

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

TEST_F(WindowViewer, EscOrClosingEitherWindowSwitchesTheBoardOff) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  const struct {
    const char *name;
    bool hdmi_window, close;
  } rows[] = {
      {"Esc in the HDMI picture", true, false},
      {"Esc in the video memory window", false, false},
      {"closing the HDMI picture", true, true},
      {"closing the video memory window", false, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    start(camera);
    cv::Mat seen;
    const PlacedWindow hdmi = wait_for_window("emptycam: HDMI picture", expected, seen);
    const PlacedWindow vmem = wait_for_window("emptycam: video memory window", kClearedVideoMemory, seen);
    ASSERT_TRUE(hdmi.id && vmem.id);
    const PlacedWindow &target = row.hdmi_window ? hdmi : vmem;
    if (row.close)
      display_->ask_to_close(target);
    else
      key(target, "Escape");
    const auto [status, err] = wait_for_exit();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.rfind("board: power off: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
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

}  // namespace

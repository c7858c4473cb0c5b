// The results file under a program that reports (countcam: iteration n reports n): the
// rules every sink keeps, the record's frame numbers, and results_diff on real files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "file_size_limit.h"
#include "program_run.h"
#include "results_file.h"
#include "temp_dir_test.h"

namespace {

using testsupport::run_program;

std::string text_of(const std::string &path) {
  const auto bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

long lines_in(const std::string &path) {
  try {
    const std::string t = text_of(path);
    return static_cast<long>(std::count(t.begin(), t.end(), '\n'));
  } catch (const std::runtime_error &) {
    return 0;
  }
}

// Lockstep: iteration n processes camera frame n - 2, the first a store the camera has not
// reached yet. One record per camera frame: record i is camera frame i's, iteration i + 2.
void expect_every_iteration(const std::vector<results::Frame> &frames) {
  for (size_t i = 0; i < frames.size(); i++) {
    EXPECT_EQ(frames[i].kind, "moving_pixels");
    EXPECT_EQ(frames[i].camera_frame, static_cast<long long>(i)) << "record " << i;
    EXPECT_EQ(frames[i].moving_pixels, static_cast<long long>(i + 2)) << "record " << i;
    if (i > 0) {
      EXPECT_EQ(frames[i].display_frame, frames[i - 1].display_frame + 1) << "record " << i;
    }
  }
}

class ResultsSink : public testsupport::TempDirTest {};

// Lockstep: each camera frame's record is displayed three frames later; the lead-in's
// store, which the camera had not reached, and the camera's last frame processed again
// while the board drains are no camera frames processed, and have none.
TEST_F(ResultsSink, RecordsEachCameraFrameProcessedOnceWithItsFramesAndTime) {
  const std::string jsonl = dir_ + "/found.jsonl", csv = dir_ + "/found.csv";
  for (const std::string &path : {jsonl, csv}) {
    const auto r = run_program("countcam", {{"BOARD_FRAMES", "4"}, {"BOARD_RESULTS", path}}, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("; results: " + path + " (4 records)\n"), std::string::npos) << r.err;
  }
  const auto frames = results::read_results(jsonl);
  ASSERT_EQ(frames.size(), 4u);
  expect_every_iteration(frames);
  for (size_t i = 0; i < frames.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(frames[i].clip_frame, static_cast<long long>(i));
    EXPECT_NEAR(frames[i].time, i / 60.0, 5e-7);
    EXPECT_EQ(frames[i].display_frame, static_cast<long long>(i) + 3);
    EXPECT_EQ(frames[i].program, "countcam");
  }

  // Both forms hold the same; a change is summed up with the first difference, a missing
  // file is an error.
  auto r = run_program("results_diff", {}, 60, {jsonl, csv});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "same findings in all 4 frames\n");
  const std::string text = text_of(csv);
  const auto changed = [&](const std::vector<std::pair<std::string, std::string>> &edits) {
    std::string t = text;
    for (const auto &[from, to] : edits) {
      const size_t at = t.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) t.replace(at, from.size(), to);
    }
    std::ofstream(dir_ + "/changed.csv") << t;
    return dir_ + "/changed.csv";
  };
  const struct {
    std::vector<std::pair<std::string, std::string>> edits;
    const char *out;
  } cases[] = {
      {{{"moving_pixels,,,,,3\n", "moving_pixels,,,,,7\n"}},
       "4 frames compared, 1 differs\n"
       "first difference: camera frame 1, display frame 4 (line 2 of A, 3 of B): 3 moving pixels in A, 7 in "
       "B\n"},
      {{{"moving_pixels,,,,,4\n", "moving_pixels,,,,,7\n"},
        {"moving_pixels,,,,,5\n", "moving_pixels,,,,,6\n"}},
       "4 frames compared, 2 differ\n"
       "first difference: camera frame 2, display frame 5 (line 3 of A, 4 of B): 4 moving pixels in A, 7 in "
       "B\n"},
      {{{"3,3,0.05,6,countcam,moving_pixels,,,,,5\n", ""}},
       "3 frames compared, 0 differ, 1 only in A\nfirst difference: camera frame 3 only in A (display frame "
       "6, "
       "line 4)\n"},
      {{{"countcam", "movecam"}, {"countcam", "movecam"}, {"countcam", "movecam"}, {"countcam", "movecam"}},
       "A holds countcam's results, B movecam's\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.out);
    r = run_program("results_diff", {}, 60, {jsonl, changed(c.edits)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
  r = run_program("results_diff", {}, 60, {jsonl, dir_ + "/none.jsonl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "results_diff: error: " + dir_ + "/none.jsonl: cannot read: No such file or directory\n");
}

// Realtime repeats a displayed frame while the program is slow and drops camera frames:
// a record still comes once, at the first display of its frame, in order. The camera
// films a 10 fps clip at 60 Hz, each clip frame in six camera frames: a record names the
// clip frame it saw, at the camera's time.
TEST_F(ResultsSink, InRealtimeEachRecordComesOnceWithTheClipFrameTheCameraSaw) {
  const std::string path = dir_ + "/found.jsonl";
  const auto r = run_program("countcam",
                             {{"BOARD_CAMERA", std::string(SAMPLE_DATA_DIR) + "/vtest.avi"},
                              {"BOARD_CLOCK", "realtime"},
                              {"BOARD_FRAMES", "30"},
                              {"BOARD_RESULTS", path}},
                             120);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = results::read_results(path);
  ASSERT_FALSE(frames.empty());
  for (size_t i = 0; i < frames.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(frames[i].clip_frame, frames[i].camera_frame / 6);
    EXPECT_NEAR(frames[i].time, frames[i].camera_frame / 60.0, 5e-7);
    if (i == 0) continue;
    // A sink that falls behind in realtime drops records for itself, as the others do
    // frames: the iterations that remain come in order.
    EXPECT_GT(frames[i].moving_pixels, frames[i - 1].moving_pixels);
    EXPECT_GT(frames[i].display_frame, frames[i - 1].display_frame);
    EXPECT_GT(frames[i].camera_frame, frames[i - 1].camera_frame);
  }
}

TEST_F(ResultsSink, AWriteErrorIsOneLineAndStatus3) {
  // A device that is always full, through a link named like a results file.
  const std::string full = dir_ + "/full.jsonl";
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  const auto f = run_program("countcam", {{"BOARD_FRAMES", "4"}, {"BOARD_RESULTS", full}}, 120);
  EXPECT_EQ(f.status, 3) << f.err;
  const std::string line = "board: BOARD_RESULTS=" + full + ": write failed: No space left on device\n";
  EXPECT_EQ(f.err.rfind(line, 0), 0u) << f.err;
  EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 2)
      << "the failure and the power-off line: " << f.err;
}

// A program renamed with a line end or a byte that is not UTF-8 in its name: both forms
// stay valid text that results_diff reads, and hold the same.
TEST_F(ResultsSink, ARenamedProgramsOddNameKeepsBothFormsReadable) {
  const struct {
    const char *name, *read;
  } names[] = {{"count\ncam", "count\ncam"},
               {"count\xFF"
                "cam",
                "count\xEF\xBF\xBD"
                "cam"}};
  for (const auto &n : names) {
    SCOPED_TRACE(n.read);
    const std::string program = dir_ + "/" + n.name;
    ASSERT_EQ(symlink(testsupport::program_path("countcam").c_str(), program.c_str()), 0);
    const std::string jsonl = dir_ + "/odd.jsonl", csv = dir_ + "/odd.csv";
    for (const std::string &path : {jsonl, csv}) {
      const auto r = run_program(program, {{"BOARD_FRAMES", "4"}, {"BOARD_RESULTS", path}}, 120);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const auto r = run_program("results_diff", {}, 60, {jsonl, csv});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto frames = results::read_results(jsonl);
    ASSERT_FALSE(frames.empty());
    for (const auto &f : frames) EXPECT_EQ(f.program, n.read);
    unlink(program.c_str());
  }
}

// A disk that fills while a record is written: the record cut short is taken off, so the
// file holds the whole records the power-off line counts and reads back.
TEST_F(ResultsSink, ARecordCutShortByAFullDiskIsTakenOff) {
  for (const char *name : {"full.jsonl", "full.csv"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_ + "/" + name, err = dir_ + "/err";
    // Records of countcam are over 50 bytes: the limit falls inside the next one.
    const auto run = testsupport::run_into_file_size_limit(
        "countcam", {{"BOARD_FRAMES", "1000000"}, {"BOARD_RESULTS", path}}, path, 1000, 30, dir_ + "/out",
        err);
    ASSERT_GT(run.file_bytes, 0) << "the run never reached the limit";
    EXPECT_EQ(run.status, 3);
    const std::string text = text_of(err);
    EXPECT_EQ(
        text.rfind("board: BOARD_RESULTS=" + path + ": write failed: File too large\nboard: power off: ", 0),
        0u)
        << text;
    EXPECT_EQ(testsupport::file_size(path), run.file_bytes);
    const auto frames = results::read_results(path);
    expect_every_iteration(frames);
    EXPECT_NE(text.find("; results: " + path + " (" + std::to_string(frames.size()) + " records)\n"),
              std::string::npos)
        << text;
  }
}

// A results file on a pipe is written as the other sinks' pipes are: a reader that goes
// away ends the run with one line.
TEST_F(ResultsSink, APipeReaderThatGoesAwayIsOneLineAndStatus3) {
  const std::string path = dir_ + "/found.jsonl";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const pid_t pid = testsupport::start_program(
      "countcam", {{"BOARD_FRAMES", "1000000"}, {"BOARD_RESULTS", path}}, dir_ + "/out", dir_ + "/err");
  std::string got;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::count(got.begin(), got.end(), '\n') < 5 && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = read(reader, buf, sizeof buf);
    if (n > 0)
      got.append(buf, static_cast<size_t>(n));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(reader);
  EXPECT_EQ(testsupport::wait_for_exit(pid, 120), 3);
  EXPECT_GE(std::count(got.begin(), got.end(), '\n'), 5) << got;
  const std::string err = text_of(dir_ + "/err");
  EXPECT_EQ(err.rfind("board: the reader of BOARD_RESULTS=" + path + " went away\nboard: power off: ", 0), 0u)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// A run without an end: a signal completes the file, a kill leaves whole lines.
TEST_F(ResultsSink, ASignalCompletesTheFileAndAKillLeavesWholeLines) {
  for (const int sig : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string path = dir_ + "/run" + std::to_string(sig) + ".jsonl";
    const pid_t pid = testsupport::start_program(
        "countcam", {{"BOARD_FRAMES", "1000000"}, {"BOARD_RESULTS", path}}, dir_ + "/out", dir_ + "/err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (lines_in(path) < 20 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = text_of(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto frames = results::read_results(path);
    EXPECT_GE(frames.size(), 20u);
    expect_every_iteration(frames);
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(
        text_of(dir_ + "/err").find("results: " + path + " (" + std::to_string(frames.size()) + " records)"),
        std::string::npos);
  }
}

}  // namespace

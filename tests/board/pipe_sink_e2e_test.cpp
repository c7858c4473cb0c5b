// Sinks and cameras on named pipes, as a user wires the board to another program: a
// reader that never comes, one that stops reading and one that goes away. Nothing
// hangs, nothing dies of a signal, and each ending is one line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_clock.h"
#include "temp_dir_test.h"

namespace {

using testsupport::EnvList;

// Bounds every wait on a program; none of the runs below needs more than seconds.
constexpr int kPatienceSeconds = 120;

std::string text_of(const std::string &path) {
  const auto bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

using testsupport::now;
using testsupport::pause_briefly;

// Reads a pipe as `head -c limit` does: until `limit` bytes, or the end once its writer
// has gone, or the patience runs out. The bytes read.
size_t read_pipe(int reader, size_t limit) {
  size_t bytes = 0;
  std::vector<char> buf(1 << 20);
  for (const double end = now() + kPatienceSeconds; bytes < limit && now() < end;) {
    pollfd p{reader, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(reader, buf.data(), std::min(buf.size(), limit - bytes));
    if (n == 0) break;
    if (n > 0) bytes += static_cast<size_t>(n);
  }
  return bytes;
}

// Whether the program catches `signal` yet: before the board's switch is installed the
// signal would simply end it.
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

size_t lines_of(const std::string &text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class PipeSinks : public testsupport::TempDirTest {
 protected:
  std::string fifo(const std::string &name) {
    const std::string path = dir_ + "/" + name;
    unlink(path.c_str());
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    return path;
  }
  // A reader that does not block and that the program does not inherit.
  static int open_reader(const std::string &path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }

  pid_t start(const EnvList &env) {
    return testsupport::start_program("emptycam", env, dir_ + "/stdout", dir_ + "/stderr");
  }
  std::string err() const { return text_of(dir_ + "/stderr"); }
};

// Waiting for a reader is fine, but the switch still works meanwhile: the run ends at
// once with nothing opened. A camera on a pipe cannot be mapped, so it is refused before
// anything waits for its writer.
TEST_F(PipeSinks, ASinkWaitingForItsReaderEndsAtOnceOnTheSwitch) {
  struct Row {
    const char *variable, *name;
    int signal;
  };
  const Row rows[] = {{"BOARD_HDMI", "f.mp4", SIGINT},
                      {"BOARD_HDMI", "f.yuv", SIGTERM},
                      {"BOARD_VMEM", "f.gray", SIGINT},
                      {"BOARD_VMEM", "f.mkv", SIGTERM}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + strsignal(row.signal));
    const std::string path = fifo(row.name);
    const pid_t pid = start({{row.variable, path}});
    for (const double end = now() + kPatienceSeconds; now() < end && !catches(pid, row.signal);)
      pause_briefly();
    // Time to reach the pipe; the ending is the same if the signal comes first.
    for (int i = 0; i < 10; i++) pause_briefly();
    kill(pid, row.signal);
    EXPECT_EQ(testsupport::wait_for_exit(pid, kPatienceSeconds), 0);
    const std::string none = "none", waiting = path + " (not opened)";
    const bool hdmi = std::string(row.variable) == "BOARD_HDMI";
    EXPECT_EQ(err(), "board: power off: 0 camera frames captured, 0 displayed; HDMI: " +
                         (hdmi ? waiting : none) + "; video memory: " + (hdmi ? none : waiting) + "\n");
  }

  // A reader that comes late gets every frame.
  const std::string path = fifo("late.yuv");
  const pid_t pid = start({{"BOARD_FRAMES", "2"}, {"BOARD_HDMI", path}});
  for (int i = 0; i < 10; i++) pause_briefly();
  const int reader = open_reader(path);
  ASSERT_GE(reader, 0);
  const size_t bytes = read_pipe(reader, SIZE_MAX);
  close(reader);
  EXPECT_EQ(testsupport::wait_for_exit(pid, kPatienceSeconds), 0) << err();
  EXPECT_EQ(bytes, 8 * testsupport::kYuvFrameBytes) << err();

  const std::string camera = fifo("camera.yuv");
  const auto r = testsupport::run_program("emptycam", {{"BOARD_CAMERA", camera}}, kPatienceSeconds);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "board: BOARD_CAMERA=" + camera + ": not a regular file\n");
}

// A reader that stops reading leaves its sink stuck in a write; the power-off gives up
// on it after a few seconds instead of waiting for ever. The rows run side by side.
TEST_F(PipeSinks, ASinkThatCannotDrainIsAbandonedAtPowerOff) {
  struct Row {
    std::string name, clock, path = "";
    int reader = -1;
    pid_t pid = -1;
  };
  std::vector<Row> rows = {
      {"g.yuv", "lockstep"}, {"g.mp4", "lockstep"}, {"r.yuv", "realtime"}, {"r.mp4", "realtime"}};
  for (Row &row : rows) {
    row.path = fifo(row.name);
    row.reader = open_reader(row.path);
    ASSERT_GE(row.reader, 0);
    row.pid = testsupport::start_program(
        "emptycam", {{"BOARD_CLOCK", row.clock}, {"BOARD_FRAMES", "1000000"}, {"BOARD_HDMI", row.path}},
        dir_ + "/stdout-" + row.name, dir_ + "/stderr-" + row.name);
  }
  // A pipe within two pages of full takes no more of the sink's writes: frames and
  // fragments are many pages each. (Pages partly filled keep a full pipe's count below
  // its size.)
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    const int nearly_full = fcntl(row.reader, F_GETPIPE_SZ) - 2 * 4096;
    int queued = 0;
    for (const double end = now() + kPatienceSeconds; now() < end && queued < nearly_full; pause_briefly())
      ioctl(row.reader, FIONREAD, &queued);
    ASSERT_GE(queued, nearly_full);
  }
  for (Row &row : rows) kill(row.pid, SIGINT);
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(testsupport::wait_for_exit(row.pid, kPatienceSeconds), 3);
    const std::string text = text_of(dir_ + "/stderr-" + row.name);
    EXPECT_EQ(
        text.rfind(
            "board: BOARD_HDMI=" + row.path + ": nothing written for 5 s; abandoned\nboard: power off: ", 0),
        0u)
        << text;
    EXPECT_EQ(lines_of(text), 2u) << text;
    close(row.reader);
  }
}

// A reader that has what it wanted and exits: one line, status 3, not the pipe's
// signal; every kind of sink that a pipe can be, in either clock.
TEST_F(PipeSinks, AReaderThatGoesAwayEndsTheRunWithOneLine) {
  const std::pair<const char *, const char *> sinks[] = {{"BOARD_HDMI", "h.yuv"},
                                                         {"BOARD_VMEM", "h.gray"},
                                                         {"BOARD_HDMI", "h.mp4"},
                                                         {"BOARD_HDMI", "h.mkv"},
                                                         {"BOARD_VMEM", "h.avi"}};
  for (const char *clock : {"lockstep", "realtime"}) {
    for (const auto &[variable, name] : sinks) {
      SCOPED_TRACE(std::string(name) + " " + clock);
      const std::string path = fifo(name);
      const int reader = open_reader(path);
      ASSERT_GE(reader, 0);
      const pid_t pid = start({{"BOARD_CLOCK", clock}, {"BOARD_FRAMES", "1000000"}, {variable, path}});
      const size_t bytes = read_pipe(reader, 200000);
      close(reader);
      EXPECT_EQ(bytes, 200000u);
      EXPECT_EQ(testsupport::wait_for_exit(pid, kPatienceSeconds), 3);
      const std::string text = err();
      EXPECT_EQ(text.rfind(std::string("board: the reader of ") + variable + "=" + path +
                               " went away\nboard: power off: ",
                           0),
                0u)
          << text;
      EXPECT_EQ(lines_of(text), 2u) << text;
    }
  }
}

}  // namespace

// The board model under a real program (the shell's empty fixture, emptycam) and under
// the launcher: what reaches the sinks, the power-off, both frame clocks, signals.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/videoio.hpp>

#include <opencv2/imgproc.hpp>

#include "camera_frames.h"
#include "program_run.h"
#include "board_registers.h"
#include "synthetic_scene.h"
#include "temp_dir_test.h"

namespace {

using testsupport::kGrayFrameBytes;
using testsupport::kYuvFrameBytes;
using testsupport::run_program;
using testsupport::video_frames;
using Frame = std::vector<unsigned char>;

constexpr int kFrames = testsupport::sanitized_build() ? 3 : 8;
// The ring keeps the write channel six stores ahead of the read channel.
constexpr int kDelay = 6;

Frame synthetic(long k) {
  Frame f(kYuvFrameBytes);
  board::render_synthetic_yuyv(k, f.data(), board::kPictureLineBytes);
  return f;
}

std::string power_off_line(int captured, int displayed, const std::string &hdmi, const std::string &vmem) {
  return "board: power off: " + std::to_string(captured) + " camera frames captured, " +
         std::to_string(displayed) + " displayed; HDMI: " + hdmi + "; video memory: " + vmem + "\n";
}

int files_in(const std::string &dir) {
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

class BoardEndToEnd : public testsupport::TempDirTest {};

TEST_F(BoardEndToEnd, LockstepShowsEveryCameraFrameTheSameWayOnEveryRun) {
  std::vector<std::vector<Frame>> runs;
  for (int run = 0; run < 2; run++) {
    const std::string hdmi = dir_ + "/run" + std::to_string(run) + ".yuv";
    const auto r =
        run_program("emptycam", {{"BOARD_FRAMES", std::to_string(kFrames)}, {"BOARD_HDMI", hdmi}}, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, power_off_line(kFrames, kFrames + kDelay,
                                    hdmi + " (" + std::to_string(kFrames + kDelay) + " frames)", "none"));
    // The model writes nothing on the program's console.
    EXPECT_EQ(r.out.find("board"), std::string::npos);
    runs.push_back(testsupport::read_frames(hdmi, kYuvFrameBytes));
  }
  EXPECT_TRUE(runs[0] == runs[1]);
  const std::vector<Frame> &shown = runs[0];
  ASSERT_EQ(shown.size(), static_cast<size_t>(kFrames + kDelay));
  for (int i = 0; i < kDelay; i++)
    EXPECT_TRUE(shown[i] == Frame(kYuvFrameBytes, 0)) << "never-written store " << i;
  for (int k = 0; k < kFrames; k++) EXPECT_TRUE(shown[kDelay + k] == synthetic(k)) << "camera frame " << k;
}

TEST_F(BoardEndToEnd, EverySinkKindGetsEveryDisplayedFrame) {
  const int displayed = kFrames + kDelay;
  const std::string mkv = dir_ + "/hdmi.mkv", avi = dir_ + "/vmem.avi", png = dir_ + "/hdmi/",
                    gray = dir_ + "/vmem.gray";
  auto r = run_program(
      "emptycam", {{"BOARD_FRAMES", std::to_string(kFrames)}, {"BOARD_HDMI", mkv}, {"BOARD_VMEM", avi}}, 300);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(video_frames(mkv, {1280, 1024}), displayed);
  EXPECT_EQ(video_frames(avi, {1280, 720}), displayed);

  r = run_program("emptycam",
                  {{"BOARD_FRAMES", std::to_string(kFrames)}, {"BOARD_HDMI", png}, {"BOARD_VMEM", gray}},
                  300);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_in(png), displayed);
  const auto planes = testsupport::read_frames(gray, kGrayFrameBytes);
  ASSERT_EQ(planes.size(), static_cast<size_t>(displayed));
  // The shell clears the video memory and this program never draws there: the summary
  // says so, for a recording that is all black.
  for (const Frame &p : planes) EXPECT_TRUE(p == Frame(kGrayFrameBytes, 0));
  EXPECT_EQ(r.err, power_off_line(
                       kFrames, displayed, png + " (" + std::to_string(displayed) + " frames)",
                       gray + " (" + std::to_string(displayed) + " frames), nothing was ever drawn in it"));
}

TEST_F(BoardEndToEnd, AVideoFileIsDeliveredFrameByFrame) {
  const auto r = run_program(
      "emptycam", {{"BOARD_CAMERA", std::string(SAMPLE_DATA_DIR) + "/vtest.avi"}, {"BOARD_FRAMES", "5"}},
      300);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, power_off_line(5, 5 + kDelay, "none", "none"));
}

// A clip with a damaged stretch in the middle: one warning line about it, the camera goes
// on past the damage to the clip's last frame, and the summary counts the frames skipped:
// those the decoder refuses (H.264 here, and MPEG-4 beside the frames it mends) and those
// the file lists but the demuxer passes over (two AVI chunk headers wiped here).
TEST_F(BoardEndToEnd, ADamagedClipPlaysPastItsDamageWithOneWarning) {
  // Flipped bytes over a fiftieth of the file, from its middle on.
  const auto flip_middle = [](std::vector<unsigned char> &bytes) {
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + bytes.size() / 50; i++) bytes[i] ^= 0xFF;
  };
  // The headers of frames 30 and 31 in an AVI file's list of chunks.
  const auto wipe_chunk_headers = [](std::vector<unsigned char> &bytes) {
    const std::string text(bytes.begin(), bytes.end());
    size_t at = text.find("movi");
    for (int k = 0; k <= 31; k++) {
      at = text.find("00dc", at + 1);
      if (k >= 30) std::fill_n(bytes.begin() + static_cast<long>(at), 8, 0xFF);
    }
  };
  struct Row {
    const char *name, *fourcc;
    std::function<void(std::vector<unsigned char> &)> damage;
    const char *says;  // the line after the setting; ([0-9]+) a frame or a count
  };
  const Row rows[] = {
      {"h264.mp4", "avc1", flip_middle,
       ": frame ([0-9]+) cannot be decoded \\(.*\\); going on past the damage"},
      {"mpeg4.mp4", "mp4v", flip_middle,
       ": frame ([0-9]+) is damaged \\(shown as the decoder mends it\\); going on past the damage"},
      {"mjpeg.avi", "MJPG", wipe_chunk_headers,
       ": ([0-9]+) of the 60 frames the file lists cannot be read; skipped"}};
  const int frames = 60;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string clip = dir_ + "/" + row.name, hdmi = dir_ + "/hdmi.yuv";
    testsupport::write_clip(clip, row.fourcc, {320, 256}, frames, 25, [](int k, cv::Mat &bgr) {
      bgr.setTo(cv::Scalar(40, 90, 160));
      cv::circle(bgr, {40 + 4 * k, 128}, 30, cv::Scalar(230, 230, 230), -1);
      cv::putText(bgr, std::to_string(k), {20, 60}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0, 0, 0), 3);
    });
    std::vector<unsigned char> bytes = testsupport::read_file(clip);
    row.damage(bytes);
    testsupport::write_frames(clip, {bytes});

    const auto r = run_program("emptycam", {{"BOARD_CAMERA", clip}, {"BOARD_HDMI", hdmi}}, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t summary = r.err.find('\n') + 1;
    const std::string line = r.err.substr(0, summary - 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("board: BOARD_CAMERA=" + clip + row.says))) << r.err;
    EXPECT_GT(std::stoi(m[1].str()), 0);
    EXPECT_LT(std::stoi(m[1].str()), frames - 10);
    EXPECT_EQ(r.err.find("board:", summary + 1), std::string::npos) << "one warning line only: " << r.err;
    int captured = 0, skipped = 0;
    ASSERT_EQ(sscanf(r.err.c_str() + summary,
                     "board: power off: %d camera frames captured, %d skipped as undecodable, ", &captured,
                     &skipped),
              2)
        << r.err;
    EXPECT_GT(skipped, 0);
    EXPECT_EQ(captured + skipped, frames);

    // Every frame the decoder gives, the ones after the damage too, is shown in order.
    const auto shown = testsupport::read_frames(hdmi, kYuvFrameBytes);
    const auto camera = testsupport::camera_frames(clip, frames);
    ASSERT_EQ(static_cast<int>(camera.size()), captured);
    ASSERT_EQ(shown.size(), camera.size() + kDelay);
    for (size_t k = 0; k < camera.size(); k++)
      EXPECT_TRUE(shown[kDelay + k] == camera[k]) << "camera frame " << k;
  }
}

// In realtime the camera runs at the display rate once the write channel is parked;
// frames may be dropped or repeated, never torn, and never shown out of order. The
// source waits through bring-up instead of spending frames on stores nobody processes.
TEST_F(BoardEndToEnd, RealtimeShowsWholeCameraFramesInOrderAndEndsOnTheLast) {
  const int frames = testsupport::sanitized_build() ? 20 : 90;
  const std::string hdmi = dir_ + "/realtime.yuv";
  const auto r = run_program(
      "emptycam",
      {{"BOARD_CLOCK", "realtime"}, {"BOARD_FRAMES", std::to_string(frames)}, {"BOARD_HDMI", hdmi}}, 300);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("board: power off: " + std::to_string(frames) + " camera frames captured"),
            std::string::npos)
      << r.err;
  std::map<Frame, long> known;
  known[Frame(kYuvFrameBytes, 0)] = -1;
  for (long k = 0; k < frames; k++) known[synthetic(k)] = k;
  const auto shown = testsupport::read_frames(hdmi, kYuvFrameBytes);
  ASSERT_FALSE(shown.empty());
  long last = -1;
  int steps_back = 0;
  for (size_t i = 0; i < shown.size(); i++) {
    const auto it = known.find(shown[i]);
    ASSERT_NE(it, known.end()) << "displayed frame " << i << " is no whole camera frame";
    if (it->second >= 0) {
      steps_back += it->second < last;
      last = it->second;
    }
  }
  EXPECT_EQ(steps_back, 0);
  EXPECT_EQ(last, frames - 1);
}

// In realtime a clip plays at its own pace: each of a 10 fps clip's frames is filmed by six
// camera frames of the 60 Hz clock, the last one too, so the power-off line counts six
// camera frames per clip frame on any machine; what the display shows are whole clip
// frames in order. At the camera's pace every camera frame takes the next clip frame.
// A 10 fps clip of `frames` plain grey frames at `path`, and which clip frame each camera
// frame of it is.
std::map<Frame, long> grey_clip(const std::string &path, int frames) {
  testsupport::write_clip(path, "MJPG", {64, 64}, frames, 10,
                          [](int k, cv::Mat &bgr) { bgr.setTo(cv::Scalar::all(30 + 40 * k)); });
  std::map<Frame, long> known;
  const auto camera = testsupport::camera_frames(path, frames);
  for (long k = 0; k < frames; k++) known[camera[k]] = k;
  return known;
}

TEST_F(BoardEndToEnd, RealtimeFilmsAClipAtItsOwnPaceUnlessTheCamerasIsAsked) {
  const int clip_frames = 5;
  const std::string clip = dir_ + "/ten.avi";
  std::map<Frame, long> known = grey_clip(clip, clip_frames);
  known[Frame(kYuvFrameBytes, 0)] = -1;
  const struct {
    const char *pace;
    int camera_frames;
  } rows[] = {{nullptr, 6 * clip_frames}, {"camera", clip_frames}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.pace ? row.pace : "default");
    const std::string hdmi = dir_ + "/paced.yuv";
    testsupport::EnvList env = {{"BOARD_CAMERA", clip}, {"BOARD_CLOCK", "realtime"}, {"BOARD_HDMI", hdmi}};
    if (row.pace) env.emplace_back("BOARD_PACE", row.pace);
    const auto r = run_program("emptycam", env, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err.rfind("board: power off: " + std::to_string(row.camera_frames) + " camera frames captured,", 0),
        0u)
        << r.err;
    // Cleared stores are the lead-in's, which a program held up between parking the
    // write channel and the read channel may show after the camera's first frame (the
    // read channel still going round the stores then): the order is of the clip frames.
    long last = -1;
    for (const Frame &f : testsupport::read_frames(hdmi, kYuvFrameBytes)) {
      const auto it = known.find(f);
      ASSERT_NE(it, known.end()) << "a displayed frame is no whole clip frame";
      if (it->second < 0) continue;
      EXPECT_GE(it->second, last) << "shown out of order";
      last = it->second;
    }
    EXPECT_EQ(last, clip_frames - 1);
  }
}

// A live view plays as a player does: its run takes the realtime clock unless one is
// given, so the camera films the clip at its own pace (six camera frames to each frame of
// a 10 fps clip), and one line says why; a given lockstep shows each clip frame once.
TEST_F(BoardEndToEnd, ALiveViewTakesTheRealtimeClockUnlessOneIsGiven) {
  const int clip_frames = 5;
  const std::string clip = dir_ + "/live.avi";
  grey_clip(clip, clip_frames);
  const std::string why =
      "board: BOARD_HDMI=http://127.0.0.1:0/hdmi: the frame clock is realtime, so a clip plays "
      "at its own pace (BOARD_CLOCK=lockstep: every frame once, as fast as the program goes)\n";
  const struct {
    const char *clock;
    int camera_frames;
  } rows[] = {{nullptr, 6 * clip_frames}, {"lockstep", clip_frames}, {"realtime", 6 * clip_frames}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.clock ? row.clock : "no clock given");
    testsupport::EnvList env = {{"BOARD_CAMERA", clip}, {"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}};
    if (row.clock) env.emplace_back("BOARD_CLOCK", row.clock);
    const auto r = run_program("emptycam", env, 300);
    if (r.err.find("this build has no HTTP server") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find("board: power off: " + std::to_string(row.camera_frames) + " camera frames captured,"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(why) != std::string::npos, row.clock == nullptr) << r.err;
  }
}

// A looping camera starts the clip again at its end, in either clock: the display shows
// it through, from its first frame again, until the frame count ends the run.
TEST_F(BoardEndToEnd, ALoopingCameraStartsTheClipAgainAtItsEnd) {
  const int clip_frames = 5;
  const std::string clip = dir_ + "/five.avi";
  const std::map<Frame, long> known = grey_clip(clip, clip_frames);
  const struct {
    const char *clock;
    int camera_frames;
  } rows[] = {{"lockstep", 2 * clip_frames + 2}, {"realtime", 6 * 2 * clip_frames}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.clock);
    const std::string hdmi = dir_ + "/looped.yuv";
    const auto r = run_program("emptycam",
                               {{"BOARD_CAMERA", clip},
                                {"BOARD_CLOCK", row.clock},
                                {"BOARD_AT_END", "loop"},
                                {"BOARD_FRAMES", std::to_string(row.camera_frames)},
                                {"BOARD_HDMI", hdmi}},
                               300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err.rfind("board: power off: " + std::to_string(row.camera_frames) + " camera frames captured,", 0),
        0u)
        << r.err;
    // The clip frames shown, each once however long it was shown, after the lead-in
    // (whose cleared stores may follow the camera's first frame, as above).
    const Frame cleared(kYuvFrameBytes, 0);
    std::vector<long> shown;
    for (const Frame &f : testsupport::read_frames(hdmi, kYuvFrameBytes)) {
      const auto it = known.find(f);
      if (it == known.end()) {
        EXPECT_TRUE(shown.empty() || f == cleared)
            << "a displayed frame past the lead-in is no whole clip frame";
        continue;
      }
      if (shown.empty() || shown.back() != it->second) shown.push_back(it->second);
    }
    std::vector<long> expected;
    for (int k = 0; k < (std::string(row.clock) == "lockstep" ? row.camera_frames : 2 * clip_frames); k++)
      expected.push_back(k % clip_frames);
    EXPECT_EQ(shown, expected);
  }
}

// What a terminal shows of a program run with its stdout and stderr on it (a
// pseudo-terminal), read until the program ends or `timeout_seconds` pass.
struct TerminalRun {
  int status = -1;
  bool timed_out = false;
  std::string text;
};

// `columns` 0: a terminal that does not say its size.
TerminalRun run_on_terminal(const std::string &program, const std::vector<std::string> &args,
                            int timeout_seconds, unsigned short columns = 0) {
  TerminalRun run;
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (openpty(&master, &slave, nullptr, nullptr, columns ? &size : nullptr) != 0) return run;
  std::vector<std::string> env = testsupport::program_environment({});
  std::vector<std::string> argv_strings{testsupport::program_path(program)};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char *> envp = testsupport::pointers(env), argv = testsupport::pointers(argv_strings);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(slave);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program and its children have closed the terminal
    run.text.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// On a terminal the board keeps one progress line on stderr, redrawn in place at most
// twice a second and cleared before the power-off line; with the console in a file the
// line stands alone. (Everywhere stderr is a pipe, the tests see only the board's lines.)
TEST_F(BoardEndToEnd, OnATerminalOneProgressLineStandsAloneWithTheConsoleInAFile) {
  const int frames = testsupport::sanitized_build() ? 30 : 120;
  const std::string console = dir_ + "/console.txt";
  const auto start = std::chrono::steady_clock::now();
  const TerminalRun r = run_on_terminal(
      "boardsim",
      {"--console", console, "--frames", std::to_string(frames), testsupport::program_path("emptycam")}, 300);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.text;
  const std::string of = " of " + std::to_string(frames);
  // Each drawing returns to the start of the line, writes, and erases the rest.
  const std::regex drawing("\r(board: camera frame ([0-9]+)" + of + "[^\r\n\033]*)\033\\[K");
  std::vector<long> drawn;
  for (std::sregex_iterator m(r.text.begin(), r.text.end(), drawing), end; m != end; ++m)
    drawn.push_back(std::stol((*m)[2]));
  ASSERT_FALSE(drawn.empty()) << r.text;
  EXPECT_EQ(drawn.front(), 1);
  EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
  EXPECT_LE(drawn.size(), 1 + static_cast<size_t>(seconds * 2)) << seconds << " s";
  // Cleared, then the power-off line: the terminal holds nothing else (the terminal ends
  // its lines with a carriage return).
  const std::string last =
      "\r\033[Kboard: power off: " + std::to_string(frames) + " camera frames captured, ";
  const size_t off = r.text.find(last);
  ASSERT_NE(off, std::string::npos) << r.text;
  EXPECT_EQ(r.text.find('\n'), r.text.size() - 1) << r.text;
  EXPECT_EQ(std::regex_replace(r.text.substr(0, off), drawing, ""), "") << r.text;
  // The console went to the file, from its first line.
  const auto bytes = testsupport::read_file(console);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("Total FPS"), std::string::npos);
  EXPECT_EQ(r.text.find("Total FPS"), std::string::npos);
}

// With the console on the same terminal, the progress line stays below it: cleared before
// each piece of the console and drawn again only at the start of a line, cut to the
// terminal's width, so no console line holds any of it and nothing wraps.
TEST_F(BoardEndToEnd, OnATerminalTheProgressLineStaysBelowTheConsoleWithinTheWidth) {
  // Columns (0: a terminal that does not say) and the first drawing: the whole text, the
  // brief one where that is wider, cut where even the brief one is.
  const struct {
    unsigned short columns;
    const char *first;
  } rows[] = {{0, "board: camera frame 1 of 120"}, {20, "board: 1/120"}, {10, "board: 1/"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.columns);
    const TerminalRun r = run_on_terminal(
        "boardsim", {"--frames", "120", testsupport::program_path("emptycam")}, 300, row.columns);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.text;
    const std::regex piece("\r(board: [^\r\n\033]*)\033\\[K|\r\033\\[K");
    bool shown = false, at_line_start = true;
    std::vector<std::string> drawings;
    size_t from = 0;
    std::string console;
    const auto text_until = [&](size_t to) {
      const std::string text = r.text.substr(from, to - from);
      console += text;
      EXPECT_TRUE(text.empty() || !shown) << "console text over the progress line: " << text;
      const size_t end = text.find_last_not_of('\r');
      if (end != std::string::npos) at_line_start = text[end] == '\n';
    };
    for (std::sregex_iterator m(r.text.begin(), r.text.end(), piece), end; m != end; ++m) {
      text_until(static_cast<size_t>(m->position()));
      from = static_cast<size_t>(m->position() + m->length());
      shown = (*m)[1].matched;
      if (!shown) continue;
      drawings.push_back((*m)[1]);
      EXPECT_TRUE(at_line_start) << "drawn after "
                                 << console.substr(console.size() - std::min<size_t>(80, console.size()));
      if (row.columns) {
        EXPECT_LT(drawings.back().size(), row.columns) << drawings.back();
      }
    }
    text_until(r.text.size());
    ASSERT_FALSE(drawings.empty()) << r.text;
    EXPECT_EQ(drawings.front(), row.first);
    // The console came through whole, line by line, and the power-off line last.
    EXPECT_NE(console.find("Parking started"), std::string::npos) << console;
    const std::regex timing_line("Image processing time: [0-9]+, Total FPS: [0-9.]+ \r\r\n");
    EXPECT_GE(std::distance(std::sregex_iterator(console.begin(), console.end(), timing_line),
                            std::sregex_iterator()),
              100);
    EXPECT_EQ(console.find("board: camera"), std::string::npos) << console;
    EXPECT_EQ(console.rfind("board: power off: 120 camera frames captured, "),
              console.rfind("\n", console.size() - 3) + 1)
        << console;
  }
}

// SIGTERM switches the board off like the end of the source: sinks completed, status 0.
// So does SIGINT in a run started with it ignored, as a script's `&` starts one: the
// board takes it from power-on all the same.
// The switch signals are taken by the board's watcher alone: every other thread of a
// running program, the clip decoder's and its library's among them, blocks them, so the
// kernel never hands one to a thread that would not run a handler soon. (The watcher
// shows them unblocked while it waits for them.)
TEST_F(BoardEndToEnd, EveryThreadBlocksTheSwitchSignalsAndTheWatcherTakesThem) {
  const std::string out = dir_ + "/out", err = dir_ + "/err";
  const pid_t pid = testsupport::start_program(
      "emptycam",
      {{"BOARD_CAMERA", std::string(SAMPLE_DATA_DIR) + "/vtest.avi"}, {"BOARD_FRAMES", "1000000"}}, out, err);
  const auto console = [&] {
    std::ifstream f(out);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  ASSERT_TRUE(testsupport::wait_until([&] { return console().find("Total FPS") != std::string::npos; }, 120))
      << "the frame loop never ran";
  // Each thread's blocked signals, from its status in /proc.
  std::vector<std::string> unblocked;
  int threads = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(tasks.c_str());
  ASSERT_NE(dir, nullptr);
  for (dirent *e; (e = readdir(dir));) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + e->d_name + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) {
        threads++;
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        const unsigned long long both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
        if ((blocked & both) != both) unblocked.push_back(std::string(e->d_name) + ": " + line);
      }
  }
  closedir(dir);
  EXPECT_GE(threads, 3);  // the program, the watcher and the clip decoder at least
  EXPECT_EQ(unblocked.size(), 1u) << ::testing::PrintToString(unblocked);
  kill(pid, SIGTERM);
  EXPECT_EQ(testsupport::wait_for_exit(pid, 120), 0);
  const auto said = testsupport::read_file(err);
  EXPECT_EQ(std::string(said.begin(), said.end()).rfind("board: power off: ", 0), 0u);
}

TEST_F(BoardEndToEnd, ATerminationSignalSwitchesTheBoardOff) {
  struct Row {
    int signal;
    bool ignored_at_start;
  };
  for (const Row row : {Row{SIGTERM, false}, Row{SIGINT, true}}) {
    SCOPED_TRACE(strsignal(row.signal));
    const std::string hdmi = dir_ + "/signal.yuv";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (row.ignored_at_start) signal(row.signal, SIG_IGN);
      dup2(out[1], 1);
      close(out[0]);
      const int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      setenv("BOARD_FRAMES", "1000000", 1);
      setenv("BOARD_HDMI", hdmi.c_str(), 1);
      const std::string path = testsupport::program_path("emptycam");
      execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string console;
    char buf[4096];
    // A few timing lines: the frame loop is running.
    const auto timing_lines = [&] {
      size_t n = 0;
      for (size_t at = console.find("Total FPS"); at != std::string::npos;
           at = console.find("Total FPS", at + 1))
        n++;
      return n;
    };
    while (timing_lines() < 5) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      console.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(console.find("Parking started"), std::string::npos) << console;
    kill(pid, row.signal);
    // The console is read to its end, which comes with the power-off; a board that
    // ignored the signal is killed at the bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
      pollfd p = {out[0], POLLIN, 0};
      ended = poll(&p, 1, 100) > 0 && read(out[0], buf, sizeof buf) <= 0;
    }
    close(out[0]);
    const int status = testsupport::wait_for_exit(pid, ended ? 60 : 0);
    ASSERT_TRUE(ended) << "still running after the signal";
    EXPECT_EQ(status, 0);
    EXPECT_GT(testsupport::read_frames(hdmi, kYuvFrameBytes).size(), 0u);
    const auto err = testsupport::read_file(dir_ + "/stderr");
    EXPECT_EQ(std::string(err.begin(), err.end()).rfind("board: power off: ", 0), 0u);
  }
}

// What the user had before a run that does not start: every file as it was, nothing new.
class EarlierOutput : public BoardEndToEnd {
 protected:
  void SetUp() override {
    BoardEndToEnd::SetUp();
    mkdir((dir_ + "/frames").c_str(), 0755);
    mkdir((dir_ + "/inputs").c_str(), 0755);
    lay_out();
  }
  // Written again before each case, so a case that fails does not fail the next ones.
  void lay_out() const {
    for (const char *name : {"/k.yuv", "/k.gray", "/k.mp4", "/k.avi", "/k.jsonl", "/frames/frame_000000.png"})
      std::ofstream(dir_ + name) << "earlier output in " << name;
  }
  // Every earlier file holds what it held, and no new file appeared.
  void expect_as_before() const {
    for (const char *name :
         {"/k.yuv", "/k.gray", "/k.mp4", "/k.avi", "/k.jsonl", "/frames/frame_000000.png"}) {
      const auto held = testsupport::read_file(dir_ + name);
      const std::string before = std::string("earlier output in ") + name;
      EXPECT_TRUE(std::string(held.begin(), held.end()) == before)
          << name << " now holds " << held.size() << " bytes";
    }
    EXPECT_EQ(files_in(dir_), 7);  // five files and two directories
    EXPECT_EQ(files_in(dir_ + "/frames"), 1);
  }
};

TEST_F(EarlierOutput, ARefusedRunLeavesEveryFileAsItWas) {
  std::ofstream(dir_ + "/inputs/text.avi") << "no video";
  ASSERT_EQ(symlink("../k.avi", (dir_ + "/inputs/link.avi").c_str()), 0);
  ASSERT_EQ(symlink("../k.jsonl", (dir_ + "/inputs/results.yuv").c_str()), 0);
  ASSERT_EQ(symlink("../k.avi", (dir_ + "/inputs/camera.csv").c_str()), 0);
  const std::string d = dir_ + "/";
  struct Row {
    testsupport::EnvList env;
    std::string message;
  };
  // No directory can be made under the plain file k.avi.
  const Row rows[] = {
      {{{"BOARD_CAMERA", "/nonexistent"}, {"BOARD_HDMI", d + "k.yuv"}, {"BOARD_VMEM", d + "k.gray"}},
       "BOARD_CAMERA=/nonexistent: cannot open"},
      {{{"BOARD_CAMERA", d + "inputs/text.avi"}, {"BOARD_HDMI", d + "k.mp4"}, {"BOARD_VMEM", d + "k.avi"}},
       "cannot decode"},
      {{{"BOARD_CAMERA", "/nonexistent"}, {"BOARD_HDMI", d + "frames/"}, {"BOARD_VMEM", d + "new.gray"}},
       "BOARD_CAMERA=/nonexistent: cannot open"},
      {{{"BOARD_HDMI", d + "k.yuv"}, {"BOARD_VMEM", d + "k.avi/dir/v.gray"}},
       "BOARD_VMEM=" + d + "k.avi/dir/v.gray: cannot write"},
      {{{"BOARD_HDMI", d + "k.avi/dir/h.mp4"}, {"BOARD_VMEM", d + "k.avi"}}, "cannot write"},
      {{{"BOARD_HDMI", d + "k.mp4"}, {"BOARD_VMEM", d + "k.yuv/"}}, "not a directory"},
      // Missing parents are made, as by mkdir -p; none can be made under a plain file.
      {{{"BOARD_HDMI", d + "k.mp4"}, {"BOARD_VMEM", d + "k.avi/frames/"}}, "cannot create the directory"},
      {{{"BOARD_HDMI", d + "k.mp4"}, {"BOARD_VMEM", "window"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       "BOARD_VMEM=window: no display"},
      {{{"BOARD_HDMI", d + "k.avi"}, {"BOARD_VMEM", d + "inputs/link.avi"}}, "give each its own sink"},
      {{{"BOARD_HDMI", d + "k.yuv"}, {"BOARD_FRAMES", ""}}, "BOARD_FRAMES is set but empty"},
      // The results file is checked with the other sinks and truncated only after them.
      {{{"BOARD_RESULTS", d + "k.jsonl"}, {"BOARD_VMEM", d + "k.avi/dir/v.gray"}},
       "BOARD_VMEM=" + d + "k.avi/dir/v.gray"},
      {{{"BOARD_CAMERA", "/nonexistent"}, {"BOARD_RESULTS", d + "k.jsonl"}},
       "BOARD_CAMERA=/nonexistent: cannot open"},
      {{{"BOARD_HDMI", d + "k.yuv"}, {"BOARD_RESULTS", d + "k.avi/dir/r.csv"}},
       "BOARD_RESULTS=" + d + "k.avi/dir/r.csv: cannot write"},
      {{{"BOARD_HDMI", d + "k.yuv"}, {"BOARD_RESULTS", d + "k.txt"}},
       "BOARD_RESULTS=" + d + "k.txt: unknown results file"},
      {{{"BOARD_HDMI", d + "inputs/results.yuv"}, {"BOARD_RESULTS", d + "k.jsonl"}},
       "BOARD_HDMI and BOARD_RESULTS both name " + d + "inputs/results.yuv (the same file as " + d +
           "k.jsonl)"},
      {{{"BOARD_CAMERA", d + "k.avi"}, {"BOARD_RESULTS", d + "inputs/camera.csv"}}, "is the camera's file"},
      {{{"BOARD_HDMI", d + "k.yuv"}, {"BOARD_CLOCK", "fast"}}, "unknown clock"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.message);
    lay_out();
    const auto r = run_program("emptycam", row.env, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    expect_as_before();
  }
}

// A switch-off signal that comes while the board powers on (here: sent before the program
// starts, held blocked until the board takes it) switches it off before anything is
// written: the summary line, status 0, and every file as it was.
TEST_F(EarlierOutput, ASignalDuringPowerOnSwitchesOffAndLeavesEveryFileAsItWas) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    lay_out();
    const std::string hdmi = dir_ + "/k.mp4", vmem = dir_ + "/k.gray";
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      // A board that never took the signal would end after these frames, not hang.
      setenv("BOARD_FRAMES", "2", 1);
      setenv("BOARD_HDMI", hdmi.c_str(), 1);
      setenv("BOARD_VMEM", vmem.c_str(), 1);
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, sig);
      sigprocmask(SIG_BLOCK, &held, nullptr);
      kill(getpid(), sig);
      const std::string path = testsupport::program_path("emptycam");
      execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto console = testsupport::read_file(out), messages = testsupport::read_file(err);
    EXPECT_EQ(std::string(console.begin(), console.end()), "");
    EXPECT_EQ(std::string(messages.begin(), messages.end()),
              power_off_line(0, 0, hdmi + " (not opened)", vmem + " (not opened)"));
    unlink(out.c_str());
    unlink(err.c_str());
    expect_as_before();
  }
}

TEST_F(BoardEndToEnd, TheLauncherPassesItsOptionsToTheBoard) {
  const std::vector<Frame> camera = {Frame(kYuvFrameBytes, 0x21), Frame(kYuvFrameBytes, 0x42)};
  testsupport::write_frames(dir_ + "/two.yuv", camera);
  const std::string hdmi = dir_ + "/launched.yuv";
  auto r = run_program("boardsim", {}, 300,
                       {"--camera", dir_ + "/two.yuv", "--frames=2", "--hdmi", hdmi, "--clock", "lockstep",
                        "--results", dir_ + "/found.csv", testsupport::program_path("emptycam")});
  ASSERT_EQ(r.status, 0) << r.err;
  // A program that reports nothing: the form's header alone.
  const auto found = testsupport::read_file(dir_ + "/found.csv");
  EXPECT_EQ(std::string(found.begin(), found.end()),
            "camera_frame,clip_frame,time,display_frame,program,kind,x,y,w,h,value\n");
  const auto shown = testsupport::read_frames(hdmi, kYuvFrameBytes);
  ASSERT_EQ(shown.size(), 2u + kDelay);
  EXPECT_TRUE(shown[kDelay] == camera[0]);
  EXPECT_TRUE(shown[kDelay + 1] == camera[1]);

  r = run_program("boardsim", {}, 60, {"--fault", "camera-absent", testsupport::program_path("emptycam")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Python 1300 camera module Init ... FAILED (onsemi_python_init)\n\r"),
            std::string::npos);
}

// A program that fails says why on its console; with the console in a file the board
// tells stderr too, with the console's last line. On a console of its own, nothing more.
TEST_F(BoardEndToEnd, AFailureIsVisibleOnStderrWhenTheConsoleGoesToAFile) {
  const std::string program = testsupport::program_path("emptycam"), console = dir_ + "/logs/console.txt";
  const struct {
    const char *fault;
    std::string last_line;
  } rows[] = {{"camera-absent", "Python 1300 camera module Init ... FAILED (onsemi_python_init)"},
              {"memory-device", "Can't open /dev/mem."}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.fault);
    auto r = run_program("boardsim", {}, 60, {"--console", console, "--fault", row.fault, program});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "board: emptycam ended with status 1; the last line of its console, " + console + ": " +
                         row.last_line + "\n");
    const auto text = testsupport::read_file(console);
    EXPECT_NE(std::string(text.begin(), text.end()).find(row.last_line), std::string::npos);
    r = run_program("boardsim", {}, 60, {"--fault", row.fault, program});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(row.last_line), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

// A setting given as an option is refused in the words it was typed in, by the launcher
// or by the board, with the pointer to the help; one from the environment keeps its name.
TEST_F(BoardEndToEnd, TheLaunchersRefusalsNameTheOptionsTyped) {
  std::ofstream(dir_ + "/plain") << "a file";
  const std::string program = testsupport::program_path("emptycam"), try_help = "\nTry 'boardsim --help'.\n";
  const struct {
    testsupport::EnvList env;
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{},
       {"--crf", "99", "--hdmi", dir_ + "/q.mp4", program},
       "boardsim: --crf 99: not an H.264 quality (a whole number from 0, lossless, to 51)" + try_help},
      {{},
       {"--crf=9", program},
       "boardsim: --crf 9: no H.264 sink to apply it to (--hdmi or --vmem ending in .mp4 or .mkv)" +
           try_help},
      {{{"BOARD_HDMI", dir_ + "/q.avi"}},
       {"--crf", "9", program},
       "boardsim: --crf 9: no H.264 sink to apply it to (--hdmi or --vmem ending in .mp4 or .mkv)" +
           try_help},
      {{{"BOARD_HDMI", dir_ + "/q.txt"}},
       {"--frames", "2", program},
       "boardsim: BOARD_HDMI=" + dir_ +
           "/q.txt: unknown sink (use a .yuv file, an .avi, .mp4 or .mkv video, a directory ending in '/', "
           "'window' or http://HOST:PORT/PATH)" +
           try_help},
      {{},
       {"--pace", "camera", program},
       "boardsim: --pace camera: a pace is for the realtime clock (lockstep shows every clip frame once)" +
           try_help},
      // Found by the board once the program runs: the camera is opened at power-on.
      {{},
       {"--camera", dir_, program},
       "boardsim: --camera " + dir_ +
           ": not a regular file (sources: synthetic, a .yuv file, a video or image file, /dev/videoN)" +
           try_help},
      {{},
       {"--hdmi", dir_ + "/plain/out.yuv", program},
       "boardsim: --hdmi " + dir_ + "/plain/out.yuv: cannot write: Not a directory" + try_help},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.args.front() + " " + row.args[1]);
    const auto r = run_program("boardsim", row.env, 60, row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
}

TEST_F(BoardEndToEnd, TheLauncherRefusesWhatItCannotRun) {
  struct Row {
    std::vector<std::string> args;
    const char *message;
  };
  const Row rows[] = {
      {{"--bogus", "emptycam"}, "unknown option '--bogus'"},
      {{"--camera"}, "option '--camera' needs a value"},
      {{"--frames", "0", "emptycam"}, "--frames 0: not a frame count"},
      {{"--clock", "slow", "emptycam"}, "--clock slow: unknown clock"},
      {{"--pace", "fast", "emptycam"}, "--pace fast: unknown pace"},
      {{"--fault", "all", "emptycam"}, "--fault all: unknown fault"},
      {{"nosuchcam"}, "unknown program 'nosuchcam'"},
      // Test fixtures are not among the programs.
      {{"emptycam"}, "unknown program 'emptycam'"},
      {{"/no/such/program"}, "cannot run '/no/such/program'"},
      {{"emptycam", "extra"}, "the programs take no arguments"},
      {{}, "no program to run"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.message);
    const auto r = run_program("boardsim", {}, 60, row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(std::string("boardsim: ") + row.message, 0), 0u) << r.err;
  }
}

}  // namespace

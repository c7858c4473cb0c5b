// Settings are checked before main: a bad one is one line on stderr and status 2, and
// the program never starts; the fault names make exactly their window's mapping fail.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "camera_frames.h"
#include "program_run.h"
#include "board_faults.h"
#include "board_registers.h"
#include "settings.h"
#include "temp_dir_test.h"

namespace {

using testsupport::EnvList;
using testsupport::run_program;

const char *const kProbe = BOARD_PROBE;

class Settings : public testsupport::TempDirTest {};

TEST_F(Settings, GoodSettingsLetTheProgramStart) {
  std::ofstream(dir_ + "/one.yuv", std::ios::binary) << std::string(board::kPictureBytes, '\x10');
  ASSERT_EQ(mkdir((dir_ + "/other").c_str(), 0755), 0);
  const EnvList rows[] = {
      {},
      {{"BOARD_CAMERA", "synthetic"}, {"BOARD_FRAMES", "5"}, {"BOARD_CLOCK", "lockstep"}},
      {{"BOARD_CAMERA", dir_ + "/one.yuv"},
       {"BOARD_HDMI", dir_ + "/out.yuv"},
       {"BOARD_VMEM", dir_ + "/out.gray"}},
      {{"BOARD_CAMERA", std::string(SAMPLE_DATA_DIR) + "/messi5.jpg"}, {"BOARD_HDMI", dir_ + "/pictures/"}},
      {{"BOARD_CAMERA", std::string(SAMPLE_DATA_DIR) + "/vtest.avi"}, {"BOARD_HDMI", dir_ + "/out.mp4"}},
      {{"BOARD_FAULT", "vdma-init"}, {"BOARD_CLOCK", "realtime"}},
      {{"BOARD_PACE", "camera"}, {"BOARD_CLOCK", "realtime"}},
      {{"BOARD_CRF", "0"},
       {"BOARD_PRESET", "veryslow"},
       {"BOARD_HDMI", dir_ + "/out.avi"},
       {"BOARD_VMEM", dir_ + "/out.mkv"}},
      // One name in two directories is two files.
      {{"BOARD_HDMI", dir_ + "/a.avi"}, {"BOARD_VMEM", dir_ + "/other/a.avi"}},
      // Two streams on one port, and one on a port of its own.
      {{"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}, {"BOARD_VMEM", "http://127.0.0.1:0/vmem.mjpg"}},
      {{"BOARD_HDMI", "http://localhost:0/a/b_c~d-e"}},
      // Dots inside a part are a name like any other.
      {{"BOARD_HDMI", "http://127.0.0.1:0/a/.b/c..d/e."}},
      // Two names of one address share its listener.
      {{"BOARD_HDMI", "http://127.0.0.1:0/a"}, {"BOARD_VMEM", "http://127.000.000.001:0/b"}},
  };
  for (const EnvList &env : rows) {
    const auto r = run_program(kProbe, env, 60);
    SCOPED_TRACE(env.empty() ? "defaults" : env.front().first + "=" + env.front().second);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "main ran\n");
  }
}

TEST_F(Settings, ABadSettingIsOneLineOnStderrAndTheProgramNeverStarts) {
  std::ofstream(dir_ + "/cut.yuv", std::ios::binary) << std::string(board::kPictureBytes + 17, '\x10');
  std::ofstream(dir_ + "/empty.yuv", std::ios::binary);
  std::ofstream(dir_ + "/text.mp4") << "plain text";
  // A clip whose every frame is damaged: refused as holding none, the damage unmentioned.
  testsupport::write_clip(dir_ + "/ruined.mp4", "avc1", {64, 64}, 3, 25,
                          [](int k, cv::Mat &bgr) { bgr.setTo(cv::Scalar::all(60 * k)); });
  std::vector<unsigned char> clip = testsupport::read_file(dir_ + "/ruined.mp4");
  const std::string text(clip.begin(), clip.end());
  for (size_t i = text.find("mdat") + 4; i < text.find("moov") - 4; i++) clip[i] ^= 0x5A;
  testsupport::write_frames(dir_ + "/ruined.mp4", {clip});
  // A picture whose header says 32000x32000 pixels, and nothing after the header.
  std::ofstream(dir_ + "/huge.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x7d\0\0\0\x7d\0\x08\x02\0\0\0", 29);
  struct Row {
    EnvList env;
    std::string message;
  };
  const Row rows[] = {
      {{{"BOARD_CAMERA", dir_ + "/missing.avi"}},
       "BOARD_CAMERA=" + dir_ + "/missing.avi: cannot open: No such file"},
      {{{"BOARD_CAMERA", "synthtic"}}, "BOARD_CAMERA=synthtic: cannot open"},
      {{{"BOARD_CAMERA", dir_ + "/cut.yuv"}}, "and a truncated one"},
      {{{"BOARD_CAMERA", dir_ + "/empty.yuv"}}, "holds no frame"},
      {{{"BOARD_CAMERA", dir_ + "/text.mp4"}}, "cannot decode"},
      {{{"BOARD_CAMERA", dir_ + "/ruined.mp4"}}, "BOARD_CAMERA=" + dir_ + "/ruined.mp4: holds no frame"},
      {{{"BOARD_CAMERA", "/dev/video63"}}, "BOARD_CAMERA=/dev/video63: no such V4L2 device"},
      // A camera that is none of the sources names them all.
      {{{"BOARD_CAMERA", dir_}},
       "BOARD_CAMERA=" + dir_ +
           ": not a regular file (sources: synthetic, a .yuv file, a video or image file, /dev/videoN)"},
      {{{"BOARD_CAMERA", "/dev/null"}}, "BOARD_CAMERA=/dev/null: not a regular file (sources: synthetic"},
      {{{"BOARD_CAMERA", dir_ + "/huge.png"}},
       "BOARD_CAMERA=" + dir_ + "/huge.png: a picture of 32000x32000 pixels is larger than the camera takes"},
      {{{"BOARD_FRAMES", "0"}}, "BOARD_FRAMES=0: not a frame count"},
      {{{"BOARD_FRAMES", "-4"}}, "BOARD_FRAMES=-4: not a frame count"},
      {{{"BOARD_FRAMES", "12x"}}, "BOARD_FRAMES=12x: not a frame count"},
      {{{"BOARD_FRAMES", " 12"}}, "not a frame count"},
      {{{"BOARD_FRAMES", "99999999999"}}, "not a frame count"},
      {{{"BOARD_HDMI", dir_ + "/out.txt"}}, "unknown sink"},
      {{{"BOARD_HDMI", "windows"}}, "unknown sink"},
      {{{"BOARD_HDMI", dir_ + "/out.gray"}}, "its raw sink is a .yuv file"},
      {{{"BOARD_VMEM", dir_ + "/out.yuv"}}, "its raw sink is a .gray file"},
      // No directory can be made under a plain file.
      {{{"BOARD_HDMI", dir_ + "/text.mp4/out.yuv"}},
       "BOARD_HDMI=" + dir_ + "/text.mp4/out.yuv: cannot write: Not a directory"},
      {{{"BOARD_VMEM", dir_ + "/text.mp4/new/out.avi"}}, "cannot write: Not a directory"},
      // Missing parents are made, as by mkdir -p; none can be made under a plain file.
      {{{"BOARD_HDMI", dir_ + "/text.mp4/frames/"}}, "cannot create the directory"},
      {{{"BOARD_HDMI", dir_ + "/same.mp4"}, {"BOARD_VMEM", dir_ + "/same.mp4"}}, "give each its own sink"},
      {{{"BOARD_HDMI", "http://:8080/hdmi"}}, "BOARD_HDMI=http://:8080/hdmi: no host"},
      {{{"BOARD_HDMI", "http://127.0.0.1/hdmi"}}, "no port"},
      {{{"BOARD_HDMI", "http://127.0.0.1:65536/hdmi"}}, "not a port"},
      {{{"BOARD_HDMI", "http://127.0.0.1:80x/hdmi"}}, "not a port"},
      {{{"BOARD_HDMI", "http://127.0.0.1:8080"}}, "no path for the stream"},
      {{{"BOARD_VMEM", "http://127.0.0.1:8080/"}},
       "BOARD_VMEM=http://127.0.0.1:8080/: no path for the stream"},
      {{{"BOARD_HDMI", "http://127.0.0.1:8080/a\"b"}}, "the path may hold only"},
      {{{"BOARD_HDMI", "http://127.0.0.1:8080/a?b"}}, "the path may hold only"},
      {{{"BOARD_HDMI", "http://127.0.0.1:8080/a b"}}, "the path may hold only"},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/a/../b"}},
       "BOARD_HDMI=http://127.0.0.1:0/a/../b: the path may not hold a . or .. part"},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/.."}}, "may not hold a . or .. part"},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/."}}, "may not hold a . or .. part"},
      {{{"BOARD_VMEM", "http://127.0.0.1:0/a/./b"}}, "may not hold a . or .. part"},
      {{{"BOARD_VMEM", "http://127.0.0.1:0/a/.."}}, "may not hold a . or .. part"},
      // One port is one listener: its streams cannot name two addresses.
      {{{"BOARD_HDMI", "http://127.0.0.1:0/a"}, {"BOARD_VMEM", "http://0.0.0.0:0/b"}},
       "BOARD_VMEM=http://0.0.0.0:0/b: port 0 listens on 127.0.0.1 for BOARD_HDMI=http://127.0.0.1:0/a: give "
       "every stream of a port the same host"},
      {{{"BOARD_HDMI", "http://[::1]:0/a"}, {"BOARD_VMEM", "http://127.0.0.1:0/b"}}, "the same host"},
      {{{"BOARD_HDMI", "http://nosuchhost.invalid:0/a"}},
       "nosuchhost.invalid is not an address of this machine"},
      {{{"BOARD_HDMI", "https://127.0.0.1:8080/hdmi"}}, "unknown sink"},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/s"}, {"BOARD_VMEM", "http://127.0.0.1:0/s"}},
       "give each stream its own path"},
      {{{"BOARD_HDMI", "window"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "BOARD_HDMI=window: no display"},
      {{{"BOARD_CLOCK", "fast"}}, "BOARD_CLOCK=fast: unknown clock"},
      {{{"BOARD_AT_END", "forever"}}, "BOARD_AT_END=forever: unknown end (one of exit, hold, loop)"},
      // Held with nothing to show it, the last picture would only keep the board on.
      {{{"BOARD_AT_END", "hold"}, {"BOARD_HDMI", dir_ + "/out.mp4"}},
       "BOARD_AT_END=hold: nothing shows the last picture (a window or a live view"},
      {{{"BOARD_PACE", "slow"}, {"BOARD_CLOCK", "realtime"}},
       "BOARD_PACE=slow: unknown pace (clip or camera)"},
      // Lockstep shows every clip frame once: a pace would change nothing.
      {{{"BOARD_PACE", "clip"}}, "BOARD_PACE=clip: a pace is for the realtime clock"},
      {{{"BOARD_PACE", "camera"}, {"BOARD_CLOCK", "lockstep"}},
       "BOARD_PACE=camera: a pace is for the realtime clock"},
      {{{"BOARD_CONSOLE", dir_ + "/text.mp4/console.txt"}},
       "BOARD_CONSOLE=" + dir_ + "/text.mp4/console.txt: cannot write"},
      {{{"BOARD_CONSOLE", dir_ + "/same.yuv"}, {"BOARD_HDMI", dir_ + "/./same.yuv"}},
       "BOARD_CONSOLE=" + dir_ + "/same.yuv is BOARD_HDMI's file"},
      {{{"BOARD_CONSOLE", dir_ + "/cut.yuv"}, {"BOARD_CAMERA", dir_ + "/cut.yuv"}},
       "BOARD_CONSOLE=" + dir_ + "/cut.yuv is the camera's file"},
      {{{"BOARD_CRF", "52"}, {"BOARD_HDMI", dir_ + "/q.mp4"}}, "BOARD_CRF=52: not an H.264 quality"},
      {{{"BOARD_CRF", "-1"}, {"BOARD_HDMI", dir_ + "/q.mp4"}}, "BOARD_CRF=-1: not an H.264 quality"},
      {{{"BOARD_CRF", "18.5"}, {"BOARD_HDMI", dir_ + "/q.mp4"}}, "BOARD_CRF=18.5: not an H.264 quality"},
      {{{"BOARD_PRESET", "quick"}, {"BOARD_HDMI", dir_ + "/q.mkv"}},
       "BOARD_PRESET=quick: unknown H.264 preset"},
      // Motion JPEG and raw files have no such setting: it would change nothing.
      {{{"BOARD_CRF", "18"}, {"BOARD_HDMI", dir_ + "/q.avi"}, {"BOARD_VMEM", dir_ + "/q.gray"}},
       "BOARD_CRF=18: no H.264 sink"},
      {{{"BOARD_PRESET", "slow"}}, "BOARD_PRESET=slow: no H.264 sink"},
      {{{"BOARD_FAULT", "everything"}}, "BOARD_FAULT=everything: unknown fault"},
      {{{"BOARD_CAMRA", "synthetic"}}, "unknown setting BOARD_CAMRA"},
      {{{"BOARD_HDMI", ""}, {"BOARD_FAULT", ""}}, "BOARD_HDMI is set but empty"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.env.front().first + "=" + row.env.front().second);
    const auto r = run_program(kProbe, row.env, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("board: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A file sink's missing directories are made, as a PNG directory's are, but only once
// every setting has passed: a refused run leaves none behind.
TEST_F(Settings, MissingDirectoriesOfAFileAreCreatedOnceEverySettingHasPassed) {
  const struct {
    const char *variable;
    const char *file;
  } rows[] = {{"BOARD_HDMI", "hdmi/new/marked.mp4"},
              {"BOARD_HDMI", "raw/new/picture.yuv"},
              {"BOARD_VMEM", "vmem/new/plane.gray"},
              {"BOARD_RESULTS", "results/new/found.jsonl"},
              {"BOARD_CONSOLE", "console/new/console.txt"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.file);
    const std::string file = dir_ + "/" + row.file, top = file.substr(0, file.find('/', dir_.size() + 1));
    auto r = run_program(kProbe, {{row.variable, file}, {"BOARD_CLOCK", "fast"}}, 60);
    EXPECT_EQ(r.status, 2);
    struct stat st;
    EXPECT_NE(stat(top.c_str(), &st), 0) << top;
    r = run_program(kProbe, {{row.variable, file}}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  }
}

// A stream needs its address to itself; nothing is truncated when it is taken.
TEST_F(Settings, AnHttpSinkOnAnAddressInUseIsRefusedBeforeAnyFileIsTouched) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof at;
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr *>(&at), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/vmem";
  std::ofstream(dir_ + "/kept.yuv") << "an earlier run";
  const auto r = run_program(kProbe, {{"BOARD_HDMI", dir_ + "/kept.yuv"}, {"BOARD_VMEM", url}}, 60);
  close(taken);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "board: BOARD_VMEM=" + url + ": cannot listen on 127.0.0.1:" +
                       std::to_string(ntohs(at.sin_port)) + " (in use, or not an address of this machine)\n");
  const std::vector<unsigned char> kept = testsupport::read_file(dir_ + "/kept.yuv");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier run");
}

// Set but empty is not unset: the value was lost somewhere, and the default would hide it.
TEST_F(Settings, AnEmptySettingIsRefusedByName) {
  for (const char *name : {"BOARD_CAMERA", "BOARD_FRAMES", "BOARD_HDMI", "BOARD_VMEM", "BOARD_CLOCK",
                           "BOARD_FAULT", "BOARD_CRF", "BOARD_PRESET", "BOARD_PACE", "BOARD_CONSOLE"}) {
    SCOPED_TRACE(name);
    const auto r = run_program(kProbe, {{name, ""}}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("board: ") + name + " is set but empty (unset it for the default)\n");
  }
}

// The settings `env` gives, read in this process; the variables are unset again after.
board::Settings settings_of(const EnvList &env) {
  std::string trace;
  for (const auto &[name, value] : env) {
    setenv(name.c_str(), value.c_str(), 1);
    trace += name + "=" + value + " ";
  }
  SCOPED_TRACE(trace);
  board::Settings s;
  try {
    s = board::read_settings();
  } catch (const board::ConfigError &e) {
    ADD_FAILURE() << trace << e.what();
  }
  for (const auto &setting : env) unsetenv(setting.first.c_str());
  return s;
}

// A window or a live view plays what the camera sees at its own pace, as a player does:
// realtime, unless a clock is given; lockstep stays every frame's exact run.
TEST(SettingsClock, AViewerRunsInRealtimeUnlessAClockIsGiven) {
  const struct {
    EnvList env;
    board::ClockMode clock;
    bool for_viewer;
  } rows[] = {
      {{}, board::ClockMode::lockstep, false},
      {{{"BOARD_HDMI", "out.mp4"}, {"BOARD_VMEM", "out.gray"}}, board::ClockMode::lockstep, false},
      {{{"BOARD_HDMI", "window"}}, board::ClockMode::realtime, true},
      {{{"BOARD_VMEM", "window"}}, board::ClockMode::realtime, true},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}}, board::ClockMode::realtime, true},
      {{{"BOARD_HDMI", "out.mp4"}, {"BOARD_VMEM", "http://127.0.0.1:0/vmem"}},
       board::ClockMode::realtime,
       true},
      {{{"BOARD_HDMI", "window"}, {"BOARD_PACE", "camera"}}, board::ClockMode::realtime, true},
      {{{"BOARD_HDMI", "window"}, {"BOARD_CLOCK", "lockstep"}}, board::ClockMode::lockstep, false},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}, {"BOARD_CLOCK", "lockstep"}},
       board::ClockMode::lockstep,
       false},
      {{{"BOARD_HDMI", "window"}, {"BOARD_CLOCK", "realtime"}}, board::ClockMode::realtime, false},
  };
  for (const auto &row : rows) {
    const board::Settings s = settings_of(row.env);
    EXPECT_EQ(s.clock, row.clock);
    EXPECT_EQ(s.clock_for_viewer, row.for_viewer);
  }
}

// A clip in a window ends on its last picture, as in a player, unless a frame count says
// when to end; any run may ask for either end or for the clip again.
TEST(SettingsAtEnd, AWindowHoldsTheLastPictureUnlessAFrameCountOrTheSettingSaysOtherwise) {
  const struct {
    EnvList env;
    board::AtEnd end;
  } rows[] = {
      {{}, board::AtEnd::exit},
      {{{"BOARD_HDMI", "window"}}, board::AtEnd::hold},
      {{{"BOARD_VMEM", "window"}}, board::AtEnd::hold},
      {{{"BOARD_HDMI", "window"}, {"BOARD_FRAMES", "10"}}, board::AtEnd::exit},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}}, board::AtEnd::exit},
      {{{"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}, {"BOARD_AT_END", "hold"}}, board::AtEnd::hold},
      {{{"BOARD_HDMI", "window"}, {"BOARD_FRAMES", "10"}, {"BOARD_AT_END", "hold"}}, board::AtEnd::hold},
      {{{"BOARD_HDMI", "window"}, {"BOARD_AT_END", "exit"}}, board::AtEnd::exit},
      {{{"BOARD_HDMI", "window"}, {"BOARD_AT_END", "loop"}}, board::AtEnd::loop},
      {{{"BOARD_AT_END", "loop"}}, board::AtEnd::loop},
  };
  for (const auto &row : rows) EXPECT_EQ(settings_of(row.env).at_end, row.end);
}

// Two sinks are two files only if no spelling, link or hard link makes them one; both
// writing into one file would leave neither picture.
TEST_F(Settings, SinksThatNameOneFileByDifferentPathsAreRefused) {
  const std::string out = dir_ + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  std::ofstream(out + "/kept.mp4") << "an earlier run";
  ASSERT_EQ(link((out + "/kept.mp4").c_str(), (out + "/hard.avi").c_str()), 0);
  ASSERT_EQ(symlink("kept.mp4", (out + "/soft.mkv").c_str()), 0);
  ASSERT_EQ(symlink("new.avi", (out + "/dangling.avi").c_str()), 0);
  ASSERT_EQ(symlink(".", (out + "/here").c_str()), 0);
  const std::pair<std::string, std::string> rows[] = {
      {out + "/new.avi", out + "/./new.avi"},
      {out + "/new.avi", dir_ + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/out/new.avi"},
      {out + "/here/new.mp4", out + "/new.mp4"},
      {out + "/new.avi", out + "/dangling.avi"},
      {out + "/kept.mp4", out + "/soft.mkv"},
      {out + "/kept.mp4", out + "/hard.avi"},
      {out + "/soft.mkv", out + "/hard.avi"},
      {out + "/frames/", out + "/./frames/"},
      {out + "/", out + "/here/"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.first + " and " + row.second);
    const auto r = run_program(kProbe, {{"BOARD_HDMI", row.first}, {"BOARD_VMEM", row.second}}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "board: BOARD_HDMI and BOARD_VMEM both name " + row.first + " (the same file as " +
                         row.second + "): give each its own sink\n");
  }
  EXPECT_EQ(testsupport::read_file(out + "/kept.mp4").size(), std::string("an earlier run").size());
}

// A sink on the camera's own file would truncate the clip before it is shown.
TEST_F(Settings, ASinkOnTheCamerasFileIsRefused) {
  std::ofstream(dir_ + "/clip.yuv", std::ios::binary) << std::string(board::kPictureBytes, '\x10');
  ASSERT_EQ(symlink("clip.yuv", (dir_ + "/clip.avi").c_str()), 0);
  const struct {
    const char *variable;
    std::string sink;
  } rows[] = {{"BOARD_HDMI", dir_ + "/clip.yuv"},
              {"BOARD_HDMI", dir_ + "/./clip.avi"},
              {"BOARD_VMEM", dir_ + "/clip.avi"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.sink);
    const auto r = run_program(kProbe, {{"BOARD_CAMERA", dir_ + "/clip.yuv"}, {row.variable, row.sink}}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("board: ") + row.variable + "=" + row.sink +
                         " is the camera's file (BOARD_CAMERA=" + dir_ +
                         "/clip.yuv): give the sink its own file\n");
  }
  EXPECT_EQ(testsupport::read_file(dir_ + "/clip.yuv").size(), board::kPictureBytes);

  // A directory of PNG files writes frame_000000.png on: the camera's picture may be one
  // of those names, or linked from one. Other names in the directory are never written.
  const std::string frames = dir_ + "/frames";
  ASSERT_EQ(mkdir(frames.c_str(), 0755), 0);
  const cv::Mat picture(8, 8, CV_8UC3, cv::Scalar(10, 20, 30));
  ASSERT_TRUE(cv::imwrite(frames + "/frame_000003.png", picture));
  ASSERT_TRUE(cv::imwrite(frames + "/still.png", picture));
  ASSERT_EQ(symlink("still.png", (frames + "/frame_000004.png").c_str()), 0);
  const struct {
    std::string camera, sink;
    bool refused;
  } pictures[] = {{frames + "/frame_000003.png", frames + "/", true},
                  {frames + "/frame_000003.png", dir_ + "/./frames/", true},
                  {frames + "/still.png", frames + "/", true},
                  {frames + "/frame_000003.png", dir_ + "/other/", false}};
  for (const auto &row : pictures) {
    SCOPED_TRACE(row.camera + " into " + row.sink);
    const auto r = run_program(kProbe, {{"BOARD_CAMERA", row.camera}, {"BOARD_HDMI", row.sink}}, 60);
    if (!row.refused) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "board: BOARD_HDMI=" + row.sink + " would overwrite the camera's file (BOARD_CAMERA=" +
                         row.camera + "): give the sink its own directory\n");
  }
  EXPECT_FALSE(cv::imread(frames + "/frame_000003.png").empty());
}

TEST(Faults, EveryStepHasOneNameAndTheLaunchersHelpListsThem) {
  std::set<std::string> names;
  std::set<board::Fault> faults;
  for (const board::FaultInfo &f : board::kFaults) {
    names.insert(f.name);
    faults.insert(f.fault);
    EXPECT_EQ(board::fault_by_name(f.name), f.fault) << f.name;
  }
  EXPECT_EQ(names.size(), 24u);
  EXPECT_EQ(faults.size(), 24u);
  EXPECT_EQ(faults.count(board::Fault::none), 0u);
  EXPECT_EQ(board::fault_by_name("map"), board::Fault::none);

  const auto help = run_program("boardsim", {}, 60, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const board::FaultInfo &f : board::kFaults)
    EXPECT_NE(help.out.find(std::string("  ") + f.name + " "), std::string::npos) << f.name;
}

std::string source_file(const std::string &name) {
  const auto bytes = testsupport::read_file(std::string(SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// One description: every option of the launcher's help is a row of the README's table of
// settings, with the same variable, and the two say the same of how video files are read
// and stamped.
TEST(Launcher, TheHelpAndTheReadmeDescribeTheSameSettings) {
  const auto help = run_program("boardsim", {}, 60, {"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string readme = source_file("README.md");
  const auto pairs = [](const std::string &text, const std::regex &form, int option, int variable) {
    std::set<std::pair<std::string, std::string>> found;
    for (std::sregex_iterator m(text.begin(), text.end(), form), end; m != end; ++m)
      found.emplace((*m)[option].str(), (*m)[variable].str());
    return found;
  };
  const auto in_help = pairs(help.out, std::regex(R"(\n  --([a-z-]+) [^\[\n]*\[(BOARD_[A-Z_]+)\])"), 1, 2);
  const auto in_readme = pairs(readme, std::regex(R"(\| `(BOARD_[A-Z_]+)` \(`--([a-z-]+)`\))"), 2, 1);
  EXPECT_GE(in_help.size(), 8u);
  EXPECT_EQ(in_help, in_readme);
  for (const char *both : {"decoded through FFmpeg's libraries", "written through FFmpeg's libraries",
                           "the clip's own frame rate"}) {
    EXPECT_NE(help.out.find(both), std::string::npos) << both;
    EXPECT_NE(readme.find(both), std::string::npos) << both;
  }
}

// The README's table of settings is the table the model and the launcher read: the same
// variables, options and defaults.
TEST(Readme, TheTableOfSettingsIsTheModelsOwn) {
  const std::string readme = source_file("README.md");
  std::set<std::vector<std::string>> in_readme, in_table;
  const std::regex row(R"(\n\| `(BOARD_[A-Z_]+)` \(`--([a-z-]+)`\) \|[^\n]*\| ([^|\n]+) \|)");
  for (std::sregex_iterator m(readme.begin(), readme.end(), row), end; m != end; ++m) {
    std::string default_value = (*m)[3].str();
    default_value.erase(std::remove(default_value.begin(), default_value.end(), '`'), default_value.end());
    in_readme.insert({(*m)[1].str(), (*m)[2].str(), default_value});
  }
  for (const board::SettingEntry &t : board::setting_table())
    if (t.option) in_table.insert({t.variable, t.option, t.default_value});
  EXPECT_GE(in_table.size(), 8u);
  EXPECT_EQ(in_readme, in_table);
}

// Each map-* fault refuses its own window of the memory device and nothing else.
TEST(Faults, AMappingFaultRefusesExactlyItsWindow) {
  const std::vector<std::string> windows = {"vmem",        "iic",  "vtc", "framestore0", "framestore3",
                                            "framestore7", "vdma", "spi", "receiver",    "other-file"};
  const std::pair<const char *, const char *> rows[] = {
      {"", ""},
      {"map-vmem", "vmem"},
      {"map-iic", "iic"},
      {"map-vtc", "vtc"},
      {"map-framestore", "framestore3"},
      {"map-vdma", "vdma"},
      {"map-spi", "spi"},
      {"map-receiver", "receiver"},
      {"vdma-init", ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.first);
    const EnvList env = *row.first ? EnvList{{"BOARD_FAULT", row.first}} : EnvList{};
    const auto r = run_program(kProbe, env, 60, {"windows"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (const std::string &w : windows) expected += w + (w == row.second ? " refused\n" : " mapped\n");
    EXPECT_EQ(r.out, expected);
  }
  const auto r = run_program(kProbe, {{"BOARD_FAULT", "memory-device"}}, 60, {"windows"});
  EXPECT_EQ(r.out, "open failed\n");
}

}  // namespace

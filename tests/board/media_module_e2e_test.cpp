// The vision library's image-codec, video-I/O and GUI modules come with the board's media
// module, and FFmpeg's libraries with its video module, which a program loads only when
// a setting needs it: a run on the synthetic scene, a raw camera or a clip with raw or
// video sinks maps none of the first, and one on the synthetic scene or a raw camera with
// raw sinks maps none of FFmpeg's.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "camera_frames.h"
#include "program_run.h"

namespace {

// Which of the vision library's three modules and FFmpeg's codec library the process
// `pid` has mapped, in this order.
std::string media_libraries_mapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> lines;
  for (std::string line; std::getline(maps, line);) lines.push_back(line);
  std::string found;
  for (const char *name : {"opencv_imgcodecs", "opencv_videoio", "opencv_highgui", "avcodec"})
    for (const std::string &line : lines)
      if (line.find(std::string("/lib") + name + ".so") != std::string::npos) {
        found += found.empty() ? name : std::string(" ") + name;
        break;
      }
  return found;
}

struct MediaCase {
  const char *program;
  std::string camera;  // under the test's directory unless absolute or "synthetic"
  const char *hdmi;    // under the test's directory
  const char *mapped;
};

TEST(MediaModule, OnlyARunThatNeedsTheImageVideoWindowOrFfmpegLibrariesMapsThem) {
  const std::string dir = testsupport::make_temp_dir("media-module");
  std::ofstream(dir + "/one.yuv", std::ios::binary) << std::string(testsupport::kYuvFrameBytes, '\x80');
  const std::string data = SAMPLE_DATA_DIR;
  const MediaCase cases[] = {
      {"movecam", data + "/vtest.avi", "h.mp4", "avcodec"},
      {"movecam", data + "/vtest.avi", "clip.yuv", "avcodec"},
      {"blobcam", "one.yuv", "h.avi", "avcodec"},
      {"blobcam", "one.yuv", "raw.yuv", ""},
      {"facecam", "synthetic", "h.yuv", ""},
      // The video-I/O module links FFmpeg's libraries itself.
      {"movecam", data + "/baboon.jpg", "frames/", "opencv_imgcodecs opencv_videoio opencv_highgui avcodec"},
  };
  for (const MediaCase &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " on " + c.camera + " into " + c.hdmi);
    const std::string hdmi = dir + "/" + c.hdmi, vmem = dir + "/v.gray";
    unlink(vmem.c_str());
    ASSERT_EQ(mkfifo(vmem.c_str(), 0600), 0);
    const std::string camera =
        c.camera[0] == '/' || c.camera == "synthetic" ? c.camera : dir + "/" + c.camera;
    // The board waits for the video memory's reader once the HDMI sink is open: by then
    // every setting has loaded what it needs.
    const pid_t pid = testsupport::start_program(
        c.program, {{"BOARD_CAMERA", camera}, {"BOARD_HDMI", hdmi}, {"BOARD_VMEM", vmem}}, dir + "/out",
        dir + "/err");
    struct stat st;
    const bool opened = testsupport::wait_until([&] { return stat(hdmi.c_str(), &st) == 0; }, 120);
    const std::string mapped = media_libraries_mapped(pid);
    kill(pid, SIGTERM);
    const int status = testsupport::wait_for_exit(pid, 120);
    const auto err = testsupport::read_file(dir + "/err");
    ASSERT_TRUE(opened) << std::string(err.begin(), err.end());
    EXPECT_EQ(mapped, c.mapped);
    EXPECT_EQ(status, 0) << std::string(err.begin(), err.end());
  }
  testsupport::remove_tree(dir);
}

// A run of a program built without a module, and what it must end with.
struct Case {
  testsupport::EnvList env;
  int status;
  std::string err;  // all of it, or its end for a run that goes on
};

void runs_as_said(const char *program, std::initializer_list<Case> cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env.back().second);
    const auto r = testsupport::run_program(program, c.env, 300);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0)
      EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err);
    else
      EXPECT_EQ(r.err, c.err);
  }
}

// Without the module a run that needs it is refused in one line naming it, before any
// file is made; every other run goes on.
TEST(MediaModule, WithoutTheModuleOnlyTheRunsThatNeedItAreRefused) {
  const std::string dir = testsupport::make_temp_dir("media-missing");
  const std::string data = SAMPLE_DATA_DIR, picture = data + "/baboon.jpg", frames = dir + "/frames/";
  const std::string missing =
      ": the board's media module (still pictures, V4L2 cameras, PNG directories, windows and the live "
      "view) cannot be loaded: /nonexistent/board_media.so: cannot open shared object file: No such file or "
      "directory\n";
  const std::initializer_list<Case> cases = {
      {{{"BOARD_CAMERA", data + "/vtest.avi"}, {"BOARD_FRAMES", "2"}, {"BOARD_HDMI", dir + "/h.mp4"}},
       0,
       "; HDMI: " + dir + "/h.mp4 (8 frames); video memory: none\n"},
      {{{"BOARD_CAMERA", picture}, {"BOARD_HDMI", dir + "/p.mp4"}},
       2,
       "board: BOARD_CAMERA=" + picture + missing},
      {{{"BOARD_FRAMES", "2"}, {"BOARD_HDMI", frames}}, 2, "board: BOARD_HDMI=" + frames + missing},
  };
  runs_as_said("nomediacam", cases);
  struct stat st;
  EXPECT_NE(stat((dir + "/p.mp4").c_str(), &st), 0);
  EXPECT_NE(stat(frames.c_str(), &st), 0);
  testsupport::remove_tree(dir);
}

// Without the video module a clip camera or a video sink is refused in one line naming
// it, before any file is made; every other run goes on, a picture camera too.
TEST(VideoModule, WithoutTheModuleOnlyTheRunsThatNeedItAreRefused) {
  const std::string dir = testsupport::make_temp_dir("video-missing");
  const std::string data = SAMPLE_DATA_DIR, clip = data + "/vtest.avi", hdmi = dir + "/h.mp4";
  const std::string missing =
      ": the board's video module (clips and video files) cannot be loaded: /nonexistent/board_video.so: "
      "cannot "
      "open shared object file: No such file or directory\n";
  const std::initializer_list<Case> cases = {
      {{{"BOARD_FRAMES", "2"}, {"BOARD_HDMI", dir + "/h.yuv"}},
       0,
       "; HDMI: " + dir + "/h.yuv (8 frames); video memory: none\n"},
      {{{"BOARD_CAMERA", data + "/baboon.jpg"}, {"BOARD_FRAMES", "2"}},
       0,
       "; HDMI: none; video memory: none\n"},
      {{{"BOARD_CAMERA", clip}}, 2, "board: BOARD_CAMERA=" + clip + missing},
      {{{"BOARD_FRAMES", "2"}, {"BOARD_HDMI", hdmi}}, 2, "board: BOARD_HDMI=" + hdmi + missing},
  };
  runs_as_said("novideocam", cases);
  struct stat st;
  EXPECT_NE(stat(hdmi.c_str(), &st), 0);
  testsupport::remove_tree(dir);
}

}  // namespace

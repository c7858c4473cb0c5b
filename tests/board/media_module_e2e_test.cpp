// The vision library's image-codec, video-I/O and GUI modules come with the board's media
// module, which a program loads only when a setting needs it: a run on the synthetic
// scene, a raw camera or a clip with raw or video sinks maps none of them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../support/camera_frames.h"
#include "../support/program_run.h"

namespace {

// Which of the three modules the process `pid` has mapped, in this order.
std::string media_libraries_mapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> lines;
  for (std::string line; std::getline(maps, line);) lines.push_back(line);
  std::string found;
  for (const char *name : {"imgcodecs", "videoio", "highgui"})
    for (const std::string &line : lines)
      if (line.find(std::string("/libopencv_") + name + ".so") != std::string::npos) {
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

TEST(MediaModule, OnlyARunThatNeedsTheImageVideoOrWindowModulesMapsThem) {
  const std::string dir = testsupport::make_temp_dir("media-module");
  std::ofstream(dir + "/one.yuv", std::ios::binary) << std::string(testsupport::kYuvFrameBytes, '\x80');
  const std::string data = SAMPLE_DATA_DIR;
  const MediaCase cases[] = {
      {"movecam", data + "/vtest.avi", "h.mp4", ""},
      {"blobcam", "one.yuv", "h.avi", ""},
      {"facecam", "synthetic", "h.yuv", ""},
      {"movecam", data + "/baboon.jpg", "frames/", "imgcodecs videoio highgui"},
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
  (void)system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

// The programs built for the board's processor, run under the emulator, against the host
// build's on the same camera: a clip (decoded and scaled bit-exactly on both), the
// synthetic scene and a raw camera file. In lockstep both must display the same frames
// and draw the same video memory, byte for byte, and print the same console but for
// what the processor and the moment decide.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir_test.h"

namespace {

using testsupport::kGrayFrameBytes;
using testsupport::kYuvFrameBytes;

constexpr int kRawFrames = 6;

// A raw camera file: a bright square crossing a grey ramp, a frame per step.
std::string write_raw_camera(const std::string &dir) {
  std::vector<std::vector<unsigned char>> frames;
  for (int k = 0; k < kRawFrames; k++) {
    std::vector<unsigned char> f(kYuvFrameBytes);
    for (int y = 0; y < 1024; y++)
      for (int x = 0; x < 1280; x++) {
        const bool square = x >= 300 + 40 * k && x < 460 + 40 * k && y >= 400 && y < 560;
        unsigned char *p = f.data() + (y * 1280 + x) * 2;
        p[0] = square ? 235 : static_cast<unsigned char>(16 + (x + y) % 200);
        p[1] = square ? (x % 2 ? 90 : 160) : 128;
      }
    frames.push_back(std::move(f));
  }
  const std::string path = dir + "/camera.yuv";
  testsupport::write_frames(path, frames);
  return path;
}

struct Case {
  const char *program;
  const char *camera;  // "raw": the file above
  int frames;
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.program << " on " << c.camera; }

// What a run leaves: its status, its console with what differs between processors and
// runs masked (the measured cycles and rates, the addresses windows are mapped at), and
// both sinks.
struct Outcome {
  testsupport::ProgramResult result;
  std::string console;
  std::vector<unsigned char> hdmi, vmem;
};

// The sinks have the same names in both runs, which the power-off line prints.
Outcome run(const std::string &program, const std::string &camera, int frames, const std::string &dir) {
  Outcome r;
  const std::string hdmi = dir + "/hdmi.yuv", vmem = dir + "/vmem.gray";
  r.result = testsupport::run_program(program,
                                      {{"BOARD_CAMERA", camera},
                                       {"BOARD_FRAMES", std::to_string(frames)},
                                       {"BOARD_HDMI", hdmi},
                                       {"BOARD_VMEM", vmem}},
                                      300);
  static const std::regex timing("Image processing time: [0-9]+, Total FPS: [0-9.]+"),
      address("mapped at address 0x[0-9a-f]+");
  r.console =
      std::regex_replace(std::regex_replace(r.result.out, timing, "Image processing time: #, Total FPS: #"),
                         address, "mapped at address #");
  if (r.result.status == 0) {
    r.hdmi = testsupport::read_file(hdmi);
    r.vmem = testsupport::read_file(vmem);
  }
  unlink(hdmi.c_str());
  unlink(vmem.c_str());
  return r;
}

// The first frame and byte where two sink files differ, or "none".
std::string first_difference(const std::vector<unsigned char> &got, const std::vector<unsigned char> &want,
                             size_t frame_bytes) {
  if (got.size() != want.size())
    return std::to_string(got.size() / frame_bytes) + " frames instead of " +
           std::to_string(want.size() / frame_bytes);
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i])
      return "frame " + std::to_string(i / frame_bytes) + ", byte " + std::to_string(i % frame_bytes) + ": " +
             std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  return "none";
}

class HostBuildMatch : public testsupport::TempDirTest, public testing::WithParamInterface<Case> {};

TEST_P(HostBuildMatch, DisplaysAndDrawsTheHostBuildsBytes) {
  const Case &c = GetParam();
  const std::string host = std::string(HOST_PROGRAM_DIR) + "/" + c.program;
  ASSERT_EQ(access(host.c_str(), X_OK), 0)
      << "the host build's " << c.program << " is not at " << host << ": build the host build first";
  const std::string camera = std::string(c.camera) == "raw" ? write_raw_camera(dir_) : c.camera;

  const Outcome board = run(c.program, camera, c.frames, dir_);
  const Outcome pc = run(host, camera, c.frames, dir_);
  ASSERT_FALSE(board.result.timed_out);
  ASSERT_EQ(board.result.status, 0) << board.result.err;
  ASSERT_EQ(pc.result.status, 0) << pc.result.err;
  ASSERT_GT(pc.hdmi.size(), static_cast<size_t>(c.frames) * kYuvFrameBytes);

  EXPECT_EQ(first_difference(board.hdmi, pc.hdmi, kYuvFrameBytes), "none") << "HDMI picture";
  EXPECT_EQ(first_difference(board.vmem, pc.vmem, kGrayFrameBytes), "none") << "video memory";
  EXPECT_EQ(board.console, pc.console);
  EXPECT_EQ(board.result.err, pc.result.err);
}

const Case kCases[] = {
    {"movecam", SAMPLE_DATA_DIR "/vtest.avi", 10},
    {"movecam", "synthetic", 8},
    {"movecam", "raw", kRawFrames},
    {"blobcam", SAMPLE_DATA_DIR "/vtest.avi", 10},
    {"blobcam", "synthetic", 8},
    {"blobcam", "raw", kRawFrames},
    {"facecam", SAMPLE_DATA_DIR "/Megamind.avi", 10},  // faces, which its candidate finder passes
    {"facecam", "synthetic", 8},
    {"facecam", "raw", kRawFrames},
};

std::string case_name(const testing::TestParamInfo<Case> &info) {
  const std::string camera = info.param.camera;
  const std::string source = camera == "raw" || camera == "synthetic" ? camera : "clip";
  return std::string(info.param.program) + "_" + source;
}

INSTANTIATE_TEST_SUITE_P(Programs, HostBuildMatch, testing::ValuesIn(kCases), case_name);

}  // namespace

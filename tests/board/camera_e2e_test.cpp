// The camera under a real program (the shell's empty fixture, emptycam) when its source
// misbehaves: a raw file cut short while it runs, frames the decoder conceals damage in,
// a decoder that falls behind for ever.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "camera_frames.h"
#include "cpu_affinity.h"
#include "program_run.h"
#include "temp_dir_test.h"

namespace {

using testsupport::kGrayFrameBytes;

// The ring keeps the write channel six stores ahead of the read channel.
constexpr int kDelay = 6;

class CameraEndToEnd : public testsupport::TempDirTest {
 protected:
  // What the file holds; nothing before the program has made it.
  std::string text_of(const std::string &path) const {
    if (access(path.c_str(), F_OK) != 0) return "";
    const auto bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

// 2,000 zeroed bytes inside the data of the AVI chunk `chunk` (counted from 0), which
// holds the picture of that frame of the file's order.
void zero_inside_chunk(std::vector<unsigned char> &bytes, int chunk) {
  const std::string text(bytes.begin(), bytes.end());
  size_t at = text.find("movi");
  for (int k = 0; k <= chunk && at != std::string::npos; k++) at = text.find("00dc", at + 1);
  // A clip the encoder could not write whole (a full disk) has no such chunk.
  ASSERT_TRUE(at != std::string::npos && at + 8 <= bytes.size())
      << "no chunk " << chunk << " in the clip's " << bytes.size() << " bytes";
  const size_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16;
  ASSERT_GT(size, 6000u);
  ASSERT_LE(at + 8 + size, bytes.size());
  std::fill_n(bytes.begin() + static_cast<long>(at + 8 + size / 3), 2000, 0);
}

// A clip of `frames` pictures of noise, 320 x 256, at `fps`, damaged by `damage`.
void write_damaged_clip(const std::string &clip, const char *fourcc, int frames,
                        const std::function<void(std::vector<unsigned char> &)> &damage, double fps = 25) {
  testsupport::write_clip(clip, fourcc, {320, 256}, frames, fps, [&](int k, cv::Mat &bgr) {
    cv::theRNG().state = static_cast<uint64_t>(k + 1);
    cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(255));
  });
  std::vector<unsigned char> bytes = testsupport::read_file(clip);
  // Noise takes tens of kilobytes a frame: less is a clip the encoder could not write.
  ASSERT_GT(bytes.size(), 20000u * static_cast<size_t>(frames)) << clip << " was not written whole";
  damage(bytes);
  testsupport::write_frames(clip, {bytes});
}

// A raw camera file cut to nothing while the board reads it: the camera ends at the
// frame it could not read, with one line, and the run ends as at the end of a source,
// the video sink completed.
TEST_F(CameraEndToEnd, ARawFileCutShortWhileRunningEndsTheCameraThere) {
  // A minute of black frames at the display's rate, in a sparse file of no real size.
  const std::string raw = dir_ + "/camera.yuv", hdmi = dir_ + "/hdmi.mkv", out = dir_ + "/stdout",
                    err = dir_ + "/stderr";
  ASSERT_EQ(close(open(raw.c_str(), O_WRONLY | O_CREAT, 0644)), 0);
  ASSERT_EQ(truncate(raw.c_str(), 3600LL * testsupport::kYuvFrameBytes), 0);
  const pid_t pid = testsupport::start_program(
      "emptycam", {{"BOARD_CAMERA", raw}, {"BOARD_CLOCK", "realtime"}, {"BOARD_HDMI", hdmi}}, out, err);
  // The frame loop has begun.
  const bool looping =
      testsupport::wait_until([&] { return text_of(out).find("Total FPS") != std::string::npos; }, 120);
  ASSERT_EQ(truncate(raw.c_str(), 0), 0);
  const int status = testsupport::wait_for_exit(pid, 120);
  ASSERT_TRUE(looping) << text_of(err);
  ASSERT_EQ(status, 0) << text_of(err);
  const std::string said = text_of(err);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      said, m,
      std::regex(
          "board: BOARD_CAMERA=" + raw +
          ": frame ([0-9]+) cannot be read \\(the file is shorter than when the camera opened it\\); the "
          "camera ends there\n"
          "board: power off: ([0-9]+) camera frames captured, [0-9]+ displayed; HDMI: " +
          hdmi + " \\(([0-9]+) frames, [0-9]+ dropped\\); video memory: none\n")))
      << said;
  EXPECT_EQ(m[1].str(), m[2].str()) << "the camera ends at the frame it could not read";
  EXPECT_EQ(testsupport::video_frames(hdmi, {1280, 1024}), std::stoi(m[3].str()));
}

// A clip of three frames followed by a terabyte of nothing (a sparse file): after them
// the demuxer searches the zeros for the next frame longer than any test lasts, so the
// camera is late for good. The display goes on repeating what it has, and the switch
// ends the run at once, in either clock.
TEST_F(CameraEndToEnd, ACameraLateForGoodHoldsUpNeitherTheDisplayNorTheSwitch) {
  const std::string clip = dir_ + "/late.mkv";
  testsupport::write_clip(clip, "MJPG", {160, 128}, 3, 25,
                          [](int k, cv::Mat &bgr) { bgr.setTo(cv::Scalar(40 * k, 90, 160)); });
  ASSERT_EQ(truncate(clip.c_str(), 1LL << 40), 0);
  struct Row {
    const char *clock;
    int signal;
    // Frames the display has shown (the video memory sink's count) before the signal.
    long shown;
  };
  // In realtime the display goes on at its own pace; in lockstep it waits with the
  // program for the camera's next frame, which it has reached once it has shown three:
  // the signal comes in that wait (the frame clock's own test puts the switch at every
  // point of it).
  const Row rows[] = {{"realtime", SIGINT, 2 + kDelay + 12}, {"lockstep", SIGTERM, 3}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.clock);
    const std::string vmem = dir_ + "/" + row.clock + ".gray", err = dir_ + "/stderr";
    const pid_t pid = testsupport::start_program(
        "emptycam", {{"BOARD_CAMERA", clip}, {"BOARD_CLOCK", row.clock}, {"BOARD_VMEM", vmem}}, "/dev/null",
        err);
    const bool shown = testsupport::wait_until(
        [&] { return testsupport::file_size(vmem) >= row.shown * static_cast<long long>(kGrayFrameBytes); },
        120);
    kill(pid, row.signal);
    const int status = testsupport::wait_for_exit(pid, 30);
    ASSERT_TRUE(shown) << "the display stopped: " << text_of(err);
    ASSERT_EQ(status, 0) << text_of(err);
    const std::string said = text_of(err);
    long captured = -1, displayed = -1;
    ASSERT_EQ(sscanf(said.c_str(), "board: power off: %ld camera frames captured, %ld displayed", &captured,
                     &displayed),
              2)
        << said;
    // The third frame waits for the decoder to say whether a fourth follows.
    EXPECT_LE(captured, 2);
    EXPECT_GE(displayed, row.shown);
  }
}

// Damage the libraries report but get past by themselves (a decoder concealing it in a
// frame it still gives, a demuxer passing over a damaged stretch) is one warning line
// naming the frame, as for a frame the decoder refuses, and the summary counts the frames
// shown damaged and the frames passed over. A file cut short is named as the end of the
// clip.
TEST_F(CameraEndToEnd, DamageTheLibrariesGetPastIsNamedOnceAndCounted) {
  const auto zero_frame_5 = [](std::vector<unsigned char> &bytes) { zero_inside_chunk(bytes, 5); };
  const auto cut_short = [](std::vector<unsigned char> &bytes) { bytes.resize(bytes.size() * 9 / 10); };
  // Inside the first of the two clusters a 1 fps Matroska file has (the muxer starts
  // one every 5 s): the demuxer goes on at the second.
  const auto hole = [](std::vector<unsigned char> &bytes) {
    std::fill_n(bytes.begin() + static_cast<long>(bytes.size() / 4), 20000, 0);
  };
  struct Row {
    const char *name, *fourcc;
    int frames, fps;
    std::function<void(std::vector<unsigned char> &)> damage;
    const char *says;  // the line after the setting; ([0-9]+) the frame
    int frame;         // the frame named; -1: any after the first
    int shown_damaged;
    bool ends;  // the clip ends at the frame named
  };
  const Row rows[] = {
      {"mjpeg.avi", "MJPG", 12, 25, zero_frame_5,
       ": frame ([0-9]+) is damaged \\(shown as the decoder mends it\\); going on past the damage", 5, 1,
       false},
      {"cut.mkv", "avc1", 12, 25, cut_short, ": the clip ends at frame ([0-9]+): the file is cut short", -1,
       0, true},
      {"hole.mkv", "avc1", 12, 1, hole,
       ": frame ([0-9]+) (?:cannot be read \\(the file is damaged there\\)|is damaged \\(shown as the "
       "decoder "
       "mends it\\)); going on past the damage",
       -1, -1, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string clip = dir_ + "/" + row.name;
    write_damaged_clip(clip, row.fourcc, row.frames, row.damage, row.fps);
    if (HasFatalFailure()) return;

    const auto r = testsupport::run_program("emptycam", {{"BOARD_CAMERA", clip}}, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t summary = r.err.find('\n') + 1;
    std::smatch m;
    const std::string line = r.err.substr(0, summary - 1);
    ASSERT_TRUE(std::regex_match(line, m, std::regex("board: BOARD_CAMERA=" + clip + row.says))) << r.err;
    const int frame = std::stoi(m[1].str());
    if (row.frame >= 0)
      EXPECT_EQ(frame, row.frame);
    else
      EXPECT_GT(frame, 0);
    EXPECT_EQ(r.err.find("board:", summary + 1), std::string::npos) << "one warning line only: " << r.err;
    const std::string power_off = r.err.substr(summary);
    ASSERT_TRUE(std::regex_search(power_off, m,
                                  std::regex("^board: power off: ([0-9]+) camera frames captured(, ([0-9]+) "
                                             "skipped as undecodable)?(, ([0-9]+) shown damaged)?, ([0-9]+) "
                                             "displayed;")))
        << r.err;
    const int captured = std::stoi(m[1].str()), skipped = m[3].matched ? std::stoi(m[3].str()) : 0,
              shown_damaged = m[5].matched ? std::stoi(m[5].str()) : 0;
    EXPECT_EQ(std::stoi(m[6].str()), captured + kDelay);
    if (row.shown_damaged >= 0) {
      EXPECT_EQ(shown_damaged, row.shown_damaged);
    }
    if (row.ends) {
      // Every frame before the one named, none after it, and nothing said to be skipped.
      EXPECT_EQ(captured, frame);
      EXPECT_EQ(skipped, 0);
    } else {
      // Every frame of the clip is either captured or counted as passed over.
      EXPECT_EQ(captured + skipped, row.frames);
      if (row.frame < 0) {
        EXPECT_GT(skipped, 0) << "the stretch passed over is counted";
      }
    }
  }
}

// A codec on frame threads decodes several packets at once, and an H.264 clip with
// B-frames gives its frames in another order than its packets: the damage inside one
// packet is named by the frame that packet gives, and a run says and shows the same on
// one, two or four cores.
TEST_F(CameraEndToEnd, DamageUnderFrameThreadsIsNamedByItsPacketOnAnyNumberOfCores) {
  constexpr int kFrames = 12;
  // The encoder shows packet 2 before packet 1 and keeps the order from packet 3 on, so
  // packet 5 is frame 5.
  const std::string clip = dir_ + "/h264.avi", hdmi = dir_ + "/hdmi.yuv";
  write_damaged_clip(clip, "avc1", kFrames,
                     [](std::vector<unsigned char> &bytes) { zero_inside_chunk(bytes, 5); });
  if (HasFatalFailure()) return;
  std::vector<int> core_counts;
  for (const int cpus : {1, 2, 4})
    if (core_counts.empty() || std::min(cpus, testsupport::allowed_cpus()) > core_counts.back())
      core_counts.push_back(std::min(cpus, testsupport::allowed_cpus()));
  std::string first_err;
  std::vector<unsigned char> first_shown;
  for (const int cpus : core_counts) {
    SCOPED_TRACE(std::to_string(cpus) + " core(s)");
    const auto r = testsupport::on_cpus(cpus, [&] {
      return testsupport::run_program("emptycam", {{"BOARD_CAMERA", clip}, {"BOARD_HDMI", hdmi}}, 300);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    if (cpus == core_counts.front()) {
      EXPECT_EQ(r.err, "board: BOARD_CAMERA=" + clip +
                           ": frame 5 is damaged (shown as the decoder mends it); going on past the damage\n"
                           "board: power off: 12 camera frames captured, 1 shown damaged, " +
                           std::to_string(kFrames + kDelay) + " displayed; HDMI: " + hdmi + " (" +
                           std::to_string(kFrames + kDelay) + " frames); video memory: none\n");
      first_err = r.err;
      first_shown = testsupport::read_file(hdmi);
      continue;
    }
    EXPECT_EQ(r.err, first_err);
    EXPECT_TRUE(testsupport::read_file(hdmi) == first_shown)
        << "the displayed frames differ from the one-core run";
  }
}

}  // namespace

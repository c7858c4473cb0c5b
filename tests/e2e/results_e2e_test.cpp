// The results file of the real programs, held against what the same lockstep run
// displayed: each record's findings are the marks on its display frame, its camera frame
// is the picture under them, and the counts are the console's and the graph's. A run
// with the file displays and prints what a run without it does.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "camera_frames.h"
#include "program_run.h"
#include "map.h"
#include "motion_demo.h"
#include "results_file.h"
#include "sds_lib.h"

namespace {

using testsupport::kGrayFrameBytes;
using testsupport::kYuvFrameBytes;
using Bytes = std::vector<unsigned char>;

constexpr int kFrames = testsupport::sanitized_build() ? 3 : 6;
// The first candidates in Megamind.avi are found in camera frame 3.
constexpr int kMegamindFrames = testsupport::sanitized_build() ? 4 : 6;
const std::string kVtest = std::string(SAMPLE_DATA_DIR) + "/vtest.avi";
const std::string kMegamind = std::string(SAMPLE_DATA_DIR) + "/Megamind.avi";

struct ProgramRun {
  testsupport::ProgramResult result;
  std::vector<Bytes> hdmi, vmem;
  std::vector<results::Frame> frames;
};

ProgramRun run(const std::string &program, const std::string &camera, int frames, bool with_results) {
  const std::string dir = testsupport::make_temp_dir("results-e2e");
  testsupport::EnvList env = {{"BOARD_CAMERA", camera},
                              {"BOARD_FRAMES", std::to_string(frames)},
                              {"BOARD_HDMI", dir + "/hdmi.yuv"},
                              {"BOARD_VMEM", dir + "/vmem.gray"}};
  if (with_results) env.push_back({"BOARD_RESULTS", dir + "/found.jsonl"});
  ProgramRun r;
  r.result = testsupport::run_program(program, env, 600);
  if (r.result.status == 0) {
    r.hdmi = testsupport::read_frames(dir + "/hdmi.yuv", kYuvFrameBytes);
    r.vmem = testsupport::read_frames(dir + "/vmem.gray", kGrayFrameBytes);
    if (with_results) r.frames = results::read_results(dir + "/found.jsonl");
  }
  testsupport::remove_tree(dir);
  return r;
}

// The console without what differs from run to run: the timing figures (the host's real
// time) and the windows' addresses.
std::string untimed(const std::string &console) {
  const std::string timed =
      std::regex_replace(console, std::regex("Image processing time: [0-9]+, Total FPS: [0-9.inf]+"), "T");
  return std::regex_replace(timed, std::regex("mapped at address 0x[0-9a-f]+"), "A");
}

cv::Mat picture(const Bytes &frame) {
  return cv::Mat(1024, 1280, CV_8UC2, const_cast<unsigned char *>(frame.data()));
}

// Where the program drew: both bytes 255 (outlines) or movecam's red words.
cv::Mat marks(const cv::Mat &p, bool red) {
  cv::Mat m(p.size(), CV_8UC1);
  for (int y = 0; y < p.rows; y++)
    for (int x = 0; x < p.cols; x++) {
      const cv::Vec2b w = p.at<cv::Vec2b>(y, x);
      m.at<uint8_t>(y, x) =
          red ? (w[0] == 0x4C && w[1] == (x % 2 ? 0xFF : 0x54)) * 255 : (w[0] == 255 && w[1] == 255) * 255;
    }
  return m;
}

// The outlines of a frame's rectangles, drawn as a user would from the record.
cv::Mat outlines(const results::Frame &f) {
  cv::Mat m(1024, 1280, CV_8UC1, cv::Scalar(0));
  for (const results::Finding &fi : f.findings)
    cv::rectangle(m, cv::Rect(int(fi.rect[0]), int(fi.rect[1]), int(fi.rect[2]), int(fi.rect[3])),
                  cv::Scalar(255));
  return m;
}

// Whether the display frame is the record's camera frame (a cleared store when none)
// wherever the program did not draw.
bool picture_is(const Bytes &shown, const cv::Mat &drawn, const Bytes *camera) {
  for (int y = 0; y < 1024; y++)
    for (int x = 0; x < 1280; x++) {
      if (drawn.at<uint8_t>(y, x)) continue;
      const size_t at = (static_cast<size_t>(y) * 1280 + x) * 2;
      for (int b = 0; b < 2; b++)
        if (shown[at + b] != (camera ? (*camera)[at + b] : 0)) return false;
    }
  return true;
}

std::map<long long, const results::Frame *> by_display_frame(const std::vector<results::Frame> &frames) {
  std::map<long long, const results::Frame *> m;
  for (const auto &f : frames) m[f.display_frame] = &f;
  return m;
}

// facecam prints a line per iteration, from the first, which processes a store the camera
// has not reached and makes no record: record i counts what the console's line i + 1
// prints.
void expect_console_counts(const ProgramRun &r) {
  std::vector<long long> printed;
  const std::regex line("\n([0-9]+) candidates found");
  for (std::sregex_iterator it(r.result.out.begin(), r.result.out.end(), line), end; it != end; ++it)
    printed.push_back(std::stoll((*it)[1]));
  ASSERT_LT(r.frames.size(), printed.size());
  for (size_t i = 0; i < r.frames.size(); i++)
    EXPECT_EQ(r.frames[i].count(), printed[i + 1]) << "record " << i;
}

// The graph shown with a movecam record's display frame plots every count up to the
// record's, after the first step's zero and the lead-in's, which processed a store the
// camera had not reached: drawn again from the records by the program's own graph, it is
// the same plane.
void expect_graph_counts(const ProgramRun &r) {
  video_mem = static_cast<unsigned char *>(sds_alloc(VMEM_SIZE));
  memset(video_mem, 0, VMEM_SIZE);
  reset_graph();
  opencv_draw_graph(0, GRAPH_MAXVAL);
  opencv_draw_graph(0, GRAPH_MAXVAL);
  for (const auto &f : r.frames) {
    opencv_draw_graph(static_cast<unsigned>(f.moving_pixels), GRAPH_MAXVAL);
    ASSERT_LT(f.display_frame, static_cast<long long>(r.vmem.size()));
    const Bytes &shown = r.vmem[f.display_frame];
    bool same = true;
    for (int y = 0; y < 720 && same; y++) same = memcmp(&shown[y * 1280], video_mem + y * 2048, 1280) == 0;
    EXPECT_TRUE(same) << "graph at display frame " << f.display_frame;
  }
  sds_free(video_mem);
}

struct Case {
  const char *program;
  std::string camera;
  const char *kind;
  int frames;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.program << " on " << c.camera; }

class ProgramResults : public ::testing::TestWithParam<Case> {};

// One record per camera frame, in order, each with the clip frame and its time in the
// clip. Every displayed frame from the first record's to the last's shows exactly the
// record's findings: outlines where its rectangles run and nowhere else, red pixels as
// many as it counts; under them the picture of its camera frame. The counts are the
// console's and the graph's, and the run shows what a run without the file does.
TEST_P(ProgramResults, EqualWhatTheProgramDrewFrameByFrame) {
  const Case c = GetParam();
  const ProgramRun r = run(c.program, c.camera, c.frames, true);
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_FALSE(r.frames.empty());
  const auto camera = testsupport::camera_frames(c.camera, c.frames);
  const bool movecam = std::string(c.program) == "movecam";
  ASSERT_EQ(r.frames.size(), static_cast<size_t>(c.frames));
  for (size_t i = 0; i < r.frames.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(r.frames[i].camera_frame, static_cast<long long>(i));
    EXPECT_EQ(r.frames[i].clip_frame, static_cast<long long>(i));
    // Each time is rounded to the microsecond, frame 1's too.
    EXPECT_NEAR(r.frames[i].time, static_cast<double>(i) * r.frames[1].time, (i + 1) * 1e-6);
  }
  EXPECT_GT(r.frames[1].time, 0);
  const auto records = by_display_frame(r.frames);
  EXPECT_EQ(records.size(), r.frames.size()) << "one record per display frame";
  long long found = 0;
  for (long long d = r.frames.front().display_frame; d <= r.frames.back().display_frame; d++) {
    SCOPED_TRACE("display frame " + std::to_string(d));
    ASSERT_LT(d, static_cast<long long>(r.hdmi.size()));
    const auto it = records.find(d);
    ASSERT_NE(it, records.end()) << "no record";
    const results::Frame *f = it->second;
    const cv::Mat drawn = marks(picture(r.hdmi[d]), movecam);
    EXPECT_EQ(f->program, c.program);
    EXPECT_EQ(f->kind, c.kind);
    if (movecam) {
      EXPECT_EQ(cv::countNonZero(drawn), f->moving_pixels);
    } else {
      EXPECT_EQ(cv::countNonZero(drawn != outlines(*f)), 0);
      found += static_cast<long long>(f->findings.size());
      // The picture under the marks is the camera's: movecam's is its input delayed by
      // the median's window, checked by its own tests.
      ASSERT_LT(f->camera_frame, static_cast<long long>(camera.size()));
      EXPECT_TRUE(picture_is(r.hdmi[d], drawn, &camera[f->camera_frame]))
          << "camera frame " << f->camera_frame;
    }
  }
  if (std::string(c.program) == "facecam" && c.camera == kMegamind) {
    EXPECT_GT(found, 0) << "no face found at all";
  }

  if (std::string(c.program) == "facecam") expect_console_counts(r);
  if (movecam) expect_graph_counts(r);
  // The results file is only written: the picture, the video memory and the console stay
  // byte for byte what they are without it.
  if (c.camera == kVtest) {
    const ProgramRun without = run(c.program, c.camera, c.frames, false);
    ASSERT_EQ(without.result.status, 0) << without.result.err;
    EXPECT_EQ(untimed(r.result.out), untimed(without.result.out));
    EXPECT_TRUE(r.hdmi == without.hdmi);
    EXPECT_TRUE(r.vmem == without.vmem);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ProgramResults,
                         ::testing::Values(Case{"facecam", kVtest, "candidates", kFrames},
                                           Case{"facecam", kMegamind, "candidates", kMegamindFrames},
                                           Case{"blobcam", kVtest, "boxes", kFrames},
                                           Case{"movecam", kVtest, "moving_pixels", kFrames}),
                         [](const auto &info) {
                           return std::string(info.param.program) +
                                  (info.param.camera == kVtest ? "_vtest" : "_Megamind");
                         });

}  // namespace

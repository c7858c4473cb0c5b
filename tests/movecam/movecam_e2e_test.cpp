// movecam on the board model, judged by what it displays and what the video memory
// window shows. In lockstep the picture shown at display frame d is camera frame d - 3
// marked against camera frame d - 4 (an empty store before the first), and video
// memory frame d holds graph steps 1 to d, step n plotting the count of display frame n.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "program_run.h"
#include "motion_frames.h"
#include "motion_reference.h"
#include "synthetic_scene.h"

namespace {

using namespace motiontest;
using testsupport::kGrayFrameBytes;
using testsupport::kYuvFrameBytes;

constexpr int kDisplayDelay = 3;  // camera frame k is displayed, marked, at display frame k + 3
constexpr int kGraphBottom = 719;

bool is_red(const Picture &p, int r, int c) { return p[at(r, c)] == (c % 2 ? 0xFF4C : 0x544C); }

struct Movecam {
  std::vector<Picture> camera;                   // the frames the board's camera delivered, in order
  std::vector<Picture> shown;                    // raw HDMI sink
  std::vector<std::vector<unsigned char>> vmem;  // raw video memory sink
  testsupport::ProgramResult result;

  // The camera frame at display frame d, and the one the chain compared it with; an
  // empty store before the first. The last frame repeats once the source has ended.
  Picture input(int d) const {
    return d < kDisplayDelay ? picture_of(0) : camera[std::min<size_t>(d - kDisplayDelay, camera.size() - 1)];
  }
  Picture previous(int d) const { return input(d - 1); }
};

Movecam run_movecam(const std::string &camera_setting, int frames, std::vector<Picture> camera) {
  const std::string dir = testsupport::make_temp_dir("movecam-e2e");
  Movecam m;
  m.camera = std::move(camera);
  m.result = testsupport::run_program("movecam", {{"BOARD_CAMERA", camera_setting},
                                                  {"BOARD_FRAMES", std::to_string(frames)},
                                                  {"BOARD_HDMI", dir + "/hdmi.yuv"},
                                                  {"BOARD_VMEM", dir + "/vmem.gray"}});
  if (m.result.status == 0) {
    for (const auto &f : testsupport::read_frames(dir + "/hdmi.yuv", kYuvFrameBytes))
      m.shown.push_back(words_of(f.data()));
    m.vmem = testsupport::read_frames(dir + "/vmem.gray", kGrayFrameBytes);
  }
  testsupport::remove_tree(dir);
  return m;
}

// The picture part of what the chain writes for display frame d, and its count.
struct Expected {
  Picture picture;
  unsigned count;
};

Expected expected_display(const Movecam &m, int d) {
  const ChainResult chain = chain_reference(m.previous(d), m.input(d));
  Picture p(kRows * kCols);
  for (int r = 0; r < kRows; r++)
    std::copy_n(chain.store.begin() + r * kStoreCols, kCols, p.begin() + at(r, 0));
  return {p, chain.count};
}

// The graph plane after steps 1 to v, drawn from the counts of display frames 1 to v.
cv::Mat expected_graph(const std::vector<unsigned> &counts, int v) {
  cv::Mat g(720, 1280, CV_8UC1, cv::Scalar(0));
  cv::Point last(0, kGraphBottom);
  for (int n = 1; n <= v; n++) {
    if (n == 1) cv::rectangle(g, cv::Point(1, 0), cv::Point(1279, kGraphBottom), cv::Scalar(255), 1, 8, 0);
    const long long scaled = static_cast<long long>(counts[n]) * kGraphBottom / 9216;
    const cv::Point next(n, static_cast<int>(std::max(0LL, kGraphBottom - scaled)));
    cv::line(g, last, next, cv::Scalar(255), 2, 8, 0);
    last = next;
  }
  return g;
}

std::string first_difference(const Picture &got, const Picture &want) {
  for (int r = 0; r < kRows; r++)
    for (int c = 0; c < kCols; c++)
      if (got[at(r, c)] != want[at(r, c)])
        return "(" + std::to_string(r) + ", " + std::to_string(c) + "): " + std::to_string(got[at(r, c)]) +
               " instead of " + std::to_string(want[at(r, c)]);
  return "none";
}

// Checks every displayed frame and every video memory frame against the camera
// frames; returns the counts of the display frames.
std::vector<unsigned> expect_exact_output(const Movecam &m) {
  std::vector<unsigned> counts;
  for (int d = 0; d < static_cast<int>(m.shown.size()); d++) {
    const Expected e = expected_display(m, d);
    EXPECT_EQ(first_difference(m.shown[d], e.picture), "none") << "display frame " << d;
    counts.push_back(e.count);
  }
  EXPECT_EQ(m.vmem.size(), m.shown.size());
  for (int v = 0; v < static_cast<int>(m.vmem.size()); v++) {
    const cv::Mat want = expected_graph(counts, v);
    const cv::Mat got(720, 1280, CV_8UC1, const_cast<unsigned char *>(m.vmem[v].data()));
    EXPECT_EQ(cv::countNonZero(got != want), 0) << "video memory frame " << v;
  }
  return counts;
}

int top_of_column(const std::vector<unsigned char> &plane, int x) {
  for (int y = 1; y < kGraphBottom; y++)
    if (plane[y * 1280 + x]) return y;
  return kGraphBottom;
}

constexpr int kSyntheticFrames = testsupport::sanitized_build() ? 8 : 24;

class MovecamOnSyntheticScene : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new Movecam(run_movecam("synthetic", kSyntheticFrames, synthetic_frames(kSyntheticFrames)));
  }
  static void TearDownTestSuite() { delete run_; }
  void SetUp() override {
    ASSERT_FALSE(run_->result.timed_out);
    ASSERT_EQ(run_->result.status, 0) << run_->result.err;
    ASSERT_GE(run_->shown.size(), run_->camera.size() + kDisplayDelay);
  }
  static Movecam *run_;
};
Movecam *MovecamOnSyntheticScene::run_ = nullptr;

TEST_F(MovecamOnSyntheticScene, ShowsEveryCameraFrameMarkedAndPlotsItsCount) { expect_exact_output(*run_); }

TEST_F(MovecamOnSyntheticScene, NewEdgesOfMovingObjectsAreRedAndTheStaticRegionNeverIs) {
  const cv::Rect still = board::synthetic_static_region();
  // From the second camera frame on: the first is compared with an empty store.
  for (int k = 1; k < static_cast<int>(run_->camera.size()); k++) {
    SCOPED_TRACE("camera frame " + std::to_string(k));
    const Picture &shown = run_->shown[k + kDisplayDelay];
    cv::Mat near_objects(kRows, kCols, CV_8UC1, cv::Scalar(0));
    for (long f : {k - 1L, static_cast<long>(k)})
      for (cv::Rect box : board::synthetic_object_boxes(f)) {
        // Sobel and the 5x5 majority reach three pixels beyond an object's outline.
        box = cv::Rect(box.x - 3, box.y - 3, box.width + 6, box.height + 6) & cv::Rect(0, 0, kCols, kRows);
        near_objects(box).setTo(255);
      }
    int red = 0, red_off_objects = 0, red_in_still = 0;
    for (int r = 0; r < kRows; r++)
      for (int c = 0; c < kCols; c++)
        if (is_red(shown, r, c)) {
          red++;
          red_off_objects += near_objects.at<uint8_t>(r, c) == 0;
          red_in_still += still.contains(cv::Point(c, r));
        }
    EXPECT_GT(red, 0);
    EXPECT_EQ(red_off_objects, 0);
    EXPECT_EQ(red_in_still, 0);
  }
}

TEST_F(MovecamOnSyntheticScene, ConsoleHasOneTimingLinePerIteration) {
  const std::string &out = run_->result.out;
  const size_t loop = out.find("Parking started\r\n");
  ASSERT_NE(loop, std::string::npos) << out;
  const std::string lines = out.substr(loop + 17);
  EXPECT_EQ(lines.rfind("Image processing time: 0, Total FPS: ", 0), 0u) << lines.substr(0, 80);
  const std::regex line("Image processing time: [0-9]+, Total FPS: [0-9]+\\.[0-9]{6} \r\n");
  const std::string rest = std::regex_replace(lines, line, "");
  EXPECT_EQ(rest, "");
  const auto n =
      std::distance(std::sregex_iterator(lines.begin(), lines.end(), line), std::sregex_iterator());
  EXPECT_GE(n, static_cast<long>(run_->camera.size() + kDisplayDelay));
}

TEST(MovecamOnClip, MarksLieOnTheWalkingPeopleAndTheGraphRises) {
  const int frames = testsupport::sanitized_build() ? 6 : 30;
  const std::string clip = std::string(SAMPLE_DATA_DIR) + "/vtest.avi";
  const std::vector<Picture> camera = clip_frames(clip, frames);
  ASSERT_EQ(static_cast<int>(camera.size()), frames);
  std::string camera_setting = clip;
  std::string dir;
  if (testsupport::sanitized_build()) {
    // The video decoders are not instrumented and report inside themselves; the camera
    // is fed the same frames raw instead, so the report is about the program alone.
    dir = testsupport::make_temp_dir("movecam-clip");
    std::vector<std::vector<unsigned char>> raw;
    for (const Picture &p : camera) {
      std::vector<unsigned char> f(kYuvFrameBytes);
      for (size_t i = 0; i < p.size(); i++) {
        f[2 * i] = p[i] & 0xFF;
        f[2 * i + 1] = p[i] >> 8;
      }
      raw.push_back(std::move(f));
    }
    camera_setting = dir + "/clip.yuv";
    testsupport::write_frames(camera_setting, raw);
  }
  const Movecam m = run_movecam(camera_setting, frames, camera);
  if (!dir.empty()) testsupport::remove_tree(dir);
  ASSERT_FALSE(m.result.timed_out);
  ASSERT_EQ(m.result.status, 0) << m.result.err;
  ASSERT_GE(m.shown.size(), m.camera.size() + kDisplayDelay);
  expect_exact_output(m);

  // Where people walk, the picture changes between the two frames the chain compares.
  int red = 0, red_where_still = 0;
  for (int k = 1; k < frames; k++) {
    cv::Mat before(kRows, kCols, CV_16UC1, const_cast<uint16_t *>(m.camera[k - 1].data()));
    cv::Mat after(kRows, kCols, CV_16UC1, const_cast<uint16_t *>(m.camera[k].data()));
    cv::Mat luma_before, luma_after, change, moving;
    cv::Mat(before & 0xFF).convertTo(luma_before, CV_8U);
    cv::Mat(after & 0xFF).convertTo(luma_after, CV_8U);
    cv::absdiff(luma_before, luma_after, change);
    cv::dilate(change > 10, moving, cv::Mat(), cv::Point(-1, -1), 6);
    const Picture &shown = m.shown[k + kDisplayDelay];
    for (int r = 0; r < kRows; r++)
      for (int c = 0; c < kCols; c++)
        if (is_red(shown, r, c)) {
          red++;
          red_where_still += moving.at<uint8_t>(r, c) == 0;
        }
  }
  EXPECT_GT(red, 100 * (frames - 1));
  EXPECT_LT(red_where_still, red / 50) << red_where_still << " of " << red << " marks where nothing moved";

  // Graph steps 5 on plot frames in which people walk: clearly above the zero line.
  const std::vector<unsigned char> &plane = m.vmem[frames + kDisplayDelay - 1];
  int above = 0, steps = 0;
  for (int x = kDisplayDelay + 2; x < frames + kDisplayDelay; x++, steps++)
    above += top_of_column(plane, x) < kGraphBottom - 5;
  EXPECT_GE(above, steps * 9 / 10) << above << " of " << steps << " graph steps above the zero line";
}

}  // namespace

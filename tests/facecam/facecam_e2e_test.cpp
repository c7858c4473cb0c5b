// facecam on the board model in lockstep: what the monitor shows and what the console
// says, byte for byte.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "face_kernels.h"
#include "face_pictures.h"
#include "img_filters.h"
#include "overlay.h"
#include "synthetic_scene.h"

// Decoding the test picture takes the image library's GDAL locks in an order that
// ThreadSanitizer flags inside that library; the program under test runs in its own
// process and is checked in full.
extern "C" const char *__tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

// The expected pictures are made here with the library single-threaded: its worker
// threads synchronise in code ThreadSanitizer cannot see.
const bool kLibrarySequential = (cv::setNumThreads(0), true);

namespace {

using testsupport::kYuvFrameBytes;
using Frame = std::vector<unsigned char>;

constexpr int kFrames = testsupport::sanitized_build() ? 3 : 6;
// Camera frame k fills the store that is writingFrame in iteration k - 1 (the first
// before the loop starts), is the chain's input in iteration k + 1, receives its outlines
// in iteration k + 2 and is shown as displayed frame k + 6.
constexpr size_t kDelay = 6;
constexpr size_t kDetectedIn = 1;

struct Expected {
  std::vector<unsigned> list;
  Frame shown;
};

// What the program must make of one camera frame: its candidate list, and the picture
// with the outlines of that list.
Expected expected_for(const Frame &camera) {
  static unsigned short store[NUMROWS * NUMPADCOLS];
  static unsigned char y[NUMROWS * NUMCOLS], eq[NUMROWS * NUMCOLS], s[SMALL_ROWS * SMALL_COLS],
      g[SMALL_ROWS * SMALL_COLS];
  static int sum[SUM_ROWS * SUM_COLS];
  static float sqsum[SUM_ROWS * SUM_COLS];
  Expected e;
  e.list.resize(CANDIDATE_WORDS);
  for (int r = 0; r < NUMROWS; r++)
    for (int c = 0; c < NUMPADCOLS; c++)
      store[r * NUMPADCOLS + c] =
          c < NUMCOLS
              ? (unsigned short)(camera[2 * (r * NUMCOLS + c)] | camera[2 * (r * NUMCOLS + c) + 1] << 8)
              : 0;
  ycbcr_pad2y(store, y);
  equalize_hist(y, eq);
  subsample(eq, s);
  gaussb(s, g);
  integralf(g, sum, sqsum);
  find_candidates_hls(sum, sqsum, e.list.data());
  postprocessing(store, e.list.data());
  e.shown.resize(kYuvFrameBytes);
  for (int r = 0; r < NUMROWS; r++)
    for (int c = 0; c < NUMCOLS; c++) {
      e.shown[2 * (r * NUMCOLS + c)] = (unsigned char)(store[r * NUMPADCOLS + c] & 0xFF);
      e.shown[2 * (r * NUMCOLS + c) + 1] = (unsigned char)(store[r * NUMPADCOLS + c] >> 8);
    }
  return e;
}

// The count of every "%d candidates found" line, in order; each must follow a timing line.
std::vector<int> candidate_counts(const std::string &console) {
  std::vector<int> counts;
  const std::regex line(
      "Image processing time: [0-9]+, Total FPS: [0-9.]+ \r\n([0-9]+) candidates found\r\n");
  for (std::sregex_iterator it(console.begin(), console.end(), line), end; it != end; ++it)
    counts.push_back(std::stoi((*it)[1]));
  return counts;
}

std::string first_difference(const Frame &a, const Frame &b) {
  for (size_t i = 0; i < a.size() && i < b.size(); i++)
    if (a[i] != b[i])
      return "pixel (" + std::to_string(i % 2560 / 2) + ", " + std::to_string(i / 2560) + ") byte " +
             std::to_string(i % 2) + ": " + std::to_string(a[i]) + " instead of " + std::to_string(b[i]);
  return a.size() == b.size() ? "" : "sizes differ";
}

TEST(FacecamOnTheBoard, OutlinesEachFaceOnTheFrameItWasFoundIn) {
  // The face wanders across the picture, so every frame has its own outlines.
  const int offsets[6][2] = {{0, 0}, {-12, -6}, {12, 6}, {-16, 10}, {16, -10}, {4, 12}};
  std::vector<Frame> camera;
  std::vector<Expected> expected;
  for (int k = 0; k < kFrames; k++) {
    camera.push_back(face_pictures::yuyv(face_pictures::messi(offsets[k][0], offsets[k][1])));
    expected.push_back(expected_for(camera.back()));
    ASSERT_GT(expected.back().list[0], 0u) << "frame " << k << " has a face";
  }
  const std::string dir = testsupport::make_temp_dir("facecam-e2e");
  testsupport::write_frames(dir + "/camera.yuv", camera);
  const testsupport::ProgramResult r = testsupport::run_program(
      "facecam", {{"BOARD_CAMERA", dir + "/camera.yuv"}, {"BOARD_HDMI", dir + "/shown.yuv"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;

  const std::vector<Frame> shown = testsupport::read_frames(dir + "/shown.yuv", kYuvFrameBytes);
  ASSERT_EQ(shown.size(), kFrames + kDelay);
  for (size_t i = 0; i < kDelay; i++)
    EXPECT_EQ(shown[i], Frame(kYuvFrameBytes, 0)) << "displayed frame " << i;
  for (int k = 0; k < kFrames; k++) {
    SCOPED_TRACE("camera frame " + std::to_string(k));
    EXPECT_EQ(first_difference(shown[k + kDelay], expected[k].shown), "");
    // Each outline is white in both bytes and surrounds the face, which sits 8 frame
    // pixels per source pixel of offset from the centre.
    const int face_x = 640 - 8 * offsets[k][0], face_y = 512 - 8 * offsets[k][1];
    for (unsigned i = 1; i <= expected[k].list[0]; i++) {
      const int left = (int)(expected[k].list[i] >> 16) * NUMCOLS / SMALL_COLS;
      const int top = (int)(expected[k].list[i] & 0xFFFF) * NUMROWS / SMALL_ROWS;
      EXPECT_TRUE(face_x > left && face_x < left + 286 && face_y > top && face_y < top + 287)
          << "outline at (" << left << ", " << top << ")";
      const size_t corner = 2 * ((size_t)top * NUMCOLS + left);
      EXPECT_EQ(shown[k + kDelay][corner], 255);
      EXPECT_EQ(shown[k + kDelay][corner + 1], 255);
    }
  }

  // A cleared store first, then each frame's own count.
  const std::vector<int> counts = candidate_counts(r.out);
  ASSERT_GE(counts.size(), kFrames + kDetectedIn) << r.out;
  EXPECT_EQ(counts[0], 0);
  for (int k = 0; k < kFrames; k++)
    EXPECT_EQ(counts[k + kDetectedIn], (int)expected[k].list[0]) << "camera frame " << k;
}

TEST(FacecamOnTheBoard, SceneWithoutFacesHasNoCandidatesAndNoOutlines) {
  const std::string dir = testsupport::make_temp_dir("facecam-e2e-synthetic");
  const testsupport::ProgramResult r = testsupport::run_program(
      "facecam", {{"BOARD_FRAMES", std::to_string(kFrames)}, {"BOARD_HDMI", dir + "/shown.yuv"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<int> counts = candidate_counts(r.out);
  ASSERT_GE(counts.size(), kFrames + kDetectedIn) << r.out;
  for (size_t i = 0; i < counts.size(); i++) EXPECT_EQ(counts[i], 0) << "iteration " << i;

  const std::vector<Frame> shown = testsupport::read_frames(dir + "/shown.yuv", kYuvFrameBytes);
  ASSERT_EQ(shown.size(), kFrames + kDelay);
  Frame scene(kYuvFrameBytes);
  for (int k = 0; k < kFrames; k++) {
    board::render_synthetic_yuyv(k, scene.data(), 2 * NUMCOLS);
    EXPECT_EQ(first_difference(shown[k + kDelay], scene), "") << "camera frame " << k;
  }
}

}  // namespace

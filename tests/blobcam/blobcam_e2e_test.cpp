// blobcam on the board model: what the display and the video memory window show.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "../support/program_run.h"
#include "ccl.h"
#include "image_cores.h"
#include "synthetic_scene.h"

namespace {

using testsupport::kGrayFrameBytes;
using testsupport::kYuvFrameBytes;
using Frame = std::vector<unsigned char>;

constexpr int kPictureLineBytes = 2 * NUMCOLS;
constexpr int kStoreLineBytes = 2 * NUMPADCOLS;
constexpr int kVmemCols = 1280, kVmemRows = 720;
// The ring keeps the read channel six stores behind the write channel; the first
// input of the chain is a store the camera has not reached yet, still cleared.
constexpr int kDisplayDelay = 6;

std::string first_difference(const Frame &got, const Frame &want, int line_bytes) {
  if (got.size() != want.size())
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i])
      return "row " + std::to_string(i / line_bytes) + " byte " + std::to_string(i % line_bytes) + " is " +
             std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
  return "";
}

// The chain and the labelling as the bodies define them, frame by frame, with the
// results a user sees: the boxes in camera pixels and the video-memory rows.
class ReferenceChain {
 public:
  struct Result {
    std::vector<cv::Rect> boxes;
    Frame vmem_plane;  // 1280 x 720
  };

  Result frame(std::vector<unsigned short> &store) {
    ycbcr_pad2rgb(store.data(), rgb_.data());
    subsample(rgb_.data(), grgb_.data());
    gaussb(grgb_.data(), frgb_.data());
    MogColor(frgb_.data(), raw_.data(), w_.data(), m_.data(), v_.data(), w_.data(), m_.data(), v_.data());
    erosion(raw_.data(), outd_.data());
    dilation(outd_.data(), outf_.data());
    Result r;
    std::vector<unsigned char> rows(MASK_OUT_BYTES);
    y2y_ext(outf_.data(), rows.data());
    r.vmem_plane.assign(kGrayFrameBytes, 0);
    for (int y = 0; y < NUMROWS_SUB; y++)
      memcpy(&r.vmem_plane[y * kVmemCols], &rows[y * NUMPADCOLS_SOUT], kVmemCols);
    GstTags tags;
    ccl(outf_.data(), &tags);
    for (unsigned i = 0; i < tags.size; i++) {
      const GstTabLine &b = tags.frg[i];
      r.boxes.emplace_back(3 * b.top.x, 3 * b.top.y, 3 * (b.bot.x - b.top.x), 3 * (b.bot.y - b.top.y));
    }
    return r;
  }

 private:
  std::vector<unsigned int> rgb_ = std::vector<unsigned int>(NUMROWS * NUMCOLS);
  std::vector<unsigned int> grgb_ = std::vector<unsigned int>(NUMPIXELS_SUB), frgb_ = grgb_;
  std::vector<float> w_ = std::vector<float>(MOG_WEIGHTS), m_ = std::vector<float>(MOG_MEANS),
                     v_ = std::vector<float>(MOG_VARS);
  std::vector<unsigned char> raw_ = std::vector<unsigned char>(MASK_BYTES), outd_ = raw_, outf_ = raw_;
};

// White outlines drawn pixel by pixel: both bytes of each outline pixel are 255.
void draw_outlines(Frame &picture, const std::vector<cv::Rect> &boxes) {
  for (const cv::Rect &b : boxes) {
    if (b.width <= 0 || b.height <= 0) continue;
    const int x1 = b.x + b.width - 1, y1 = b.y + b.height - 1;
    for (int y = b.y; y <= y1; y++)
      for (int x = b.x; x <= x1; x++)
        if (x == b.x || x == x1 || y == b.y || y == y1) {
          picture[y * kPictureLineBytes + 2 * x] = 255;
          picture[y * kPictureLineBytes + 2 * x + 1] = 255;
        }
  }
}

// Bounding rectangles of the white outlines on a displayed picture (overlapping
// outlines come out as one).
std::vector<cv::Rect> outlines_on(const Frame &picture) {
  cv::Mat white(NUMROWS, NUMCOLS, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < NUMROWS; y++)
    for (int x = 0; x < NUMCOLS; x++)
      if (picture[y * kPictureLineBytes + 2 * x] == 255 && picture[y * kPictureLineBytes + 2 * x + 1] == 255)
        white.at<unsigned char>(y, x) = 255;
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(white, labels, stats, centroids, 8);
  std::vector<cv::Rect> rects;
  for (int i = 1; i < n; i++)
    rects.emplace_back(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
  return rects;
}

class BlobcamOnTheBoard : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir("blobcam"); }
  void TearDown() override { (void)system(("rm -rf '" + dir_ + "'").c_str()); }

  testsupport::ProgramResult run(const std::string &camera, int frames) {
    const auto r = testsupport::run_program("blobcam", {{"BOARD_CAMERA", camera},
                                                        {"BOARD_FRAMES", std::to_string(frames)},
                                                        {"BOARD_HDMI", hdmi()},
                                                        {"BOARD_VMEM", vmem()}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  std::string hdmi() const { return dir_ + "/hdmi.yuv"; }
  std::string vmem() const { return dir_ + "/vmem.gray"; }

  std::string dir_;
};

// A new colour needs a weight well below the background's to count as foreground, so
// objects are found reliably only once the background has been seen for a while.
constexpr int kBackgroundEstablished = 40;
constexpr int kSyntheticFrames = testsupport::sanitized_build() ? 48 : 100;

TEST_F(BlobcamOnTheBoard, SyntheticSceneShowsEveryFrameWithItsBoxesAndTheMaskOneFrameBehind) {
  const auto r = run("synthetic", kSyntheticFrames);
  const std::vector<Frame> shown = testsupport::read_frames(hdmi(), kYuvFrameBytes);
  const std::vector<Frame> window = testsupport::read_frames(vmem(), kGrayFrameBytes);
  ASSERT_EQ(shown.size(), size_t(kSyntheticFrames + kDisplayDelay));
  ASSERT_EQ(window.size(), shown.size());

  size_t timing_lines = 0;
  for (size_t p = 0; (p = r.out.find("Image processing time: ", p)) != std::string::npos; p++) timing_lines++;
  EXPECT_GE(timing_lines, shown.size() - 1);

  // Chain input n is camera frame n - 1; input 0 is the cleared store. After the
  // last camera frame the camera keeps seeing it while the pipeline drains.
  ReferenceChain chain;
  std::vector<ReferenceChain::Result> results;
  std::vector<unsigned short> store(NUMROWS * NUMPADCOLS, 0);
  for (size_t n = 0; n + 2 < shown.size(); n++) {
    if (n > 0)
      board::render_synthetic_yuyv(std::min<long>(n - 1, kSyntheticFrames - 1),
                                   reinterpret_cast<uint8_t *>(store.data()), kStoreLineBytes);
    results.push_back(chain.frame(store));
  }

  // Display frame j shows the store of chain input j - 5 with that input's boxes.
  // The window at display frame j holds the cleaned mask of chain input j - 2.
  for (size_t j = 0; j < shown.size(); j++) {
    Frame want(kYuvFrameBytes, 0);
    if (j >= kDisplayDelay) board::render_synthetic_yuyv(j - kDisplayDelay, want.data(), kPictureLineBytes);
    if (j + 1 >= kDisplayDelay) draw_outlines(want, results[j + 1 - kDisplayDelay].boxes);
    EXPECT_EQ(first_difference(shown[j], want, kPictureLineBytes), "") << "displayed frame " << j;

    const Frame empty(kGrayFrameBytes, 0);
    const Frame &mask = j >= 2 ? results[j - 2].vmem_plane : empty;
    EXPECT_EQ(first_difference(window[j], mask, kVmemCols), "") << "video memory at displayed frame " << j;
  }

  // The cleared first input and then the first camera frame are all new: one box
  // around the whole sampled picture.
  EXPECT_EQ(outlines_on(shown[kDisplayDelay - 1]), std::vector<cv::Rect>{cv::Rect(0, 0, 1272, 1020)});
  EXPECT_EQ(outlines_on(shown[kDisplayDelay]), std::vector<cv::Rect>{cv::Rect(0, 0, 1272, 1020)});

  // Once the background is well established, every object lies almost wholly in a
  // box on its own picture, and no box lies in the part of the scene that never moves.
  const cv::Rect still = board::synthetic_static_region();
  for (int k = kBackgroundEstablished; k < kSyntheticFrames; k++) {
    const std::vector<cv::Rect> boxes = outlines_on(shown[k + kDisplayDelay]);
    for (const cv::Rect &object : board::synthetic_object_boxes(k)) {
      int covered = 0;
      for (const cv::Rect &b : boxes) covered = std::max(covered, (b & object).area());
      EXPECT_GE(covered * 10, object.area() * 9) << "camera frame " << k << ": object at " << object;
    }
    for (const cv::Rect &b : boxes)
      EXPECT_LT(b.y, still.y) << "camera frame " << k << ": box " << b
                              << " lies in the still part of the scene";
  }
}

TEST_F(BlobcamOnTheBoard, BoxesFollowThePeopleWalkingInTheSampleClip) {
  const int frames = testsupport::sanitized_build() ? 30 : 120;
  run(std::string(SAMPLE_DATA_DIR) + "/vtest.avi", frames);
  const std::vector<Frame> shown = testsupport::read_frames(hdmi(), kYuvFrameBytes);
  ASSERT_EQ(shown.size(), size_t(frames + kDisplayDelay));

  // After the model has seen the scene for a few frames, the boxes are of people,
  // not of the whole picture, and lie inside the clip's part of the camera frame.
  const cv::Rect picture(0, 0, NUMCOLS, NUMROWS);
  int frames_with_boxes = 0, checked = 0;
  for (int k = 10; k < frames; k++, checked++) {
    const std::vector<cv::Rect> boxes = outlines_on(shown[k + kDisplayDelay]);
    frames_with_boxes += boxes.empty() ? 0 : 1;
    for (const cv::Rect &b : boxes) {
      EXPECT_LT(b.area(), picture.area() / 4) << "camera frame " << k << ": box " << b;
      EXPECT_EQ(b & picture, b);
    }
  }
  EXPECT_GE(frames_with_boxes, checked * 9 / 10);
}

}  // namespace

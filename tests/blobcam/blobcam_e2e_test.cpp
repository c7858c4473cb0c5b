// blobcam on the board model: what the display and the video memory window show.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "camera_frames.h"
#include "program_run.h"
#include "ccl.h"
#include "colour_conversion.h"
#include "image_cores.h"
#include "synthetic_scene.h"
#include "temp_dir_test.h"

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
// The box around every sampled pixel, (0, 0) to (424, 340), in camera pixels.
const cv::Rect kWholePicture(0, 0, 1272, 1020);

std::string first_difference(const Frame &got, const Frame &want, int line_bytes) {
  if (got.size() != want.size())
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i])
      return "row " + std::to_string(i / line_bytes) + " byte " + std::to_string(i % line_bytes) + " is " +
             std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
  return "";
}

// The chain and the labelling frame by frame (the twins proven equal to the bodies
// stand in for them), with what a user sees: the boxes in camera pixels and the
// video-memory rows.
class ReferenceChain {
 public:
  struct Result {
    std::vector<cv::Rect> boxes;
    Frame vmem_plane;  // 1280 x 720
  };

  Result frame(std::vector<unsigned short> &store) {
    ycbcr_pad2rgb_fast(store.data(), rgb_.data());
    subsample_fast(rgb_.data(), grgb_.data());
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

// One frame at a time from a raw sink file.
class FrameFile {
 public:
  FrameFile(const std::string &path, size_t frame_bytes) : f_(path, std::ios::binary), bytes_(frame_bytes) {
    f_.seekg(0, std::ios::end);
    const size_t size = static_cast<size_t>(f_.tellg());
    count_ = size / bytes_;
    partial_ = size % bytes_ != 0;
  }
  size_t count() const { return partial_ ? 0 : count_; }
  Frame read(size_t j) {
    Frame fr(bytes_);
    f_.seekg(static_cast<std::streamoff>(j * bytes_));
    f_.read(reinterpret_cast<char *>(fr.data()), static_cast<std::streamsize>(bytes_));
    return fr;
  }

 private:
  std::ifstream f_;
  size_t bytes_, count_ = 0;
  bool partial_ = false;
};

// Writes camera frame k (0 <= k < frames) as 1024 rows of `stride` bytes.
using CameraFrames = std::function<void(long k, uint8_t *dst, size_t stride)>;

class BlobcamOnTheBoard : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    // The reference runs on this thread alone, as the kernels do on the accelerator.
    cv::setNumThreads(0);
    TempDirTest::SetUp();
  }

  void run(const std::string &camera, int frames, const std::string &hdmi) {
    const auto r = testsupport::run_program("blobcam", {{"BOARD_CAMERA", camera},
                                                        {"BOARD_FRAMES", std::to_string(frames)},
                                                        {"BOARD_HDMI", hdmi},
                                                        {"BOARD_VMEM", vmem()}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t timing_lines = 0;
    for (size_t p = 0; (p = r.out.find("Image processing time: ", p)) != std::string::npos; p++)
      timing_lines++;
    EXPECT_GE(timing_lines, size_t(frames + kDisplayDelay - 1));
  }
  std::string hdmi() const { return dir_ + "/hdmi.yuv"; }
  std::string vmem() const { return dir_ + "/vmem.gray"; }

  // Checks every displayed frame and every video-memory frame of a run on `frames`
  // camera frames against the reference, byte for byte; the outlines on the picture
  // of each camera frame.
  std::vector<std::vector<cv::Rect>> expect_exact_output(const CameraFrames &camera, int frames) {
    FrameFile shown(hdmi(), kYuvFrameBytes), window(vmem(), kGrayFrameBytes);
    EXPECT_EQ(shown.count(), size_t(frames + kDisplayDelay));
    EXPECT_EQ(window.count(), shown.count());

    // Chain input n is camera frame n - 1; input 0 is the cleared store. After the
    // last camera frame the camera keeps seeing it while the pipeline drains.
    ReferenceChain chain;
    std::vector<ReferenceChain::Result> results;
    std::vector<unsigned short> store(NUMROWS * NUMPADCOLS, 0);
    for (size_t n = 0; n + 2 < shown.count(); n++) {
      if (n > 0)
        camera(std::min<long>(n - 1, frames - 1), reinterpret_cast<uint8_t *>(store.data()), kStoreLineBytes);
      results.push_back(chain.frame(store));
    }

    // Display frame j shows the store of chain input j - 5 with that input's boxes;
    // the window at display frame j holds the cleaned mask of chain input j - 2.
    std::vector<std::vector<cv::Rect>> outlines;
    const Frame empty(kGrayFrameBytes, 0);
    for (size_t j = 0; j < shown.count(); j++) {
      Frame want(kYuvFrameBytes, 0);
      if (j >= kDisplayDelay) camera(static_cast<long>(j - kDisplayDelay), want.data(), kPictureLineBytes);
      if (j + 1 >= kDisplayDelay) draw_outlines(want, results[j + 1 - kDisplayDelay].boxes);
      const Frame got = shown.read(j);
      EXPECT_EQ(first_difference(got, want, kPictureLineBytes), "") << "displayed frame " << j;
      if (j >= kDisplayDelay) outlines.push_back(outlines_on(got));
      EXPECT_EQ(first_difference(window.read(j), j >= 2 ? results[j - 2].vmem_plane : empty, kVmemCols), "")
          << "video memory at displayed frame " << j;
    }
    // The first input, a cleared store, is all new to the empty model: one box around
    // the whole sampled picture, shown just before the first camera frame.
    EXPECT_EQ(outlines_on(shown.read(kDisplayDelay - 1)), std::vector<cv::Rect>{kWholePicture});
    return outlines;
  }
};

// A new colour needs a weight well below the background's to count as foreground, so
// objects are found reliably only once the background has been seen for a while.
constexpr int kBackgroundEstablished = 40;

TEST_F(BlobcamOnTheBoard, SyntheticSceneShowsEveryFrameWithItsBoxesAndTheMaskOneFrameBehind) {
  const int frames = testsupport::sanitized_build() ? 44 : 100;
  run("synthetic", frames, hdmi());
  const auto outlines = expect_exact_output(board::render_synthetic_yuyv, frames);
  ASSERT_EQ(outlines.size(), size_t(frames));
  // Nothing of the first camera frame resembles the cleared store.
  EXPECT_EQ(outlines[0], std::vector<cv::Rect>{kWholePicture});

  // Every object lies almost wholly in a box on its own picture, and no box lies in
  // the part of the scene that never moves.
  const cv::Rect still = board::synthetic_static_region();
  for (int k = kBackgroundEstablished; k < frames; k++) {
    for (const cv::Rect &object : board::synthetic_object_boxes(k)) {
      int covered = 0;
      for (const cv::Rect &b : outlines[k]) covered = std::max(covered, (b & object).area());
      EXPECT_GE(covered * 10, object.area() * 9) << "camera frame " << k << ": object at " << object;
    }
    for (const cv::Rect &b : outlines[k])
      EXPECT_LT(b.y, still.y) << "camera frame " << k << ": box " << b
                              << " lies in the still part of the scene";
  }
}

// The sample clip as the camera delivers it: scaled into the frame with black bars.
class SampleClip : public BlobcamOnTheBoard {
 protected:
  static constexpr int kFrames = testsupport::sanitized_build() ? 30 : 90;
  const std::string path_ = std::string(SAMPLE_DATA_DIR) + "/vtest.avi";

  void SetUp() override {
    BlobcamOnTheBoard::SetUp();
    cv::VideoCapture clip(path_);
    ASSERT_TRUE(clip.isOpened()) << path_;
    content_ = board::letterbox({static_cast<int>(clip.get(cv::CAP_PROP_FRAME_WIDTH)),
                                 static_cast<int>(clip.get(cv::CAP_PROP_FRAME_HEIGHT))});
    const auto frames = testsupport::camera_frames(path_, kFrames);
    ASSERT_EQ(frames.size(), size_t(kFrames));
    testsupport::write_frames(camera(), frames);
  }
  std::string camera() const { return dir_ + "/vtest.yuv"; }

  cv::Rect content_;
};

TEST_F(SampleClip, BoxesFollowThePeopleWalking) {
  run(camera(), kFrames, hdmi());
  FrameFile frames(camera(), kYuvFrameBytes);
  const auto outlines = expect_exact_output(
      [&](long k, uint8_t *dst, size_t stride) {
        const Frame f = frames.read(static_cast<size_t>(k));
        for (int y = 0; y < NUMROWS; y++)
          memcpy(dst + y * stride, &f[y * kPictureLineBytes], kPictureLineBytes);
      },
      kFrames);
  ASSERT_EQ(outlines.size(), size_t(kFrames));

  // People walk through the whole clip: after a few frames there are boxes on
  // nearly every picture, each of one or a few people, all on the clip's part.
  int frames_with_boxes = 0, checked = 0;
  for (int k = 10; k < kFrames; k++, checked++) {
    frames_with_boxes += outlines[k].empty() ? 0 : 1;
    for (const cv::Rect &b : outlines[k]) {
      EXPECT_LT(b.area(), content_.area() / 10) << "camera frame " << k << ": box " << b;
      EXPECT_EQ(b & content_, b) << "camera frame " << k << ": box " << b << " outside " << content_;
    }
  }
  EXPECT_GE(frames_with_boxes, checked * 9 / 10);
}

TEST_F(SampleClip, PlaysTheSameFromTheVideoFile) {
  run(path_, kFrames, dir_ + "/from-file.yuv");
  run(camera(), kFrames, hdmi());
  FrameFile from_file(dir_ + "/from-file.yuv", kYuvFrameBytes), from_raw(hdmi(), kYuvFrameBytes);
  ASSERT_EQ(from_file.count(), from_raw.count());
  for (size_t j = 0; j < from_raw.count(); j++)
    ASSERT_EQ(first_difference(from_file.read(j), from_raw.read(j), kPictureLineBytes), "")
        << "displayed frame " << j;
}

}  // namespace

// The board's own scaler of a clip's pictures: its vector code against its plain loops,
// and its pictures against the general scaler's bilinear ones.
#include "clip_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vector_units.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using board::ClipScaler;

// A 4:2:0 picture and the 4:2:2 planes scaled from it.
struct Picture {
  cv::Mat y, u, v;
  Picture(cv::Size size, bool smooth, unsigned seed) {
    const cv::Size chroma((size.width + 1) / 2, (size.height + 1) / 2);
    std::mt19937 random(seed);
    for (cv::Mat *m : {&y, &u, &v}) {
      *m = cv::Mat(m == &y ? size : chroma, CV_8UC1);
      for (int r = 0; r < m->rows; r++)
        for (int c = 0; c < m->cols; c++) m->at<uint8_t>(r, c) = static_cast<uint8_t>(random());
      // Natural pictures change gently from sample to sample.
      if (smooth) cv::GaussianBlur(*m, *m, cv::Size(0, 0), m == &y ? 3 : 1.5);
    }
  }
};

struct Planes {
  cv::Mat y, cb, cr;
  explicit Planes(cv::Size content)
      : y(content, CV_8UC1, cv::Scalar(7)),
        cb(content.height, content.width / 2, CV_8UC1, cv::Scalar(7)),
        cr(content.height, content.width / 2, CV_8UC1, cv::Scalar(7)) {}
};

enum class Code { fastest, plain };

// The scaler made with every vector step the processor has, or with none.
Planes scaled(const Picture &p, cv::Size content, bool full_range, Code code) {
  if (code == Code::plain) accel::allow_only({});
  ClipScaler scaler(p.y.size(), content, full_range);
  accel::allow_all();
  Planes out(content);
  const uint8_t *const src[3] = {p.y.data, p.u.data, p.v.data};
  const int stride[3] = {static_cast<int>(p.y.step), static_cast<int>(p.u.step), static_cast<int>(p.v.step)};
  scaler.scale(src, stride, out.y.data, out.y.step, out.cb.data, out.cr.data, out.cb.step);
  return out;
}

// The general scaler's bilinear 4:2:2, studio range out, as the clip decoder used it for
// every clip.
Planes general(const Picture &p, cv::Size content, bool full_range) {
  SwsContext *sws =
      sws_getContext(p.y.cols, p.y.rows, AV_PIX_FMT_YUV420P, content.width, content.height,
                     AV_PIX_FMT_YUV422P, SWS_BILINEAR | SWS_BITEXACT, nullptr, nullptr, nullptr);
  int *inverse, *table, src_range, dst_range, brightness, contrast, saturation;
  sws_getColorspaceDetails(sws, &inverse, &src_range, &table, &dst_range, &brightness, &contrast,
                           &saturation);
  sws_setColorspaceDetails(sws, inverse, full_range, table, 0, brightness, contrast, saturation);
  Planes out(content);
  // Room for what its vector code writes past a line.
  cv::Mat y(content.height + 1, content.width + 64, CV_8UC1),
      cb(content.height + 1, content.width / 2 + 64, CV_8UC1),
      cr(content.height + 1, content.width / 2 + 64, CV_8UC1);
  const uint8_t *const src[4] = {p.y.data, p.u.data, p.v.data, nullptr};
  const int stride[4] = {static_cast<int>(p.y.step), static_cast<int>(p.u.step), static_cast<int>(p.v.step),
                         0};
  uint8_t *const dst[4] = {y.data, cb.data, cr.data, nullptr};
  const int dst_stride[4] = {static_cast<int>(y.step), static_cast<int>(cb.step), static_cast<int>(cr.step),
                             0};
  sws_scale(sws, src, stride, 0, p.y.rows, dst, dst_stride);
  sws_freeContext(sws);
  y(cv::Rect(cv::Point(), out.y.size())).copyTo(out.y);
  cb(cv::Rect(cv::Point(), out.cb.size())).copyTo(out.cb);
  cr(cv::Rect(cv::Point(), out.cr.size())).copyTo(out.cr);
  return out;
}

struct Sizes {
  cv::Size source, content;
};

// Sizes where the vector steps run up to the source row's end, and some where the plain
// loop does most: odd widths, a single column, a picture kept at its size.
const Sizes kSizes[] = {{{768, 576}, {1280, 960}},  {{640, 480}, {1280, 960}},   {{1280, 720}, {1280, 720}},
                        {{719, 405}, {1280, 720}},  {{33, 17}, {1280, 660}},     {{1, 1}, {1024, 1024}},
                        {{100, 1024}, {100, 1024}}, {{1279, 1023}, {1280, 1024}}};

TEST(ClipScaler, TheVectorCodeGivesThePlainLoopsBytes) {
  for (const Sizes &s : kSizes)
    for (const bool full_range : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << s.source << " -> " << s.content << (full_range ? " full range" : ""));
      const Picture picture(s.source, false, 1);
      const Planes fast = scaled(picture, s.content, full_range, Code::fastest);
      const Planes plain = scaled(picture, s.content, full_range, Code::plain);
      EXPECT_EQ(cv::norm(fast.y, plain.y, cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(fast.cb, plain.cb, cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(fast.cr, plain.cr, cv::NORM_INF), 0);
    }
}

TEST(ClipScaler, APictureKeptAtItsSizeKeepsItsLuma) {
  const Picture picture({1280, 720}, false, 2);
  const Planes out = scaled(picture, {1280, 720}, false, Code::fastest);
  EXPECT_EQ(cv::norm(out.y, picture.y, cv::NORM_INF), 0);
  // Chroma rows between two source rows are their mean, across as they were.
  cv::Mat chroma;
  cv::resize(picture.u, chroma, out.cb.size(), 0, 0, cv::INTER_LINEAR);
  EXPECT_LE(cv::norm(out.cb, chroma, cv::NORM_INF), 1);
}

TEST(ClipScaler, ItsPicturesAreTheGeneralScalersBilinearOnesToWithinRounding) {
  for (const Sizes &s : {kSizes[0], kSizes[1], kSizes[3]})
    for (const bool full_range : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << s.source << " -> " << s.content << (full_range ? " full range" : ""));
      const Picture picture(s.source, true, 3);
      const Planes ours = scaled(picture, s.content, full_range, Code::fastest);
      const Planes theirs = general(picture, s.content, full_range);
      EXPECT_GE(cv::PSNR(ours.y, theirs.y), 50.0);
      EXPECT_GE(cv::PSNR(ours.cb, theirs.cb), 50.0);
      EXPECT_GE(cv::PSNR(ours.cr, theirs.cr), 50.0);
    }
}

// Bilinear with centres aligned and edges repeated, in exact fractions: where a source
// sample is 1, 2 or 4 output samples each way every weight is a whole number of 64ths,
// so the result rounded half up is what the scaler must give, byte for byte.
cv::Mat exact_bilinear(const cv::Mat &src, cv::Size out) {
  auto position = [](int i, int from, int to, int &near, double &far_weight) {
    const double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, from - 1.0);
    near = std::min(static_cast<int>(at), from - 1);
    far_weight = at - near;
  };
  cv::Mat dst(out, CV_8UC1);
  for (int y = 0; y < out.height; y++) {
    int r;
    double fy;
    position(y, src.rows, out.height, r, fy);
    const int r2 = std::min(r + 1, src.rows - 1);
    for (int x = 0; x < out.width; x++) {
      int c;
      double fx;
      position(x, src.cols, out.width, c, fx);
      const int c2 = std::min(c + 1, src.cols - 1);
      auto at = [&](int rr, int cc) { return static_cast<double>(src.at<uint8_t>(rr, cc)); };
      const double top = at(r, c) * (1 - fx) + at(r, c2) * fx,
                   bottom = at(r2, c) * (1 - fx) + at(r2, c2) * fx;
      dst.at<uint8_t>(y, x) = static_cast<uint8_t>(std::floor(top * (1 - fy) + bottom * fy + 0.5));
    }
  }
  return dst;
}

TEST(ClipScaler, DoublingGivesTheExactBilinearBytes) {
  // Luma doubled or kept each way; chroma, half as tall in 4:2:0, goes up four times down.
  const Sizes sizes[] = {
      {{64, 48}, {128, 96}}, {{64, 48}, {64, 96}}, {{64, 48}, {128, 48}}, {{640, 480}, {1280, 960}}};
  for (const Sizes &s : sizes)
    for (const Code code : {Code::plain, Code::fastest}) {
      SCOPED_TRACE(testing::Message()
                   << s.source << " -> " << s.content << (code == Code::plain ? " plain" : " fastest"));
      const Picture picture(s.source, false, 4);
      const Planes out = scaled(picture, s.content, false, code);
      EXPECT_EQ(cv::norm(out.y, exact_bilinear(picture.y, out.y.size()), cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(out.cb, exact_bilinear(picture.u, out.cb.size()), cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(out.cr, exact_bilinear(picture.v, out.cr.size()), cv::NORM_INF), 0);
    }
}

// The vector steps rely on each output's source samples lying within one step's reach,
// which holds only for a picture made no smaller.
TEST(ClipScaler, TakesOnlyPicturesMadeNoSmaller) {
  struct Row {
    cv::Size source, content;
    bool takes;
  };
  const Row rows[] = {{{768, 576}, {1280, 960}, true},
                      {{1280, 1024}, {1280, 1024}, true},
                      {{1920, 1080}, {1280, 720}, false},
                      {{1000, 1100}, {930, 1024}, false},
                      {{1300, 900}, {1280, 886}, false}};
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.source << " -> " << r.content);
    EXPECT_EQ(ClipScaler::takes(r.source, r.content), r.takes);
  }
}

}  // namespace

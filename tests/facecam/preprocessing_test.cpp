// The five preprocessing bodies on the fixtures that show their faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "face_kernels.h"
#include "smoothing_reference.h"
#include "named_variants.h"

namespace {

std::vector<unsigned short> random_frame_store(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned short> f(NUMROWS * NUMPADCOLS);
  for (auto &w : f) w = (unsigned short)rng();
  return f;
}

TEST(YcbcrPad2y, TakesTheLowByteAndNothingOfChromaOrPadding) {
  std::vector<unsigned short> a = random_frame_store(1);
  std::vector<unsigned short> b = random_frame_store(2);
  // Same luma, other chroma in every word and other padding words.
  for (size_t i = 0; i < a.size(); i++) b[i] = (unsigned short)((b[i] & 0xFF00) | (a[i] & 0x00FF));
  std::vector<unsigned char> ya(NUMROWS * NUMCOLS), yb(NUMROWS * NUMCOLS);
  ycbcr_pad2y(a.data(), ya.data());
  ycbcr_pad2y(b.data(), yb.data());
  EXPECT_EQ(ya, yb);
  for (int r : {0, 511, 1023})
    for (int c : {0, 640, 1279})
      EXPECT_EQ(ya[r * NUMCOLS + c], a[r * NUMPADCOLS + c] & 0xFF) << r << "," << c;
}

using SubsampleFn = void (*)(unsigned char *, unsigned char *);

class Subsample : public ::testing::TestWithParam<SubsampleFn> {};

// One bright frame pixel at a time: where it lands in the small image, if anywhere.
TEST_P(Subsample, TakesTheRoundedFixedPointGrid) {
  const struct {
    int col, row;
    int small_col, small_row;  // -1: the pixel is not taken
  } rows[] = {
      {0, 0, 0, 0},     {15, 0, 1, 0},    {14, 0, -1, -1},     {16, 0, -1, -1},      {29, 0, 2, 0},
      {1264, 0, 87, 0}, {1279, 0, 88, 0}, {1278, 0, -1, -1},   {0, 15, 0, 1},        {0, 14, -1, -1},
      {0, 1008, 0, 69}, {0, 1023, 0, 70}, {1250, 994, 86, 68}, {1279, 1023, 88, 70},
  };
  std::vector<unsigned char> src(NUMROWS * NUMCOLS), dst(SMALL_ROWS * SMALL_COLS);
  for (const auto &row : rows) {
    SCOPED_TRACE("frame pixel (" + std::to_string(row.col) + ", " + std::to_string(row.row) + ")");
    std::fill(src.begin(), src.end(), 0);
    src[row.row * NUMCOLS + row.col] = 200;
    GetParam()(src.data(), dst.data());
    std::vector<unsigned char> expected(dst.size(), 0);
    if (row.small_col >= 0) expected[row.small_row * SMALL_COLS + row.small_col] = 200;
    EXPECT_EQ(dst, expected);
  }
}

TEST_P(Subsample, WritesExactlyTheSmallImage) {
  std::vector<unsigned char> src(NUMROWS * NUMCOLS, 7), dst(SMALL_ROWS * SMALL_COLS + 64, 0xAA);
  GetParam()(src.data(), dst.data());
  for (size_t i = 0; i < dst.size(); i++)
    ASSERT_EQ(dst[i], i < SMALL_ROWS * SMALL_COLS ? 7 : 0xAA) << "byte " << i;
}

const testsupport::Variant<SubsampleFn> kSubsampleVariants[] = {{"body", subsample},
                                                                {"fast", subsample_fast}};
INSTANTIATE_TEST_SUITE_P(BodyAndFastVariant, Subsample, testsupport::variant_values(kSubsampleVariants),
                         testsupport::variant_names(kSubsampleVariants));

TEST(SubsampleFast, GivesTheBodysBytes) {
  std::vector<unsigned char> src(NUMROWS * NUMCOLS), a(SMALL_ROWS * SMALL_COLS), b(SMALL_ROWS * SMALL_COLS);
  for (unsigned seed = 0; seed < 40; seed++) {
    std::mt19937 rng(seed);
    for (auto &p : src) p = (unsigned char)rng();
    subsample(src.data(), a.data());
    subsample_fast(src.data(), b.data());
    ASSERT_EQ(a, b) << "seed " << seed;
  }
}

TEST(Integralf, AllWhiteCornerValuesRoundAsSinglePrecisionAccumulation) {
  std::vector<unsigned char> src(SMALL_ROWS * SMALL_COLS, 255);
  std::vector<int> sum(SUM_ROWS * SUM_COLS, -1);
  std::vector<float> sqsum(SUM_ROWS * SUM_COLS, -1.0f);
  integralf(src.data(), sum.data(), sqsum.data());
  EXPECT_EQ(sum.back(), 1611345);
  EXPECT_EQ(sqsum.back(), 410893280.0f);
  EXPECT_NE(sqsum.back(), 410892975.0f);
}

// Pixels below 52 keep every squared sum under 2^24, so both images must be exact.
TEST(Integralf, EntryYXSumsRowsAboveAndColumnsLeft) {
  std::mt19937 rng(7);
  std::vector<unsigned char> src(SMALL_ROWS * SMALL_COLS);
  for (auto &p : src) p = (unsigned char)(rng() % 52);
  std::vector<int> sum(SUM_ROWS * SUM_COLS, -1);
  std::vector<float> sqsum(SUM_ROWS * SUM_COLS, -1.0f);
  integralf(src.data(), sum.data(), sqsum.data());
  for (int Y = 0; Y < SUM_ROWS; Y++) {
    for (int X = 0; X < SUM_COLS; X++) {
      std::int64_t s = 0, q = 0;
      for (int y = 0; y < Y; y++)
        for (int x = 0; x < X; x++) {
          s += src[y * SMALL_COLS + x];
          q += src[y * SMALL_COLS + x] * src[y * SMALL_COLS + x];
        }
      ASSERT_EQ(sum[Y * SUM_COLS + X], s) << Y << "," << X;
      ASSERT_EQ(sqsum[Y * SUM_COLS + X], (float)q) << Y << "," << X;
    }
  }
}

using Picture = std::function<int(int, int)>;

// Fixtures where the weights and the border rule decide the bytes: one bright pixel
// inside and in a corner, a bright edge line at each border (the mirror makes its
// neighbour count twice), and flat pictures that stay flat only if the weights add up
// to one.
const struct {
  const char *name;
  Picture pixel;
} kSmoothingFixtures[] = {
    {"impulse inside", [](int r, int c) { return r == 35 && c == 44 ? 255 : 0; }},
    {"impulse in the corner", [](int r, int c) { return r == 0 && c == 0 ? 255 : 0; }},
    {"step at the left border", [](int, int c) { return c == 0 ? 200 : 30; }},
    {"step at the right border", [](int, int c) { return c == SMALL_COLS - 1 ? 200 : 30; }},
    {"step at the top border", [](int r, int) { return r == 0 ? 255 : 0; }},
    {"step at the bottom border", [](int r, int) { return r == SMALL_ROWS - 1 ? 255 : 0; }},
    {"flat", [](int, int) { return 123; }},
    {"flat white", [](int, int) { return 255; }},
};

TEST(Gaussb, GivesTheWeightsAndBorderOfItsDefinition) {
  // The definition's weights, 0.2379, 0.5242, 0.2379, at 8 fraction bits.
  ASSERT_EQ(testsupport::smoothing_weights().outer, 61);
  ASSERT_EQ(testsupport::smoothing_weights().centre, 134);
  std::vector<unsigned char> src(SMALL_ROWS * SMALL_COLS), dst(SMALL_ROWS * SMALL_COLS);
  for (const auto &fixture : kSmoothingFixtures) {
    SCOPED_TRACE(fixture.name);
    for (int r = 0; r < SMALL_ROWS; r++)
      for (int c = 0; c < SMALL_COLS; c++) src[r * SMALL_COLS + c] = (unsigned char)fixture.pixel(r, c);
    gaussb(src.data(), dst.data());
    for (int r = 0; r < SMALL_ROWS; r++)
      for (int c = 0; c < SMALL_COLS; c++)
        ASSERT_EQ(dst[r * SMALL_COLS + c],
                  testsupport::smoothed_pixel(fixture.pixel, SMALL_ROWS, SMALL_COLS, r, c))
            << "pixel (" << c << ", " << r << ")";
  }
}

// Histogram equalisation from its definition: level v of the picture becomes
// round(255 * (cdf(v) - cdf(lowest)) / (pixels - cdf(lowest))), cdf counting the
// pixels at or below a level, so the lowest level present becomes 0 and the highest 255.
std::vector<unsigned char> equalised(const std::vector<unsigned char> &src) {
  std::vector<long> cdf(256, 0);
  for (unsigned char p : src) cdf[p]++;
  for (int v = 1; v < 256; v++) cdf[v] += cdf[v - 1];
  int lowest = 0;
  while (cdf[lowest] == 0) lowest++;
  const long pixels = (long)src.size(), base = cdf[lowest];
  std::vector<unsigned char> out(src.size());
  for (size_t i = 0; i < src.size(); i++)
    out[i] = (unsigned char)std::lround(255.0 * (double)(cdf[src[i]] - base) / (double)(pixels - base));
  return out;
}

TEST(EqualizeHist, SpreadsTheLevelsAsHistogramEqualisationDoes) {
  const int n = NUMROWS * NUMCOLS;
  const struct {
    const char *name;
    std::function<unsigned char(int)> pixel;  // by index in raster order
    int sample_index;
    int sample_value;  // what equalisation makes of it, worked out by hand
  } rows[] = {
      // Two levels become black and white.
      {"two levels", [](int i) { return (unsigned char)(i % 3 ? 90 : 60); }, 0, 0},
      {"two levels, the upper one", [](int i) { return (unsigned char)(i % 3 ? 90 : 60); }, 1, 255},
      // Every level equally often: the ramp stays as it is.
      {"ramp", [](int i) { return (unsigned char)(i % 256); }, 77, 77},
      // 64 levels equally often from 100: level 100 + k becomes 255 k / 63 rounded,
      // 48.57 for k = 12.
      {"short ramp", [](int i) { return (unsigned char)(100 + i % 64); }, 12, 49},
      {"short ramp, top", [](int i) { return (unsigned char)(100 + i % 64); }, 63, 255},
      // Levels at uneven counts.
      {"uneven", [](int i) { return (unsigned char)((i * 2654435761u >> 16) % 7 * 30 + 5); }, -1, -1},
  };
  std::vector<unsigned char> src(n), dst(n);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    for (int i = 0; i < n; i++) src[i] = row.pixel(i);
    equalize_hist(src.data(), dst.data());
    const std::vector<unsigned char> want = equalised(src);
    if (row.sample_index >= 0) {
      ASSERT_EQ(want[row.sample_index], row.sample_value) << "the reference";
    }
    for (int i = 0; i < n; i++) ASSERT_EQ(dst[i], want[i]) << "pixel " << i << " at level " << (int)src[i];
  }
}

}  // namespace

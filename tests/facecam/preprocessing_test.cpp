// The five preprocessing bodies on the fixtures that show their faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "face_kernels.h"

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

INSTANTIATE_TEST_SUITE_P(BodyAndFastVariant, Subsample, ::testing::Values(subsample, subsample_fast));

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

}  // namespace

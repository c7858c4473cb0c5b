/*
 * Feeds hand-made and random pictures through the colour conversion, the subsampling, the
 * smoothing, the mask fork and the widening into video memory, and compares the results with
 * tabled pixels or with values worked out apart from the kernels. The conversion and the
 * subsampling also have a fast twin, which is held to the body's output on the same input. Several
 * output buffers start with a marker value, so that an element left unwritten, or written where it
 * should not be, shows up. Each test builds its own buffers and depends on no other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "image_cores.h"
#include "smoothing_reference.h"

namespace {

// One input word and the pixel expected from it. The chroma byte of an even column moves blue and
// green, that of an odd column red and green: chroma 200 at luma 128 gives (130, 102, 255) in an
// even column and (245, 71, 130) in an odd one.
struct ColourCase {
  int y, chroma;
  bool odd_column;
  int r, g, b;
};

// Every case sits in its own column of row 5; the padding carries garbage that must
// not leak into the picture.
TEST(YcbcrPad2Rgb, ConvertsEachPixelWithItsOwnChromaByte) {
  const ColourCase cases[] = {
      {16, 128, false, 0, 0, 0},        {16, 128, true, 0, 0, 0},         {235, 128, false, 255, 254, 255},
      {235, 128, true, 255, 254, 255},  {128, 128, false, 130, 130, 130}, {128, 128, true, 130, 130, 130},
      {128, 200, false, 130, 102, 255}, {128, 200, true, 245, 71, 130},   {0, 128, false, 0, 0, 0},
      {0, 128, true, 0, 0, 0},          {0, 0, false, 0, 31, 0},          {255, 255, true, 255, 175, 255},
      {0, 255, true, 184, 0, 0},
  };
  // 0x8010 is chroma 128 above luma 16, which converts to black, so the pixels outside the table
  // have a known value too.
  std::vector<unsigned short> frame(NUMROWS * NUMPADCOLS, 0x8010);
  for (int col = NUMCOLS; col < NUMPADCOLS; col++) frame[5 * NUMPADCOLS + col] = 0xFFFF;
  for (size_t i = 0; i < std::size(cases); i++) {
    // Each case owns a pair of columns and the flag picks one of the two: case 1 is odd and lands
    // in column 43, case 2 is even and lands in column 44. The check below must compute the same
    // column.
    const int col = 2 * static_cast<int>(i) + (cases[i].odd_column ? 1 : 0) + 40;
    frame[5 * NUMPADCOLS + col] = static_cast<unsigned short>(cases[i].chroma << 8 | cases[i].y);
  }
  std::vector<unsigned int> rgb(NUMROWS * NUMCOLS);
  ycbcr_pad2rgb(frame.data(), rgb.data());
  for (size_t i = 0; i < std::size(cases); i++) {
    const ColourCase &c = cases[i];
    const int col = 2 * static_cast<int>(i) + (c.odd_column ? 1 : 0) + 40;
    const unsigned expected = 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
    EXPECT_EQ(rgb[5 * NUMCOLS + col], expected)
        << "Y " << c.y << " chroma " << c.chroma << (c.odd_column ? " odd" : " even") << " column";
  }
  EXPECT_EQ(rgb[6 * NUMCOLS + 0], 0xFF000000u);  // the row after the padding starts in place
}

// The twin must give the same bytes on any input, padding and all.
TEST(YcbcrPad2RgbFast, GivesTheSameBytesAsTheBody) {
  std::vector<unsigned short> frame(NUMROWS * NUMPADCOLS);
  std::vector<unsigned int> body(NUMROWS * NUMCOLS), fast(NUMROWS * NUMCOLS);
  // For even seeds both bytes of a word lie in 0xF0 to 0xFF or both lie in 0x00 to 0x0F, because
  // the XOR changes just the low four bits of each.
  for (unsigned seed = 1; seed <= 8; seed++) {
    std::mt19937 rng(seed);
    // Odd seeds take the whole word range, even seeds cluster near the clamps.
    for (auto &p : frame)
      p = seed & 1 ? static_cast<unsigned short>(rng())
                   : static_cast<unsigned short>((rng() % 2 ? 0xF0F0 : 0x0808) ^ (rng() & 0x0F0F));
    ycbcr_pad2rgb(frame.data(), body.data());
    // A converted word carries 0xFF in its top byte, so a pixel the twin fails to write stays 0
    // and cannot pass for a match.
    std::fill(fast.begin(), fast.end(), 0u);
    ycbcr_pad2rgb_fast(frame.data(), fast.data());
    ASSERT_EQ(0, memcmp(body.data(), fast.data(), body.size() * sizeof(unsigned))) << "seed " << seed;
  }
  // Every word value, once in each parity.
  for (unsigned p = 0; p < 65536; p++)
    frame[(p / NUMCOLS) * NUMPADCOLS + p % NUMCOLS] = static_cast<unsigned short>(p);
  for (unsigned p = 0; p < 65536; p++) {
    const unsigned q = p + 65536;
    frame[(q / NUMCOLS) * NUMPADCOLS + q % NUMCOLS] = static_cast<unsigned short>(p);
  }
  ycbcr_pad2rgb(frame.data(), body.data());
  ycbcr_pad2rgb_fast(frame.data(), fast.data());
  ASSERT_EQ(0, memcmp(body.data(), fast.data(), body.size() * sizeof(unsigned)));
}

// Selected columns step by 3, by 4 after output columns 53, 159, 265 and 372;
// rows by 3, by 4 after output rows 56, 170 and 283.
int selected(int out, std::initializer_list<int> wide_steps_after) {
  int in = 3 * out;
  // The comparison is strict, so the wide step comes after the listed output: column 53 reads
  // input 159 and column 54 reads 162 + 1 = 163. The last column, 425, has passed all four steps
  // and reads 1275 + 4 = 1279.
  for (int s : wide_steps_after) in += out > s ? 1 : 0;
  return in;
}

TEST(Subsample, PicksTheNearestPixelOfTheGrid) {
  std::vector<unsigned int> src(NUMROWS * NUMCOLS);
  // Each source word holds its own index, so an output word tells which source pixel it was taken
  // from.
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<unsigned>(i);
  // The 64 extra words are a guard zone: they must still hold the marker after the call.
  std::vector<unsigned int> dst(NUMPIXELS_SUB + 64, 0xDEADBEEF);
  subsample(src.data(), dst.data());
  for (int y = 0; y < NUMROWS_SUB; y++)
    for (int x = 0; x < NUMCOLS_SUB; x++) {
      const unsigned expected = selected(y, {56, 170, 283}) * NUMCOLS + selected(x, {53, 159, 265, 372});
      ASSERT_EQ(dst[y * NUMCOLS_SUB + x], expected) << "output (" << x << ", " << y << ")";
    }
  EXPECT_EQ(dst[0], 0u);
  EXPECT_EQ(dst[NUMPIXELS_SUB - 1], 1023u * NUMCOLS + 1279u);
  for (size_t i = NUMPIXELS_SUB; i < dst.size(); i++) ASSERT_EQ(dst[i], 0xDEADBEEF) << "written past the end";
}

TEST(SubsampleFast, GivesTheSameWordsAsTheBody) {
  std::vector<unsigned int> src(NUMROWS * NUMCOLS), body(NUMPIXELS_SUB), fast(NUMPIXELS_SUB);
  for (unsigned seed = 1; seed <= 4; seed++) {
    std::mt19937 rng(seed);
    for (auto &p : src) p = rng();
    subsample(src.data(), body.data());
    subsample_fast(src.data(), fast.data());
    ASSERT_EQ(body, fast) << "seed " << seed;
  }
}

TEST(Gaussb, SmoothsEachColourOnItsOwnAndKeepsTheTopByte) {
  std::vector<unsigned int> src(NUMPIXELS_SUB, 0xFF000000u | 40 << 8), dst(NUMPIXELS_SUB);
  const int centre = 100 * NUMCOLS_SUB + 200;
  // The OR leaves the green 40 of this pixel in place, so green stays flat and any ripple in it
  // would have come from red.
  src[centre] |= 200u << 16;  // a red spot on a flat green picture
  gaussb(src.data(), dst.data());
  for (int i = 0; i < NUMPIXELS_SUB; i++) {
    ASSERT_EQ(dst[i] >> 24, 0xFFu) << i;
    ASSERT_EQ((dst[i] >> 8) & 0xFF, 40u) << i;
    ASSERT_EQ(dst[i] & 0xFF, 0u) << i;
  }
  const unsigned red_centre = (dst[centre] >> 16) & 0xFF;
  const unsigned red_side = (dst[centre + 1] >> 16) & 0xFF;
  const unsigned red_corner = (dst[centre + NUMCOLS_SUB + 1] >> 16) & 0xFF;
  // Part of the spot's weight goes to its neighbours, so the centre drops below 200. The strict
  // order centre, side, corner shows weights that fall with distance, without fixing their values.
  EXPECT_LT(red_centre, 200u);
  EXPECT_GT(red_centre, red_side);
  EXPECT_GT(red_side, red_corner);
  EXPECT_GT(red_corner, 0u);
  EXPECT_EQ(dst[centre + 2] >> 16 & 0xFF, 0u);  // a 3x3 kernel reaches one pixel only
}

// Each colour carries its own fixture at once (a bright pixel inside or in a corner, a
// bright line along each border, a flat picture), so the weights, the mirrored border
// and the channels' independence are all seen; the top byte stays 0xFF.
TEST(Gaussb, GivesTheWeightsAndBorderOfItsDefinitionInEveryColour) {
  using Picture = std::function<int(int, int)>;
  // The pictures take row first, then column. This pixel is well inside the picture, so its 3x3
  // surroundings meet no border.
  const Picture impulse = [](int r, int c) { return r == 170 && c == 213 ? 255 : 0; };
  const Picture corner = [](int r, int c) { return r == NUMROWS_SUB - 1 && c == NUMCOLS_SUB - 1 ? 255 : 0; };
  const Picture left = [](int, int c) { return c == 0 ? 200 : 30; };
  const Picture right = [](int, int c) { return c == NUMCOLS_SUB - 1 ? 255 : 0; };
  const Picture top = [](int r, int) { return r == 0 ? 255 : 0; };
  const Picture bottom = [](int r, int) { return r == NUMROWS_SUB - 1 ? 200 : 30; };
  const Picture flat = [](int, int) { return 123; };
  const Picture opaque = [](int, int) { return 255; };
  const struct {
    const char *name;
    Picture red, green, blue;
  } rows[] = {
      {"impulse, left, top", impulse, left, top},
      {"right, corner, bottom", right, corner, bottom},
      {"flat, impulse, flat white", flat, impulse, opaque},
  };
  std::vector<unsigned int> src(NUMPIXELS_SUB), dst(NUMPIXELS_SUB);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const Picture channels[4] = {row.blue, row.green, row.red, opaque};  // bytes from the lowest
    for (int r = 0; r < NUMROWS_SUB; r++)
      for (int c = 0; c < NUMCOLS_SUB; c++) {
        unsigned int word = 0;
        for (int ch = 0; ch < 4; ch++) word |= (unsigned int)channels[ch](r, c) << (8 * ch);
        src[r * NUMCOLS_SUB + c] = word;
      }
    // The expected bytes are computed for one picture at a time and never from the packed word, so
    // a carry from one byte into the next would show as a difference.
    gaussb(src.data(), dst.data());
    for (int r = 0; r < NUMROWS_SUB; r++)
      for (int c = 0; c < NUMCOLS_SUB; c++)
        for (int ch = 0; ch < 4; ch++)
          ASSERT_EQ(dst[r * NUMCOLS_SUB + c] >> (8 * ch) & 0xFF,
                    (unsigned)testsupport::smoothed_pixel(channels[ch], NUMROWS_SUB, NUMCOLS_SUB, r, c))
              << "pixel (" << c << ", " << r << ") byte " << ch;
  }
}

TEST(ForkStream, BothOutputsEqualTheInput) {
  // The two outputs start with different fill values, so one that is never written cannot equal
  // the random input or the other output.
  std::vector<unsigned char> in(NUMPIXELS_SUB), a(NUMPIXELS_SUB, 1), b(NUMPIXELS_SUB, 2);
  std::mt19937 rng(7);
  for (auto &p : in) p = static_cast<unsigned char>(rng());
  fork_stream(in.data(), a.data(), b.data());
  EXPECT_EQ(a, in);
  EXPECT_EQ(b, in);
}

TEST(Y2yExt, WidensTheMaskIntoVideoMemoryRows) {
  // Only 255 changes on the way, to 254. The value 254 itself is included to show that it is kept
  // and not lowered as well.
  struct {
    unsigned char in, out;
  } const values[] = {{255, 254}, {0, 0}, {254, 254}, {1, 1}, {128, 128}};
  std::vector<unsigned char> mask(NUMPIXELS_SUB);
  // A row has 426 pixels and the table five values, so the pattern shifts by one from row to row
  // and each value meets different columns.
  for (int i = 0; i < NUMPIXELS_SUB; i++) mask[i] = values[i % std::size(values)].in;
  constexpr int kVmemRows = 720;
  std::vector<unsigned char> vmem(kVmemRows * NUMPADCOLS_SOUT, 0xAA);
  y2y_ext(mask.data(), vmem.data());
  for (int row = 0; row < kVmemRows; row++)
    for (int col = 0; col < NUMPADCOLS_SOUT; col++) {
      const unsigned char got = vmem[row * NUMPADCOLS_SOUT + col];
      if (row >= NUMROWS_SUB) {
        ASSERT_EQ(got, 0xAA) << "row " << row << " is beyond the mask and must not be touched";
      } else if (col >= NUMCOLS_SUB) {
        ASSERT_EQ(got, 0) << "row " << row << " column " << col;
      } else {
        // The mask has no padding, so its index runs on from row to row: row 1, column 0 is mask
        // byte 426 and takes entry 1 of the table.
        const auto &v = values[(row * NUMCOLS_SUB + col) % std::size(values)];
        ASSERT_EQ(got, v.out) << "mask byte " << int(v.in) << " at row " << row << " column " << col;
      }
    }
}

}  // namespace

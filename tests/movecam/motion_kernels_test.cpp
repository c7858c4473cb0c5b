/*
 * Checks the chain's later kernels one at a time: the edge difference, the 5x5 majority filter
 * with its count, the painting of marked pixels and the widening of rows into a frame store. Each
 * kernel has a table of variants, and its tests loop over that table so that all variants meet the
 * same expectations. Small hand-made fixtures pin the deciding values, and seeded masks and
 * pictures are then compared with reference functions. Outputs are mostly pre-filled with a
 * pattern, so that pixels a kernel leaves unwritten are noticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "hw_motion_detect.h"
#include "image_cores.h"
#include "motion_reference.h"

namespace {

using namespace motiontest;

// ---- diff_image ----

using DiffFn = void (*)(unsigned char *, unsigned char *, unsigned short *, unsigned short *,
                        unsigned char *);
const std::pair<const char *, DiffFn> kDiffVariants[] = {{"diff_image", diff_image}};

// The eight cases agree with a byte-wide difference, current - previous modulo 256, that counts as
// motion from 254 up. So 253 over 0 is no motion, 0 over 255 wraps to 1 and is none either, but
// 254 over 255 wraps to 255 and is motion.
TEST(DiffImage, OnlyANewEdgeIsMotion) {
  struct Case {
    uint8_t current, previous, motion;
  };
  const Case cases[] = {{255, 0, 255}, {255, 255, 0}, {0, 255, 0},     {254, 0, 255},
                        {253, 0, 0},   {254, 254, 0}, {254, 255, 255}, {0, 0, 0}};
  Picture original = random_picture(5, PictureKind::noise);
  for (const auto &v : kDiffVariants)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(v.first) + " current " + std::to_string(c.current) + " previous " +
                   std::to_string(c.previous));
      Mask current = mask_of(c.current), previous = mask_of(c.previous), motion = mask_of(0x5A);
      Picture out(kRows * kCols, 0x5A5A);
      v.second(current.data(), previous.data(), original.data(), out.data(), motion.data());
      EXPECT_EQ(first_difference(motion, mask_of(c.motion)), "none");
      EXPECT_EQ(first_difference(out, original), "none");
    }
}

TEST(DiffImage, MatchesTheWholeImageFormulation) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    // Odd seeds use clumps and even seeds arbitrary bytes. The previous mask's seed is shifted by
    // 50, so the two masks of a run never share one.
    const MaskKind kind = seed % 2 ? MaskKind::clumps : MaskKind::any_bytes;
    Mask current = random_mask(seed, kind), previous = random_mask(seed + 50, kind);
    Picture original = random_picture(seed, PictureKind::noise);
    for (const auto &v : kDiffVariants) {
      SCOPED_TRACE(std::string(v.first) + " seed " + std::to_string(seed));
      Mask motion(kRows * kCols);
      Picture out(kRows * kCols);
      v.second(current.data(), previous.data(), original.data(), out.data(), motion.data());
      EXPECT_EQ(first_difference(motion, diff_reference(current, previous)), "none");
      EXPECT_EQ(first_difference(out, original), "none");
    }
  }
}

// ---- median_char_filter_pass ----

TEST(MedianOperator, WindowSumCentreAndRing) {
  struct Cell {
    int row, col;
    uint8_t value;
  };
  std::vector<Cell> inner, ring;
  // Splits the window into the 16 cells on its border and the 9 inside. Both lists are in row
  // order, which later code relies on when it picks cells by index.
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) (i == 0 || i == 4 || j == 0 || j == 4 ? ring : inner).push_back({i, j, 255});
  // The 3x3 block of 255s with the first n ring cells, each set to `value`.
  auto block_and_ring = [&](size_t n, uint8_t value) {
    // n may be at most 16, the number of ring cells.
    std::vector<Cell> cells = inner;
    for (size_t k = 0; k < n; k++) cells.push_back({ring[k].row, ring[k].col, value});
    return cells;
  };
  std::vector<Cell> all_but_centre = block_and_ring(16, 255);
  all_but_centre.erase(all_but_centre.begin() + 4);  // inner[4] is the centre (2, 2)
  std::vector<Cell> ring_of_32s = {{2, 2, 32}};
  for (const Cell &c : ring) ring_of_32s.push_back({c.row, c.col, 32});
  std::vector<Cell> ring_509 = inner;
  ring_509.push_back({0, 0, 255});
  ring_509.push_back({0, 1, 254});

  // The result is the window sum divided by 32, but 0 when the centre is unset or the ring sums to
  // less than 510. Two ring cells give 11 * 255 = 2805 and 2805 / 32 = 87; with four it is 3315 /
  // 32 = 103. A ring of 255 + 254 = 509 gives 0 although the sum of 2804 would also divide to 87.
  // The 32s show that sums decide and not the number of set cells: ring 512, total 544, result 17.
  const struct {
    const char *what;
    std::vector<Cell> cells;
    uint8_t want;
  } cases[] = {
      {"isolated centre", {{2, 2, 255}}, 0},
      {"3x3 block: ring empty", inner, 0},
      {"3x3 block and one ring cell: ring 255", block_and_ring(1, 255), 0},
      {"3x3 block, ring 255 + 254 = 509", ring_509, 0},
      {"3x3 block and two ring cells: ring 510", block_and_ring(2, 255), 87},
      {"centre and 11 others", block_and_ring(3, 255), 95},
      {"centre and 12 others", block_and_ring(4, 255), 103},
      {"24 cells around an unset centre", all_but_centre, 0},
      {"all 25 cells", block_and_ring(16, 255), 199},
      {"ring and centre of 32s: ring 512, sum 544", ring_of_32s, 17},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The expected values count every cell that is not inserted as 0.
    X_MEDIAN_WINDOW w{};
    for (const Cell &cell : c.cells) w.insert(cell.value, cell.row, cell.col);
    EXPECT_EQ(median_operator2(w), c.want);
  }
}

using MedianFn = void (*)(unsigned char, unsigned char *, unsigned short *, unsigned char *, unsigned short *,
                          unsigned int *);
const std::pair<const char *, MedianFn> kMedianVariants[] = {
    {"median_char_filter_pass", median_char_filter_pass},
    {"median_char_filter_pass_fast", median_char_filter_pass_fast}};

struct MedianRun {
  Mask mask;
  Picture original;
  unsigned count;
};

// The mask and picture are taken by value because the kernels want non-const pointers, and each
// run gets a fresh copy. The count starts at 0xDEADBEEF, so a kernel must set it and not merely
// add to it.
MedianRun run_median(MedianFn fn, uint8_t threshold, Mask in, Picture pix) {
  MedianRun out{Mask(kRows * kCols, 0x5A), Picture(kRows * kCols, 0x5A5A), 0xDEADBEEF};
  fn(threshold, in.data(), pix.data(), out.mask.data(), out.original.data(), &out.count);
  return out;
}

// With all set cells at 255, threshold 100 falls between 12 cells, 3060 / 32 = 95, and 13 cells,
// 3315 / 32 = 103. The centre therefore needs 12 set neighbours, and an unset centre gives 0
// whatever surrounds it.
TEST(MedianFilter, MajorityFixturesWithThreshold100) {
  // Cells set around the pixel at (500, 600), by offset from it.
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> set;
    uint8_t want_centre;
  };
  // Thirteen offsets: the centre, its eight neighbours and the four corners of the window. The
  // corners add 1020 to the ring, well past the 510 it needs, so only the threshold decides.
  std::vector<std::pair<int, int>> twelve_more{{0, 0}, {-1, -1}, {-1, 0},  {-1, 1}, {0, -1}, {0, 1}, {1, -1},
                                               {1, 0}, {1, 1},   {-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
  // Dropping the last corner leaves 12 set cells and a ring of 765, which fails on the threshold
  // alone.
  std::vector<std::pair<int, int>> eleven_more(twelve_more.begin(), twelve_more.end() - 1);
  std::vector<std::pair<int, int>> around;
  for (int dr = -2; dr <= 2; dr++)
    for (int dc = -2; dc <= 2; dc++)
      if (dr || dc) around.push_back({dr, dc});
  const Case cases[] = {
      {"isolated pixel", {{0, 0}}, 0},
      {"centre and 12 others", twelve_more, 255},
      {"centre and 11 others", eleven_more, 0},
      {"24 around an unset centre", around, 0},
  };
  const Picture pix = picture_of(0x8080);
  for (const auto &v : kMedianVariants)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(v.first) + ": " + c.what);
      Mask in = mask_of(0);
      for (auto d : c.set) in[at(500 + d.first, 600 + d.second)] = 255;
      const MedianRun out = run_median(v.second, 100, in, pix);
      EXPECT_EQ(out.mask[at(500, 600)], c.want_centre);
      // The count must equal the number of marked pixels in the whole mask, so marks away from the
      // centre are included in the check.
      EXPECT_EQ(out.count, static_cast<unsigned>(std::count(out.mask.begin(), out.mask.end(), 255)));
    }
}

// The 5x5 window fits only around rows 2 to 1021 and columns 2 to 1277, which makes 1020 * 1276 =
// 1301520 positions. A full window gives 6375 / 32 = 199 and passes 100. An empty one gives 0 and
// still passes threshold 0, so the comparison includes equality.
TEST(MedianFilter, FullAndEmptyMasks) {
  struct Case {
    uint8_t fill, threshold;
    unsigned count;
  };
  // Threshold 0 counts every interior position and keeps the mask there.
  const Case cases[] = {{255, 100, 1301520}, {0, 100, 0}, {255, 0, 1301520}, {0, 0, 1301520}};
  const Picture pix = random_picture(9, PictureKind::noise);
  for (const auto &v : kMedianVariants)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(v.first) + " fill " + std::to_string(c.fill) + " threshold " +
                   std::to_string(c.threshold));
      const MedianRun out = run_median(v.second, c.threshold, mask_of(c.fill), pix);
      // The two-pixel border stays 0 for every fill and threshold; inside it a position that
      // passes keeps its input value.
      Mask want(kRows * kCols, 0);
      for (int r = 2; r <= 1021; r++)
        for (int col = 2; col <= 1277; col++) want[at(r, col)] = c.fill;
      EXPECT_EQ(first_difference(out.mask, want), "none");
      EXPECT_EQ(out.count, c.count);
      EXPECT_EQ(first_difference(out.original, pix), "none");
    }
}

// A random mask shows that a passing position receives the centre byte itself and not a fixed 255,
// which the uniform masks above cannot tell apart.
TEST(MedianFilter, ThresholdZeroKeepsTheMaskInsideTheFrame) {
  const Mask in = random_mask(21);
  for (const auto &v : kMedianVariants) {
    SCOPED_TRACE(v.first);
    const MedianRun out = run_median(v.second, 0, in, picture_of(0));
    for (int r = 0; r < kRows; r++)
      for (int c = 0; c < kCols; c++) {
        const bool inside = r >= 2 && r <= 1021 && c >= 2 && c <= 1277;
        ASSERT_EQ(out.mask[at(r, c)], inside ? in[at(r, c)] : 0) << "(" << r << ", " << c << ")";
      }
    EXPECT_EQ(out.count, 1301520u);
  }
}

// Threshold 200 is above the largest possible result, 25 * 255 / 32 = 199, so that run must mark
// nothing. The byte masks reach window sums that are not multiples of 255.
TEST(MedianFilter, MatchesTheWholeImageFormulation) {
  const struct {
    MaskKind kind;
    uint8_t threshold;
  } runs[] = {
      {MaskKind::clumps, 100},    {MaskKind::clumps, 100},     {MaskKind::clumps, 103},
      {MaskKind::clumps, 0},      {MaskKind::clumps, 1},       {MaskKind::clumps, 200},
      {MaskKind::any_bytes, 100}, {MaskKind::any_bytes, 87},   {MaskKind::any_bytes, 0},
      {MaskKind::small_bytes, 1}, {MaskKind::small_bytes, 16}, {MaskKind::small_bytes, 20},
  };
  unsigned seed = 0;
  for (const auto &run : runs) {
    // Advancing the seed for each run gives the first two entries, which are otherwise equal,
    // different masks and pictures.
    seed++;
    const Mask in = random_mask(seed * 13, run.kind);
    const Picture pix = random_picture(seed, PictureKind::noise);
    const MedianResult want = median_reference(run.threshold, in);
    for (const auto &v : kMedianVariants) {
      SCOPED_TRACE(std::string(v.first) + " seed " + std::to_string(seed) + " mask kind " +
                   std::to_string(static_cast<int>(run.kind)) + " threshold " +
                   std::to_string(run.threshold));
      const MedianRun out = run_median(v.second, run.threshold, in, pix);
      EXPECT_EQ(first_difference(out.mask, want.mask), "none");
      EXPECT_EQ(out.count, want.count);
      EXPECT_EQ(first_difference(out.original, pix), "none");
    }
  }
}

// ---- combo_image ----

using ComboFn = void (*)(unsigned char, unsigned char *, unsigned short *, unsigned short *);
const std::pair<const char *, ComboFn> kComboVariants[] = {{"combo_image", combo_image},
                                                           {"combo_image_fast", combo_image_fast}};

// Options 0 and 2 paint marked pixels, which the fixed values below confirm; option 1 is compared
// with combo_reference only.
TEST(ComboImage, PaintsMarkedPixelsRed) {
  const Picture original = random_picture(3, PictureKind::noise);
  Mask motion = random_mask(4);
  // Plants two neighbouring marked pixels and one near miss, so that the fixed checks do not
  // depend on what the random mask holds there.
  motion[at(0, 0)] = motion[at(0, 1)] = 255;
  motion[at(0, 2)] = 254;  // only 255 marks
  for (const auto &v : kComboVariants)
    for (uint8_t option : {0, 1, 2}) {
      SCOPED_TRACE(std::string(v.first) + " pass_through_option " + std::to_string(option));
      Picture out(kRows * kCols, 0x5A5A);
      Picture in = original;
      v.second(option, motion.data(), in.data(), out.data());
      EXPECT_EQ(first_difference(out, combo_reference(option, motion, original)), "none");
      if (option != 1) {
        // Both marked pixels get the luma 0x4C in the low byte, while the high byte differs
        // between the two columns, 0x54 then 0xFF, because neighbouring pixels carry the two
        // chroma components in turn.
        EXPECT_EQ(out[at(0, 0)], 0x544C);
        EXPECT_EQ(out[at(0, 1)], 0xFF4C);
        EXPECT_EQ(out[at(0, 2)], original[at(0, 2)]);
      }
    }
}

// ---- ext ----

TEST(ExtKernel, WidensRowsWithZeros) {
  using ExtFn = void (*)(unsigned short *, unsigned short *);
  const std::pair<const char *, ExtFn> variants[] = {{"ext", ext}, {"ext_fast", ext_fast}};
  const Picture in = random_picture(8, PictureKind::noise);
  for (const auto &v : variants) {
    SCOPED_TRACE(v.first);
    Picture copy = in;
    // The 0xFFFF fill makes sure that the zeros after each picture row are written by the kernel
    // and were not there before.
    Store out(kRows * kStoreCols, 0xFFFF);
    v.second(copy.data(), out.data());
    EXPECT_EQ(out, frame_store_of(in, 0));
  }
}

}  // namespace

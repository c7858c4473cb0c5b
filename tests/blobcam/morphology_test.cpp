/*
 * Runs erosion and dilation on masks drawn from rectangles and compares every pixel, then checks
 * their reach on grey levels. Erosion takes the smallest value of a 3x3 square and dilation the
 * largest value within ten pixels each way; both simply leave out what lies beyond the picture. In
 * the table the dilation is fed with the erosion's own output, so a wrong erosion can fail both
 * checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_cores.h"

namespace {

struct Rect {  // inclusive, in mask coordinates
  int x0, y0, x1, y1;
};

// Overlapping rectangles merge, and an empty list gives an all-background mask.
std::vector<unsigned char> mask_of(std::initializer_list<Rect> rects) {
  std::vector<unsigned char> m(NUMPIXELS_SUB, 0);
  for (const Rect &r : rects)
    for (int y = r.y0; y <= r.y1; y++)
      for (int x = r.x0; x <= r.x1; x++) m[y * NUMCOLS_SUB + x] = 255;
  return m;
}

// First differing pixel, or "" when equal.
std::string first_difference(const std::vector<unsigned char> &got, const std::vector<unsigned char> &want) {
  for (int i = 0; i < NUMPIXELS_SUB; i++)
    if (got[i] != want[i])
      return "(" + std::to_string(i % NUMCOLS_SUB) + ", " + std::to_string(i / NUMCOLS_SUB) + ") is " +
             std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
  return "";
}

constexpr int R = NUMCOLS_SUB - 1, B = NUMROWS_SUB - 1;

struct MorphologyCase {
  const char *name;
  std::vector<unsigned char> in, eroded, dilated;
};

TEST(Morphology, ErodesThenDilatesWithinThePicture) {
  // Each row lists the input, the mask after erosion, and that eroded mask after dilation. The 3x3
  // block shrinks to (200, 100), which then grows to 190..210 by 90..110. In the corner, erosion
  // keeps (0, 0) because neighbours outside the picture do not count against it.
  const MorphologyCase cases[] = {
      {"isolated pixel", mask_of({{100, 100, 100, 100}}), mask_of({}), mask_of({})},
      {"bar two pixels wide", mask_of({{10, 50, 300, 51}}), mask_of({}), mask_of({})},
      {"3x3 block", mask_of({{199, 99, 201, 101}}), mask_of({{200, 100, 200, 100}}),
       mask_of({{190, 90, 210, 110}})},
      {"3x3 block in the corner", mask_of({{0, 0, 2, 2}}), mask_of({{0, 0, 1, 1}}),
       mask_of({{0, 0, 11, 11}})},
      {"block near the right edge", mask_of({{R - 4, 200, R - 2, 202}}), mask_of({{R - 3, 201, R - 3, 201}}),
       mask_of({{R - 13, 191, R, 211}})},
      {"all foreground", mask_of({{0, 0, R, B}}), mask_of({{0, 0, R, B}}), mask_of({{0, 0, R, B}})},
      {"all background", mask_of({}), mask_of({}), mask_of({})},
      {"band on the left edge", mask_of({{0, 0, 4, B}}), mask_of({{0, 0, 3, B}}), mask_of({{0, 0, 13, B}})},
      {"band on the bottom edge", mask_of({{0, B - 4, R, B}}), mask_of({{0, B - 3, R, B}}),
       mask_of({{0, B - 13, R, B}})},
  };
  for (const MorphologyCase &c : cases) {
    // The fill value 7 appears in no expected mask, so a pixel left unwritten is reported.
    std::vector<unsigned char> in = c.in, eroded(NUMPIXELS_SUB, 7), dilated(NUMPIXELS_SUB, 7);
    erosion(in.data(), eroded.data());
    EXPECT_EQ(first_difference(eroded, c.eroded), "") << c.name << ": erosion";
    dilation(eroded.data(), dilated.data());
    EXPECT_EQ(first_difference(dilated, c.dilated), "") << c.name << ": dilation";
  }
}

TEST(Morphology, WorksOnGreyLevels) {
  std::vector<unsigned char> in(NUMPIXELS_SUB, 90), out(NUMPIXELS_SUB);
  in[150 * NUMCOLS_SUB + 150] = 30;
  erosion(in.data(), out.data());
  // The dark pixel at (150, 150) reaches (149, 149) diagonally, but not one row further up.
  EXPECT_EQ(out[149 * NUMCOLS_SUB + 149], 30);
  EXPECT_EQ(out[148 * NUMCOLS_SUB + 149], 90);
  in[150 * NUMCOLS_SUB + 150] = 200;
  dilation(in.data(), out.data());
  // The bright pixel at (150, 150) reaches the corner ten away in both directions, so the window
  // is square, and row 139 is one too far.
  EXPECT_EQ(out[140 * NUMCOLS_SUB + 160], 200);
  EXPECT_EQ(out[139 * NUMCOLS_SUB + 160], 90);
}

}  // namespace

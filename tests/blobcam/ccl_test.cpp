#include <gtest/gtest.h>

#include <vector>

#include "ccl.h"
#include "frame_size.h"

namespace {

struct Box {
  int x0, y0, x1, y1;
  bool operator==(const Box &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

std::ostream &operator<<(std::ostream &os, const Box &b) {
  return os << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

struct Mask {
  std::vector<unsigned char> px = std::vector<unsigned char>(NUMPIXELS_SUB, 0);
  Mask &fill(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) px[y * NUMCOLS_SUB + x] = 255;
    return *this;
  }
  unsigned char at(int x, int y) const { return px[y * NUMCOLS_SUB + x]; }
};

struct Labelled {
  unsigned result;
  std::vector<Box> boxes;
};

Labelled label(Mask &mask) {
  GstTags tags;
  memset(&tags, 0xA5, sizeof tags);  // the table comes in dirty from the last frame
  Labelled out;
  out.result = ccl(mask.px.data(), &tags);
  for (unsigned i = 0; i < tags.size; i++) {
    const GstTabLine &l = tags.frg[i];
    out.boxes.push_back({l.top.x, l.top.y, l.bot.x, l.bot.y});
  }
  return out;
}

struct CclCase {
  const char *name;
  Mask mask;
  std::vector<Box> boxes;
};

Mask odd_only() {
  Mask m;
  for (int y = 0; y < NUMROWS_SUB; y++)
    for (int x = 0; x < NUMCOLS_SUB; x++)
      if (x % 2 || y % 2) m.px[y * NUMCOLS_SUB + x] = 255;
  return m;
}

TEST(Ccl, BoxesOfRegions) {
  CclCase cases[] = {
      {"empty", Mask(), {}},
      {"odd rows and columns only", odd_only(), {}},
      {"single pixel", Mask().fill(6, 4, 6, 4), {{6, 4, 6, 4}}},
      {"pixel pair two apart is one region", Mask().fill(6, 4, 6, 4).fill(8, 4, 8, 4), {{6, 4, 8, 4}}},
      {"diagonal neighbours are two regions",
       Mask().fill(6, 4, 6, 4).fill(8, 6, 8, 6),
       {{6, 4, 6, 4}, {8, 6, 8, 6}}},
      {"U shape", Mask().fill(10, 10, 14, 40).fill(40, 10, 44, 40).fill(10, 40, 44, 46), {{10, 10, 44, 46}}},
      {"bar below an arm", Mask().fill(40, 10, 44, 30).fill(10, 30, 44, 36), {{10, 10, 44, 36}}},
      {"coordinates above 255", Mask().fill(200, 250, 300, 300), {{200, 250, 300, 300}}},
      {"whole mask", Mask().fill(0, 0, NUMCOLS_SUB - 1, NUMROWS_SUB - 1), {{0, 0, 424, 340}}},
      {"boxes in label order",
       Mask().fill(300, 4, 310, 8).fill(20, 50, 30, 60).fill(100, 6, 110, 90),
       {{300, 4, 310, 8}, {100, 6, 110, 90}, {20, 50, 30, 60}}},
  };
  for (CclCase &c : cases) {
    const Labelled l = label(c.mask);
    EXPECT_EQ(l.result, 0u) << c.name;
    EXPECT_EQ(l.boxes, c.boxes) << c.name;
  }
}

TEST(Ccl, WritesLabelsIntoTheSampledForegroundBytes) {
  Mask mask;
  mask.fill(40, 10, 44, 30).fill(10, 30, 44, 36).fill(101, 101, 101, 101).fill(200, 200, 202, 202);
  label(mask);
  EXPECT_EQ(mask.at(40, 10), 1);  // rows above the merge keep the label they had
  EXPECT_EQ(mask.at(40, 28), 2);  // the previous row is relabelled at the merge
  EXPECT_EQ(mask.at(40, 30), 2);
  EXPECT_EQ(mask.at(10, 30), 2);    // the bar's own label survives
  EXPECT_EQ(mask.at(41, 30), 255);  // unsampled bytes are untouched
  EXPECT_EQ(mask.at(101, 101), 255);
  EXPECT_EQ(mask.at(200, 200), 3);
  EXPECT_EQ(mask.at(202, 202), 3);
  EXPECT_EQ(mask.at(12, 12), 0);
}

// Bands of vertical bars, one region each, labelled in raster order. Labels above 255
// must neither read back as background nor as the labels 1-243.
TEST(Ccl, TellsApartMoreThan255Regions) {
  Mask mask;
  std::vector<Box> expected;
  for (int band = 0; band < 3; band++)
    for (int x = 0; x < NUMCOLS_SUB - 1; x += 4) {
      mask.fill(x, band * 40, x, band * 40 + 30);
      expected.push_back({x, band * 40, x, band * 40 + 30});
    }
  ASSERT_GT(expected.size(), 300u);
  const Labelled l = label(mask);
  EXPECT_EQ(l.result, 0u);
  EXPECT_EQ(l.boxes, expected);
  EXPECT_EQ(mask.at(0, 0), 1);
  EXPECT_EQ(mask.at(4, 30), 2);
  EXPECT_EQ(mask.at(4 * 42, 110), 255);  // label 255, the last that fits in a byte
  EXPECT_NE(mask.at(4 * 43, 110), 0);    // label 256
  EXPECT_NE(mask.at(4 * 105, 110), 0);   // label 318
}

// Isolated pixels four apart: the first `regions` of them in raster order.
Mask isolated_pixels(int regions, std::vector<Box> *positions) {
  Mask m;
  for (int y = 0; y < NUMROWS_SUB && regions > 0; y += 4)
    for (int x = 0; x < NUMCOLS_SUB && regions > 0; x += 4, regions--) {
      m.fill(x, y, x, y);
      positions->push_back({x, y, x, y});
    }
  return m;
}

TEST(Ccl, LabelCounterSaturatesAt499) {
  struct {
    int regions;
    unsigned result;
  } const cases[] = {{498, 0}, {499, 1}, {500, 1}, {9202, 1}};
  for (const auto &c : cases) {
    std::vector<Box> positions;
    Mask mask = isolated_pixels(c.regions, &positions);
    ASSERT_EQ(positions.size(), size_t(c.regions));
    const Labelled l = label(mask);
    EXPECT_EQ(l.result, c.result) << c.regions << " regions";
    // Past the limit label 499 restarts at every new region: only the last survives.
    std::vector<Box> expected(positions.begin(), positions.begin() + std::min(c.regions, 498));
    if (c.regions >= 499) expected.push_back(positions.back());
    EXPECT_EQ(l.boxes, expected) << c.regions << " regions";
  }
}

TEST(Ccl, BoxOperations) {
  GstTags t;
  t.frg[7] = {{10, 20}, {30, 40}};
  t.frg[9] = {{5, 25}, {50, 35}};
  stretchBBoxRight(&t, 7, 20);
  stretchBBoxDown(&t, 7, 30);
  EXPECT_EQ(t.frg[7].bot.x, 30);
  EXPECT_EQ(t.frg[7].bot.y, 40);
  stretchBBoxRight(&t, 7, 300);
  stretchBBoxDown(&t, 7, 300);
  EXPECT_EQ(t.frg[7].bot.x, 300);
  EXPECT_EQ(t.frg[7].bot.y, 300);
  mergeBBox(&t, 7, 9);
  EXPECT_EQ(t.frg[7].top.x, 5);
  EXPECT_EQ(t.frg[7].top.y, 20);
  EXPECT_EQ(t.frg[7].bot.x, 300);
  EXPECT_EQ(t.frg[7].bot.y, 300);
  EXPECT_EQ(t.frg[9].top.x, 5);  // the merged box itself is left as it was
  EXPECT_EQ(t.frg[9].bot.x, 50);
}

}  // namespace

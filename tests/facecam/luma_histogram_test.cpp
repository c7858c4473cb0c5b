// The histogram pass of the chain's schedule against counting the luma byte of every
// picture word, on stores that no picture library has to make, so that the board's
// processor runs it too: its NEON form takes the lumas apart from the chroma sixteen words
// at a time and counts them in pairs.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "face_kernels.h"
#include "img_filters.h"
#include "preprocessing_fused.h"

namespace {

using Store = std::vector<unsigned short>;

TEST(LumaHistogram, CountsEveryLumaOnceAndKeepsTheSubsampledLuma) {
  const struct {
    const char *name;
    std::function<unsigned short(int r, int c, std::mt19937 &rng)> word;  // picture words only
  } rows[] = {
      {"all zero", [](int, int, std::mt19937 &) { return (unsigned short)0; }},
      {"all ones: luma 255, chroma 255", [](int, int, std::mt19937 &) { return (unsigned short)0xFFFF; }},
      {"luma by column, chroma its complement",
       [](int, int c, std::mt19937 &) { return (unsigned short)((~c & 0xFF) << 8 | (c & 0xFF)); }},
      {"neighbours 0 and 255 in turn",
       [](int, int c, std::mt19937 &) { return (unsigned short)(c % 2 ? 0xFF : 0); }},
      {"luma by row", [](int r, int, std::mt19937 &) { return (unsigned short)(0x8000 | (r & 0xFF)); }},
      {"one luma in each sixteen words",
       [](int, int c, std::mt19937 &) { return (unsigned short)(c % 16 == 7 ? 200 : 100); }},
      {"seeded words", [](int, int, std::mt19937 &rng) { return (unsigned short)rng(); }},
  };
  std::vector<unsigned char> y(NUMROWS * NUMCOLS), small(SMALL_ROWS * SMALL_COLS),
      kept(SMALL_ROWS * SMALL_COLS);
  for (const auto &row : rows) {
    std::mt19937 rng(7);
    Store s(NUMROWS * NUMPADCOLS);
    unsigned counted[256] = {};
    for (int r = 0; r < NUMROWS; r++)
      for (int c = 0; c < NUMPADCOLS; c++) {
        // Padding words, never counted, are ones where the picture has zeros.
        s[r * NUMPADCOLS + c] = c < NUMCOLS ? row.word(r, c, rng) : (unsigned short)~row.word(r, c, rng);
        if (c < NUMCOLS) counted[s[r * NUMPADCOLS + c] & 0xFF]++;
      }
    unsigned hist[256];
    luma_histogram(s.data(), hist, kept.data());
    EXPECT_EQ(std::vector<unsigned>(hist, hist + 256), std::vector<unsigned>(counted, counted + 256))
        << row.name;
    ycbcr_pad2y(s.data(), y.data());
    subsample(y.data(), small.data());
    EXPECT_EQ(kept, small) << row.name << ": the kept luma";
    // In two parts, as the fused schedule runs it on both cores: rows split unevenly.
    unsigned top[256], bottom[256];
    std::vector<unsigned char> parts(SMALL_ROWS * SMALL_COLS, 0xA5);
    luma_histogram_rows(s.data(), 0, 333, top, parts.data());
    luma_histogram_rows(s.data(), 333, NUMROWS, bottom, parts.data());
    for (int v = 0; v < 256; v++) top[v] += bottom[v];
    EXPECT_EQ(std::vector<unsigned>(top, top + 256), std::vector<unsigned>(counted, counted + 256))
        << row.name << ": in two parts";
    EXPECT_EQ(parts, small) << row.name << ": the kept luma, in two parts";
  }
}

}  // namespace

// Scan, packing and list of the candidate finder, compiled with the tables of a one-stump
// cascade that passes the window whose bottom-right pixel is a bright dot.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "face_kernels.h"
#include "named_variants.h"

namespace {

using Dots = std::vector<std::pair<int, int>>;
using FinderFn = void (*)(int *, float *, unsigned int *);

// The body and its host twin must give the same list.
class CandidateFinder : public ::testing::TestWithParam<FinderFn> {
  void SetUp() override {
    if (GetParam() == find_candidates_hls_avx2 && !find_candidates_have_avx2()) GTEST_SKIP() << "no AVX2";
  }
};

// The candidate list for a black small image with bright dots at (x, y).
std::vector<unsigned> candidates(FinderFn find, const Dots &dots) {
  std::vector<unsigned char> small(SMALL_ROWS * SMALL_COLS, 0);
  for (const auto &d : dots) small[d.second * SMALL_COLS + d.first] = 255;
  std::vector<int> sum(SUM_ROWS * SUM_COLS);
  std::vector<float> sqsum(SUM_ROWS * SUM_COLS);
  integralf(small.data(), sum.data(), sqsum.data());
  std::vector<unsigned> pt(CANDIDATE_WORDS, 0xFFFFFFFFu);
  find(sum.data(), sqsum.data(), pt.data());
  return pt;
}

std::vector<unsigned> list_of(const std::vector<unsigned> &words) {
  std::vector<unsigned> pt(CANDIDATE_WORDS, 0);
  pt[0] = (unsigned)words.size();
  for (size_t i = 0; i < words.size(); i++) pt[i + 1] = words[i];
  return pt;
}

TEST_P(CandidateFinder, ListsPassingWindowsInScanOrder) {
  const struct {
    const char *name;
    Dots dots;
    std::vector<unsigned> words;
  } rows[] = {
      {"no passing window: all 128 words 0", {}, {}},
      {"first window, at the corner", {{19, 19}}, {0x00000000}},
      {"last window, nothing beyond the small image", {{88, 70}}, {0x00450033}},
      {"x 5, y 3", {{24, 22}}, {0x50003}},
      {"dot too near the top-left for any window", {{18, 40}, {40, 18}}, {}},
      {"row by row, left to right",
       {{60, 30}, {30, 40}, {40, 30}},
       {pack_candidate(21, 11), pack_candidate(41, 11), pack_candidate(11, 21)}},
  };
  for (const auto &row : rows) EXPECT_EQ(candidates(GetParam(), row.dots), list_of(row.words)) << row.name;
}

TEST_P(CandidateFinder, KeepsTheFirst127PassingWindows) {
  Dots dots;
  std::vector<unsigned> passing;
  for (int y = 0; y < SMALL_ROWS; y += 3)
    for (int x = 0; x < SMALL_COLS; x += 3) {
      dots.push_back({x, y});
      if (x >= 19 && y >= 19) passing.push_back(pack_candidate(x - 19, y - 19));
    }
  ASSERT_GT(passing.size(), 127u);
  passing.resize(127);
  EXPECT_EQ(candidates(GetParam(), dots), list_of(passing));
}

// The fast twin's two parts, merged: what the fused schedule lists on both cores.
void in_two_parts(int *sum1, float *sqsum1, unsigned int *pt) {
  unsigned int lists[2][CANDIDATE_WORDS];
  for (int part = 0; part < 2; part++) find_candidates_hls_fast_part(sum1, sqsum1, part, 2, lists[part]);
  merge_candidates(lists[0], lists[1], pt);
}

const testsupport::Variant<FinderFn> kCandidateFinderVariants[] = {
    {"body", find_candidates_hls},      {"fast", find_candidates_hls_fast},
    {"sse2", find_candidates_hls_sse2}, {"avx2", find_candidates_hls_avx2},
    {"neon", find_candidates_hls_neon}, {"two_parts", in_two_parts}};
INSTANTIATE_TEST_SUITE_P(BodyAndFastVariant, CandidateFinder,
                         testsupport::variant_values(kCandidateFinderVariants),
                         testsupport::variant_names(kCandidateFinderVariants));

}  // namespace

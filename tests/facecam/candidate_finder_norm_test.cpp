// Variance normalisation of the candidate finder, compiled with the tables of a one-stump
// cascade that passes a flat window exactly when its normalisation factor is above 0.
#include <gtest/gtest.h>

#include <math.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <vector>

#include "face_kernels.h"
#include "named_variants.h"

namespace {

// Corners of the equalised rectangle of the window at (x, y) in integral coordinates.
int corner(int x, int y, int r, int c) { return (y + r) * SUM_COLS + x + c; }

using FinderFn = void (*)(int *, float *, unsigned int *);

// The body and its host twin must give the same list.
class CandidateFinderNormalisation : public ::testing::TestWithParam<FinderFn> {
  void SetUp() override {
    if (GetParam() == find_candidates_hls_avx2 && !find_candidates_have_avx2()) GTEST_SKIP() << "no AVX2";
  }
};

TEST_P(CandidateFinderNormalisation, FactorIsRootOfVarianceZeroForZeroAndOneBelowZero) {
  const struct {
    const char *name;
    std::function<void(std::vector<float> &)> squares;  // the squared integral image
    std::vector<unsigned> passing;                      // of a black integral image
  } rows[] = {
      {"variance exactly 0: factor 0, every threshold 0", [](std::vector<float> &) {}, {}},
      {"variance slightly negative at (10, 10): factor 1.0",
       // Also the corner (1, 1) of (28, 28), (1, 19) of (10, 28) and (19, 1) of (28, 10).
       [](std::vector<float> &q) { q[corner(10, 10, 19, 19)] = -0.001f; },
       {pack_candidate(10, 10), pack_candidate(28, 10), pack_candidate(10, 28), pack_candidate(28, 28)}},
  };
  for (const auto &row : rows) {
    std::vector<int> sum(SUM_ROWS * SUM_COLS, 0);
    std::vector<float> sqsum(SUM_ROWS * SUM_COLS, 0.0f);
    row.squares(sqsum);
    std::vector<unsigned> pt(CANDIDATE_WORDS, 0xFFFFFFFFu), expected(CANDIDATE_WORDS, 0);
    GetParam()(sum.data(), sqsum.data(), pt.data());
    expected[0] = (unsigned)row.passing.size();
    for (size_t i = 0; i < row.passing.size(); i++) expected[i + 1] = row.passing[i];
    EXPECT_EQ(pt, expected) << row.name;
  }
}

// Every window of a flat grey image has variance 0, so its threshold is 0 and the sign of
// the rounding left over from the three terms decides it.
TEST_P(CandidateFinderNormalisation, FlatGreyWindowsAreDecidedByTheBodysRounding) {
  int passing = 0, failing = 0;
  for (int v = 0; v < 256; v++) {
    std::vector<unsigned char> small(SMALL_ROWS * SMALL_COLS, (unsigned char)v);
    std::vector<int> sum(SUM_ROWS * SUM_COLS);
    std::vector<float> sqsum(SUM_ROWS * SUM_COLS);
    integralf(small.data(), sum.data(), sqsum.data());
    std::vector<unsigned> body(CANDIDATE_WORDS), other(CANDIDATE_WORDS);
    find_candidates_hls(sum.data(), sqsum.data(), body.data());
    GetParam()(sum.data(), sqsum.data(), other.data());
    ASSERT_EQ(other, body) << "grey " << v;
    (body[0] ? passing : failing)++;
  }
  EXPECT_GT(passing, 0);
  EXPECT_GT(failing, 0);
}

// Values at and beyond the ends of single precision's normal range. NEON flushes subnormal
// inputs and results to zero, so its lanes run only where none can arise: a black window
// whose variance is subnormal passes in the body (a factor above 0) and would fail in lanes
// that flushed it.
TEST_P(CandidateFinderNormalisation, SubnormalBoundaryAndSaturatingValuesGiveTheBodysList) {
  const float bound = 0x1p-70f;  // the smallest nonzero square the lanes take
  const struct {
    const char *name;
    std::function<void(std::vector<int> &, std::vector<float> &)> images;
  } rows[] = {
      {"a subnormal square",
       [](std::vector<int> &, std::vector<float> &q) { q[corner(10, 10, 19, 19)] = 1e-40f; }},
      {"the smallest normal square, a subnormal variance",
       [](std::vector<int> &, std::vector<float> &q) { q[corner(10, 10, 19, 19)] = FLT_MIN; }},
      {"a negative subnormal square",
       [](std::vector<int> &, std::vector<float> &q) { q[corner(30, 20, 1, 1)] = -1e-42f; }},
      {"a square at the bound",
       [=](std::vector<int> &, std::vector<float> &q) { q[corner(10, 10, 19, 19)] = bound; }},
      {"a square just below the bound",
       [=](std::vector<int> &, std::vector<float> &q) {
         q[corner(10, 10, 19, 19)] = nextafterf(bound, 0.0f);
       }},
      {"squares at and below the bound around one window",
       [=](std::vector<int> &, std::vector<float> &q) {
         q[corner(40, 30, 1, 1)] = bound;
         q[corner(40, 30, 19, 19)] = 2 * bound;
       }},
      {"negative zero squares",
       [](std::vector<int> &, std::vector<float> &q) {
         for (float &v : q) v = -0.0f;
       }},
      {"the largest squares, overflowing to infinity",
       [](std::vector<int> &, std::vector<float> &q) {
         for (size_t i = 0; i < q.size(); i++) q[i] = i % 3 ? FLT_MAX : -FLT_MAX;
       }},
      {"infinite and NaN squares",
       [](std::vector<int> &, std::vector<float> &q) {
         q[corner(5, 5, 19, 19)] = INFINITY;
         q[corner(25, 5, 19, 19)] = -INFINITY;
         q[corner(45, 5, 19, 19)] = NAN;
       }},
      {"the largest sums",
       [](std::vector<int> &s, std::vector<float> &q) {
         for (size_t i = 0; i < s.size(); i++) s[i] = i % 2 ? INT_MAX : INT_MIN;
         for (size_t i = 0; i < q.size(); i++) q[i] = (float)(i % 5) * 1e30f;
       }},
  };
  for (const auto &row : rows) {
    std::vector<int> sum(SUM_ROWS * SUM_COLS, 0);
    std::vector<float> sqsum(SUM_ROWS * SUM_COLS, 0.0f);
    row.images(sum, sqsum);
    std::vector<unsigned> body(CANDIDATE_WORDS, 1), other(CANDIDATE_WORDS, 2);
    find_candidates_hls(sum.data(), sqsum.data(), body.data());
    GetParam()(sum.data(), sqsum.data(), other.data());
    EXPECT_EQ(other, body) << row.name;
  }
}

const testsupport::Variant<FinderFn> kCandidateFinderNormalisationVariants[] = {
    {"body", find_candidates_hls},
    {"fast", find_candidates_hls_fast},
    {"sse2", find_candidates_hls_sse2},
    {"avx2", find_candidates_hls_avx2},
    {"neon", find_candidates_hls_neon}};
INSTANTIATE_TEST_SUITE_P(BodyAndFastVariant, CandidateFinderNormalisation,
                         testsupport::variant_values(kCandidateFinderNormalisationVariants),
                         testsupport::variant_names(kCandidateFinderNormalisationVariants));

}  // namespace

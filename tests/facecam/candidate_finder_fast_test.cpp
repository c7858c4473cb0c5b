// The host twin of the candidate finder against the body, with the shipped frontal-face
// tables, on many seeded variations of real pictures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <random>
#include <vector>

#include "face_kernels.h"
#include "face_pictures.h"
#include "small_image.h"
#include "named_variants.h"

namespace {

using FinderFn = void (*)(int *, float *, unsigned int *);

// The twin as the chain calls it, and each of its lane widths on its own.
class FindCandidatesFast : public ::testing::TestWithParam<FinderFn> {
  void SetUp() override {
    if (GetParam() == find_candidates_hls_avx2 && !find_candidates_have_avx2()) GTEST_SKIP() << "no AVX2";
  }
};

TEST_P(FindCandidatesFast, GivesTheBodysListOnSeededVariationsOfRealPictures) {
  std::vector<std::vector<unsigned char>> pictures;
  for (int d = -12; d <= 12; d += 6)
    pictures.push_back(face_pictures::smoothed_small_image(face_pictures::messi(d, -d / 2)));
  for (const cv::Mat &f : face_pictures::megamind(27))
    pictures.push_back(face_pictures::smoothed_small_image(f));

  int with_candidates = 0;
  for (unsigned seed = 0; seed < 300; seed++) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> small = pictures[seed % pictures.size()];
    // Noise of a seeded strength, and now and then a flat block or a contrast stretch,
    // so that windows land near every threshold and on zero variance.
    const int noise = (int)(rng() % 9);
    for (auto &p : small)
      p = (unsigned char)std::min(255, std::max(0, p + (int)(rng() % (2 * noise + 1)) - noise));
    if (seed % 5 == 1) {
      const int bx = (int)(rng() % 60), by = (int)(rng() % 40), v = (int)(rng() % 256);
      for (int y = by; y < by + 25 && y < SMALL_ROWS; y++)
        for (int x = bx; x < bx + 25 && x < SMALL_COLS; x++) small[y * SMALL_COLS + x] = (unsigned char)v;
    }
    if (seed % 7 == 3)
      for (auto &p : small) p = (unsigned char)std::min(255, p * 2);

    std::vector<int> sum(SUM_ROWS * SUM_COLS);
    std::vector<float> sqsum(SUM_ROWS * SUM_COLS);
    integralf(small.data(), sum.data(), sqsum.data());
    std::vector<unsigned> body(CANDIDATE_WORDS, 1), fast(CANDIDATE_WORDS, 2);
    find_candidates_hls(sum.data(), sqsum.data(), body.data());
    GetParam()(sum.data(), sqsum.data(), fast.data());
    ASSERT_EQ(fast, body) << "seed " << seed;
    with_candidates += body[0] > 0;
  }
  EXPECT_GT(with_candidates, 50);
}

const testsupport::Variant<FinderFn> kFindCandidatesFastVariants[] = {{"fast", find_candidates_hls_fast},
                                                                      {"sse2", find_candidates_hls_sse2},
                                                                      {"avx2", find_candidates_hls_avx2},
                                                                      {"neon", find_candidates_hls_neon}};
INSTANTIATE_TEST_SUITE_P(Variants, FindCandidatesFast,
                         testsupport::variant_values(kFindCandidatesFastVariants),
                         testsupport::variant_names(kFindCandidatesFastVariants));

}  // namespace

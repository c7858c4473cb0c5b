// The chain's host schedule against the six bodies run one after another, on seeded
// pictures, real photographs and clip frames, and the pictures that decide the
// equalisation's rounding and its borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chain_rows.h"
#include "face_kernels.h"
#include "face_pictures.h"
#include "img_filters.h"
#include "preprocessing_fused.h"
#include "shared_buffers.h"
#include "sds_lib.h"

namespace {

using Store = std::vector<unsigned short>;
using Luma = std::vector<unsigned char>;

// A frame store whose luma is `luma`, with seeded chroma and padding, which never matter.
Store store_of(const Luma &luma, unsigned seed) {
  std::mt19937 rng(seed);
  Store s(NUMROWS * NUMPADCOLS);
  for (int r = 0; r < NUMROWS; r++)
    for (int c = 0; c < NUMPADCOLS; c++)
      s[r * NUMPADCOLS + c] =
          c < NUMCOLS ? (unsigned short)((rng() & 0xFF00) | luma[r * NUMCOLS + c]) : (unsigned short)rng();
  return s;
}

Store store_of(const cv::Mat &bgr) {
  Store s(NUMROWS * NUMPADCOLS);
  face_pictures::fill_frame_store(bgr, s.data());
  return s;
}

// Frame offsets of the pixels subsample keeps, in the small image's order.
std::vector<int> kept_pixels() {
  unsigned rows[SMALL_ROWS], cols[SMALL_COLS];
  subsample_grid(rows, cols);
  std::vector<int> kept;
  for (unsigned r : rows)
    for (unsigned c : cols) kept.push_back((int)(r * NUMCOLS + c));
  return kept;
}

Luma flat(int v) { return Luma(NUMROWS * NUMCOLS, (unsigned char)v); }

// `background` everywhere but the first kept pixels, which take `values` in turn.
Luma with_kept(int background, const std::vector<int> &values) {
  Luma y = flat(background);
  const std::vector<int> kept = kept_pixels();
  for (size_t i = 0; i < values.size(); i++) y[kept[i]] = (unsigned char)values[i];
  return y;
}

// Beyond the lowest luma, `n` pixels whose cumulative counts fall exactly half-way
// between two outputs (the scale 255 / n is 1/2 or 1/4), so that ties decide.
Luma halfway_ties(int n) {
  std::vector<int> values;
  const int per = n / 255;
  values.assign(per / 2, 1);
  for (int v = 1; v < 256 && (int)values.size() < n; v++)
    while ((int)values.size() < n && (int)values.size() < per * v - per / 2) values.push_back(v);
  while ((int)values.size() < n) values.push_back(255);
  return with_kept(0, values);
}

Luma seeded(unsigned seed, int levels) {
  std::mt19937 rng(seed);
  Luma y(NUMROWS * NUMCOLS);
  for (int r = 0; r < NUMROWS; r++)
    for (int c = 0; c < NUMCOLS; c++)
      y[r * NUMCOLS + c] = (unsigned char)((r / 8 + c / 5 + (int)(rng() % levels)) & 0xFF);
  return y;
}

struct Case {
  std::string name;
  std::function<Store()> store;
};

std::vector<Case> cases() {
  std::vector<Case> c = {
      {"flat 0", [] { return store_of(flat(0), 1); }},
      {"flat 1", [] { return store_of(flat(1), 2); }},
      {"flat 128", [] { return store_of(flat(128), 3); }},
      {"flat 254", [] { return store_of(flat(254), 4); }},
      {"flat 255", [] { return store_of(flat(255), 5); }},
      {"all 0 but one 255", [] { return store_of(with_kept(0, {255}), 6); }},
      {"all 255 but one 0", [] { return store_of(with_kept(255, {0}), 7); }},
      {"all 200 but one 100 and one 201",
       [] {
         return store_of(with_kept(200, {100, 201}), 8);
       }},
      {"halves 0 and 255",
       [] {
         Luma y = flat(0);
         std::fill(y.begin() + y.size() / 2, y.end(), 255);
         return store_of(y, 9);
       }},
      {"ties at scale 1/2", [] { return store_of(halfway_ties(510), 10); }},
      {"ties at scale 1/4", [] { return store_of(halfway_ties(1020), 11); }},
      {"uniform noise",
       [] {
         std::mt19937 rng(12);
         Store s(NUMROWS * NUMPADCOLS);
         for (auto &w : s) w = (unsigned short)rng();
         return s;
       }},
      {"gradient with noise of 8 levels", [] { return store_of(seeded(13, 8), 13); }},
      {"gradient with noise of 90 levels", [] { return store_of(seeded(14, 90), 14); }},
      {"messi5.jpg", [] { return store_of(face_pictures::messi()); }},
      {"messi5.jpg shifted", [] { return store_of(face_pictures::messi(-9, 5)); }},
  };
  int k = 0;
  for (const cv::Mat &f : face_pictures::megamind(30))
    c.push_back({"Megamind.avi frame " + std::to_string(30 * k++), [f] { return store_of(f); }});
  return c;
}

TEST(HistogramPass, GivesTheBodiesHistogramKeptLumaAndEqualisation) {
  std::vector<unsigned char> y(NUMROWS * NUMCOLS), eq(NUMROWS * NUMCOLS), small(SMALL_ROWS * SMALL_COLS),
      kept(SMALL_ROWS * SMALL_COLS);
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    Store s = c.store();
    ycbcr_pad2y(s.data(), y.data());
    equalize_hist(y.data(), eq.data());
    unsigned hist[256], counted[256] = {};
    for (unsigned char v : y) counted[v]++;
    luma_histogram(s.data(), hist, kept.data());
    ASSERT_EQ(std::vector<unsigned>(hist, hist + 256), std::vector<unsigned>(counted, counted + 256));
    subsample(y.data(), small.data());
    ASSERT_EQ(kept, small) << "the kept luma";
    unsigned char lut[256];
    equalize_table(hist, lut);
    for (size_t i = 0; i < y.size(); i++)
      ASSERT_EQ(lut[y[i]], eq[i]) << "pixel " << i << ", luma " << (int)y[i];
  }
}

// Everything the chain leaves behind, formed by the bodies or by the fused schedule.
struct Outputs {
  std::vector<unsigned char> small = std::vector<unsigned char>(SMALL_ROWS * SMALL_COLS, 0xA5);
  std::vector<unsigned char> smooth = std::vector<unsigned char>(SMALL_ROWS * SMALL_COLS, 0x5A);
  std::vector<int> sum = std::vector<int>(SUM_ROWS * SUM_COLS, -1);
  std::vector<float> sqsum = std::vector<float>(SUM_ROWS * SUM_COLS, -1.0f);
  std::vector<unsigned> pt = std::vector<unsigned>(CANDIDATE_WORDS, 0xFFFFFFFFu);
};

Outputs bodies_one_by_one(Store &s) {
  static unsigned char y[NUMROWS * NUMCOLS], eq[NUMROWS * NUMCOLS];
  Outputs o;
  ycbcr_pad2y(s.data(), y);
  equalize_hist(y, eq);
  subsample(eq, o.small.data());
  gaussb(o.small.data(), o.smooth.data());
  integralf(o.smooth.data(), o.sum.data(), o.sqsum.data());
  find_candidates_hls(o.sum.data(), o.sqsum.data(), o.pt.data());
  return o;
}

template <class T>
bool same_bytes(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(PreprocessingFused, LeavesTheBodiesBytesAndTheFrameStoreAsItWas) {
  int with_candidates = 0;
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    Store s = c.store();
    const Store before = s;
    const Outputs want = bodies_one_by_one(s);
    Outputs got;
    preprocessing_fused(s.data(), got.small.data(), got.smooth.data(), got.sum.data(), got.sqsum.data(),
                        got.pt.data());
    EXPECT_TRUE(same_bytes(got.small, want.small)) << "small image";
    EXPECT_TRUE(same_bytes(got.smooth, want.smooth)) << "smoothed small image";
    EXPECT_TRUE(same_bytes(got.sum, want.sum)) << "integral image";
    EXPECT_TRUE(same_bytes(got.sqsum, want.sqsum)) << "squared integral image";
    EXPECT_EQ(got.pt, want.pt) << "candidate list";
    EXPECT_TRUE(s == before) << "frame store";
    with_candidates += want.pt[0] > 0;
  }
  EXPECT_GE(with_candidates, 3) << "the lists compared are not all empty";
}

template <class T, size_t N>
std::vector<T> array_bytes(const T (&a)[N]) {
  return std::vector<T>(a, a + N);
}

// What a program or a test reads after the chain: the list and the frame store, and the
// stage buffers that hold the small images and the integral images.
TEST(PreprocessingDetect, LeavesTheBodiesBytesThroughTheStubs) {
  Shared shared;
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    Store s = c.store();
    std::copy(s.begin(), s.end(), shared.store);
    const Outputs want = bodies_one_by_one(s);
    memset(left, 0x5A, sizeof left);
    memset(eqLeft, 0xA5, sizeof eqLeft);
    preprocessing_detect(shared.store, shared.list);
    for (int id = 0; id <= 5; id++) sds_wait(id);
    // The bodies would have formed the luma and the equalised luma; the schedule does not.
    EXPECT_TRUE(std::all_of(left, left + sizeof left, [](unsigned char v) { return v == 0x5A; }) &&
                std::all_of(eqLeft, eqLeft + sizeof eqLeft, [](unsigned char v) { return v == 0xA5; }))
        << "the chain ran as its bodies, not as one schedule";
    EXPECT_TRUE(same_bytes(array_bytes(sLeft), want.small)) << "sLeft";
    EXPECT_TRUE(same_bytes(array_bytes(sLeftgb), want.smooth)) << "sLeftgb";
    EXPECT_TRUE(same_bytes(array_bytes(sumf), want.sum)) << "sumf";
    EXPECT_TRUE(same_bytes(array_bytes(sqsumf), want.sqsum)) << "sqsumf";
    EXPECT_EQ(std::vector<unsigned>(shared.list, shared.list + CANDIDATE_WORDS), want.pt) << "list";
    EXPECT_TRUE(std::equal(s.begin(), s.end(), shared.store)) << "frame store";
  }
}

// Stubs called in order but not linked as the chain links them: gaussb smooths another
// small image than the one subsample wrote. The schedule declines and the bodies run.
TEST(PreprocessingDetect, StubsLinkedOtherwiseRunTheirBodies) {
  Shared shared;
  face_pictures::fill_frame_store(face_pictures::messi(), shared.store);
  Store s(shared.store, shared.store + NUMROWS * NUMPADCOLS);
  const Outputs want = bodies_one_by_one(s);
  static unsigned char y[NUMROWS * NUMCOLS], eq[NUMROWS * NUMCOLS], small[SMALL_ROWS * SMALL_COLS];
  static unsigned char other[SMALL_ROWS * SMALL_COLS], smooth[SMALL_ROWS * SMALL_COLS];
  static int sum[SUM_ROWS * SUM_COLS];
  static float sqsum[SUM_ROWS * SUM_COLS];
  std::copy(want.small.begin(), want.small.end(), other);
  // The small image with the face's window blacked out.
  for (int r = 25; r < 45; r++)
    for (int c = 33; c < 53; c++) other[r * SMALL_COLS + c] = 0;
  _p0_ycbcr_pad2y_0(shared.store, y);
  _p0_equalize_hist_0(y, eq);
  _p0_subsample_0(eq, small);
  _p0_gaussb_0(other, smooth);
  _p0_integralf_0(smooth, sum, sqsum);
  _p0_find_candidates_hls_0(sum, sqsum, shared.list);
  for (int id = 0; id <= 5; id++) sds_wait(id);

  Store plain(shared.store, shared.store + NUMROWS * NUMPADCOLS);
  std::vector<unsigned char> smooth_want(SMALL_ROWS * SMALL_COLS);
  std::vector<int> sum_want(SUM_ROWS * SUM_COLS);
  std::vector<float> sqsum_want(SUM_ROWS * SUM_COLS);
  std::vector<unsigned> list_want(CANDIDATE_WORDS);
  gaussb(other, smooth_want.data());
  integralf(smooth_want.data(), sum_want.data(), sqsum_want.data());
  find_candidates_hls(sum_want.data(), sqsum_want.data(), list_want.data());
  ASSERT_NE(list_want, want.pt) << "the black block must change the list";
  EXPECT_TRUE(same_bytes(array_bytes(small), want.small));
  EXPECT_TRUE(same_bytes(array_bytes(smooth), smooth_want));
  EXPECT_TRUE(same_bytes(array_bytes(sum), sum_want));
  EXPECT_TRUE(same_bytes(array_bytes(sqsum), sqsum_want));
  EXPECT_EQ(std::vector<unsigned>(shared.list, shared.list + CANDIDATE_WORDS), list_want);
  EXPECT_TRUE(same_bytes(array_bytes(eq),
                         [&] {
                           std::vector<unsigned char> y2(NUMROWS * NUMCOLS), eq2(NUMROWS * NUMCOLS);
                           ycbcr_pad2y(plain.data(), y2.data());
                           equalize_hist(y2.data(), eq2.data());
                           return eq2;
                         }()))
      << "the equalised luma, which the bodies form";
}

using face_bodies =
    accel::chain_sites<ycbcr_pad2y, equalize_hist, subsample, gaussb, integralf, find_candidates_hls>;
using FaceRow = testsupport::ChainRow<face_sites>;

// What decides whether the schedule runs: called as preprocessing_detect calls the
// sites it runs (and leaves `left` alone); relinked, on overlapping outside buffers,
// joined in the middle or out of order, the sites run one by one. Every row gives the
// bodies' bytes.
TEST(PreprocessingDetect, RunsFusedOnlyOnTheSitesAsTheChainLinksThem) {
  Shared shared;
  face_pictures::fill_frame_store(face_pictures::messi(), shared.store);
  std::vector<unsigned char> store_content(FRAME_STORE_BYTES);
  std::memcpy(store_content.data(), shared.store, FRAME_STORE_BYTES);
  static unsigned char spare[sizeof(int) * SUM_ROWS * SUM_COLS > sizeof left
                                 ? sizeof(int) * SUM_ROWS * SUM_COLS
                                 : sizeof left];
  unsigned seed = 1;
  auto seeded = [&](void *start, std::size_t bytes, bool stage) {
    return testsupport::ChainBuffer{start, bytes, stage, testsupport::seeded_bytes(bytes, seed++)};
  };
  std::vector<testsupport::ChainBuffer> buffers = {{shared.store, FRAME_STORE_BYTES, false, store_content},
                                                   seeded(shared.list, CANDIDATE_BYTES, false),
                                                   seeded(spare, sizeof spare, false),
                                                   seeded(left, sizeof left, true),
                                                   seeded(eqLeft, sizeof eqLeft, true),
                                                   seeded(sLeft, sizeof sLeft, true),
                                                   seeded(sLeftgb, sizeof sLeftgb, true),
                                                   seeded(sumf, sizeof sumf, true),
                                                   seeded(sqsumf, sizeof sqsumf, true)};
  const face_sites::calls linked = face_links(shared.store, shared.list);
  std::vector<FaceRow> rows = {
      {"as preprocessing_detect calls them",
       linked,
       true,
       {},
       -1,
       [&] { preprocessing_detect(shared.store, shared.list); }},
      {"the sites of preprocessing_detect called one by one", linked, true},
      {"the list inside the frame store",
       face_links(shared.store, reinterpret_cast<unsigned int *>(shared.store + 4096)), false},
      {"joined after the third site", linked, false, {}, 2},
      {"integralf before gaussb", linked, false, {0, 1, 2, 4, 3, 5}},
  };
  testsupport::relinked_rows<face_sites>(linked, buffers, spare, rows);
  for (const FaceRow &row : rows)
    testsupport::check_chain_row<face_sites, face_bodies>(row, buffers, {0, 1, 2, 3, 4, 5}, left);
}

// The frame store and the list must lie apart from every stage buffer, which the
// schedule leaves or forms itself. Both are transfers, in shared memory, so these
// placements cannot reach the schedule through the stubs: the guard is asked directly.
TEST(PreprocessingDetect, GuardRefusesTheStoreOrTheListOverAStageBuffer) {
  Shared shared;
  const auto words = [](auto *p) { return reinterpret_cast<unsigned int *>(p); };
  const auto store = [](auto *p) { return reinterpret_cast<unsigned short *>(p); };
  const struct {
    const char *name;
    face_sites::calls calls;
    bool fusable;
  } rows[] = {
      {"as preprocessing_detect links them", face_links(shared.store, shared.list), true},
      {"the frame store over left", face_links(store(left), shared.list), false},
      {"the list over eqLeft", face_links(shared.store, words(eqLeft)), false},
      {"the list over sLeft", face_links(shared.store, words(sLeft)), false},
      {"the list over sLeftgb", face_links(shared.store, words(sLeftgb)), false},
      {"the list over sumf", face_links(shared.store, words(sumf)), false},
      {"the list over sqsumf", face_links(shared.store, words(sqsumf)), false},
  };
  for (const auto &row : rows) EXPECT_EQ(face_fusable(row.calls), row.fusable) << row.name;
}

}  // namespace

// The fused pass against the chain's bodies run one by one: the output frame store and
// the count, on seeded pictures, camera frames of the scene and of a real clip, and the
// pictures that decide the thresholds, the majority's rounding and the borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "motion_frames.h"
#include "chain_rows.h"
#include "hw_motion_detect.h"
#include "img_filters.h"
#include "motion_reference.h"
#include "shared_store.h"
#include "sds_lib.h"

namespace {

using namespace motiontest;

constexpr uint16_t kRestOfRow = 0xA55A;  // what the camera leaves past the picture

struct ChainOut {
  Store store;
  unsigned count;
  Mask motion;  // diff_image's mask, for the fixtures' own checks
};

// The eight bodies in the chain's order, through buffers of their own.
ChainOut bodies(Store prev, Store in, uint8_t threshold, uint8_t option) {
  Picture yc_prev(kRows * kCols), yc_in(kRows * kCols), pix1(kRows * kCols), pix2(kRows * kCols),
      pix3(kRows * kCols), pix4(kRows * kCols);
  Mask edges_curr(kRows * kCols), edges_prev(kRows * kCols), median(kRows * kCols);
  ChainOut out{Store(kRows * kStoreCols, 0x5A5A), 0xDEADBEEF, Mask(kRows * kCols)};
  pad(prev.data(), yc_prev.data());
  pad(in.data(), yc_in.data());
  sobel_filter_pass(yc_in.data(), edges_curr.data(), pix1.data());
  sobel_filter(yc_prev.data(), edges_prev.data());
  diff_image(edges_curr.data(), edges_prev.data(), pix1.data(), pix2.data(), out.motion.data());
  median_char_filter_pass(threshold, out.motion.data(), pix2.data(), median.data(), pix3.data(), &out.count);
  combo_image(option, median.data(), pix3.data(), pix4.data());
  ext(pix4.data(), out.store.data());
  return out;
}

ChainOut fused(Store prev, Store in, uint8_t threshold, uint8_t option) {
  ChainOut out{Store(kRows * kStoreCols, 0x5A5A), 0xDEADBEEF, {}};
  motion_fused(prev.data(), in.data(), out.store.data(), threshold, option, &out.count);
  return out;
}

// Luma 200 specks on 50, with a density that changes from one 8x8 tile to the next, so
// that the motion mask holds every count of set cells in a 5x5 window.
Picture speckles(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pct(0, 99);
  std::vector<int> tile((kRows / 8) * (kCols / 8));
  for (int &t : tile) t = pct(rng) / 4;
  Picture p(kRows * kCols);
  for (int r = 0; r < kRows; r++)
    for (int c = 0; c < kCols; c++)
      p[at(r, c)] = static_cast<uint16_t>((rng() & 0xFF00) |
                                          (pct(rng) < tile[(r / 8) * (kCols / 8) + c / 8] ? 200 : 50));
  return p;
}

// Frames 0 .. 40 of the walking-people clip, as the camera delivers them.
const std::vector<Picture> &clip() {
  static const std::vector<Picture> frames = clip_frames(std::string(SAMPLE_DATA_DIR) + "/vtest.avi", 41);
  return frames;
}

struct Case {
  std::string what;
  std::function<std::pair<Picture, Picture>()> frames;  // previous, current
  uint8_t threshold = MOTION_MEDIAN_THRESHOLD;
  uint8_t option = MOTION_PASS_THROUGH;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const PictureKind kinds[] = {PictureKind::noise, PictureKind::ramps, PictureKind::blocks};
  for (unsigned seed = 1; seed <= 2; seed++)
    for (PictureKind kind : kinds)
      all.push_back(
          {"seeded kind " + std::to_string(static_cast<int>(kind)) + " seed " + std::to_string(seed),
           [=] { return std::make_pair(random_picture(seed, kind), random_picture(seed + 50, kind)); }});
  for (unsigned seed = 1; seed <= 3; seed++)
    all.push_back({"speckles seed " + std::to_string(seed),
                   [=] { return std::make_pair(speckles(seed), speckles(seed + 10)); }});
  all.push_back({"moving square", [] { return std::make_pair(moving_square(500), moving_square(520)); }});
  for (int k : {0, 1, 39})
    all.push_back({"clip frames " + std::to_string(k) + ", " + std::to_string(k + 1),
                   [=] { return std::make_pair(clip().at(k), clip().at(k + 1)); }});
  all.push_back({"synthetic scene frames 30, 31", [] {
                   const std::vector<Picture> f = synthetic_frames(2, 30);
                   return std::make_pair(f[0], f[1]);
                 }});
  // Edge threshold: a step of 25 levels is no edge, 26 is; the step moves by 40 columns.
  for (uint8_t rise : {25, 26, 255})
    all.push_back({"luma step of " + std::to_string(rise) + " moving", [=] {
                     return std::make_pair(vertical_step(600, 100, 100 + rise > 255 ? 255 : 100 + rise),
                                           vertical_step(640, 100, 100 + rise > 255 ? 255 : 100 + rise));
                   }});
  // Everything moves: the mask is set up to the picture's frame, so the borders decide.
  all.push_back({"noise appears on a flat picture",
                 [] { return std::make_pair(picture_of(0x8080), random_picture(3, PictureKind::noise)); }});
  // Luma stripes two columns wide have an edge at every interior pixel: every pixel the
  // majority may mark is marked, up to the frame, and each row's count is at its most.
  all.push_back({"stripes appear on a flat picture", [] {
                   Picture stripes(kRows * kCols);
                   for (int r = 0; r < kRows; r++)
                     for (int c = 0; c < kCols; c++) stripes[at(r, c)] = 0x8000 | ((c / 2) % 2 ? 255 : 0);
                   return std::make_pair(picture_of(0x8080), stripes);
                 }});
  all.push_back({"the same frame twice", [] {
                   const Picture p = random_picture(4, PictureKind::noise);
                   return std::make_pair(p, p);
                 }});
  all.push_back({"constant frames", [] { return std::make_pair(picture_of(0x1234), picture_of(0xFF00)); }});
  for (uint8_t threshold : {0, 1, 7, 8, 87, 88, 103, 104, 199, 200, 255})
    all.push_back({"speckles threshold " + std::to_string(threshold),
                   [] { return std::make_pair(speckles(5), speckles(6)); }, threshold});
  for (uint8_t option : {1, 2})
    all.push_back({"speckles pass-through option " + std::to_string(option),
                   [] { return std::make_pair(speckles(5), speckles(6)); }, MOTION_MEDIAN_THRESHOLD, option});
  return all;
}

TEST(FusedMotionChain, GivesTheBodiesOutputStoreAndCount) {
  ASSERT_GE(clip().size(), 41u) << "vtest.avi not readable";
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    const auto [previous, current] = c.frames();
    const Store prev = frame_store_of(previous, kRestOfRow), in = frame_store_of(current, kRestOfRow);
    const ChainOut want = bodies(prev, in, c.threshold, c.option);
    const ChainOut got = fused(prev, in, c.threshold, c.option);
    EXPECT_EQ(got.count, want.count);
    EXPECT_TRUE(got.store == want.store);
    if (got.store != want.store) {
      for (size_t i = 0; i < got.store.size(); i++)
        if (got.store[i] != want.store[i]) {
          ADD_FAILURE() << "first difference at row " << i / kStoreCols << " column " << i % kStoreCols;
          break;
        }
    }
  }
}

// The fixtures reach the majority's deciding counts: windows with 12 and with 13 set
// cells around a set centre, and set centres with one and with two set ring cells.
TEST(FusedMotionChain, SpecklesReachTheMajorityBoundaries) {
  const Store prev = frame_store_of(speckles(5), kRestOfRow), in = frame_store_of(speckles(6), kRestOfRow);
  const Mask m = bodies(prev, in, MOTION_MEDIAN_THRESHOLD, 0).motion;
  std::array<int, 26> by_count{};
  std::array<int, 17> by_ring{};
  for (int r = 2; r < kRows - 2; r++)
    for (int c = 2; c < kCols - 2; c++) {
      if (!m[at(r, c)]) continue;
      int k = 0, ring = 0;
      for (int dr = -2; dr <= 2; dr++)
        for (int dc = -2; dc <= 2; dc++) {
          const bool set = m[at(r + dr, c + dc)] != 0;
          k += set;
          ring += set && (std::abs(dr) == 2 || std::abs(dc) == 2);
        }
      by_count[k]++;
      by_ring[ring]++;
    }
  EXPECT_GT(by_count[12], 0);
  EXPECT_GT(by_count[13], 0);
  EXPECT_GT(by_ring[1], 0);
  EXPECT_GT(by_ring[2], 0);
}

// Through the stubs the chain runs fused, leaving the stage buffers as they were; a
// join in the middle makes every call site run its own variant, with the same bytes.
TEST(FusedMotionChain, StubsGiveTheBodiesBytesFusedOrNot) {
  ASSERT_GE(clip().size(), 41u) << "vtest.avi not readable";
  const Store prev = frame_store_of(clip()[20], kRestOfRow), in = frame_store_of(clip()[21], kRestOfRow);
  const ChainOut want = bodies(prev, in, MOTION_MEDIAN_THRESHOLD, MOTION_PASS_THROUGH);
  ASSERT_GT(want.count, 100u);  // people walk between the two frames

  SharedStore p(prev), c(in), out(Store(kRows * kStoreCols, 0xFFFF));
  static unsigned int count;
  std::fill(yc_out_tmp4, yc_out_tmp4 + PICTURE_PIXELS, 0x7E7E);
  count = 0xDEADBEEF;
  img_process(p.words, c.words, out.words, &count);
  join_chain();
  EXPECT_EQ(count, want.count);
  EXPECT_TRUE(out.contents() == want.store);
  EXPECT_TRUE(std::all_of(yc_out_tmp4, yc_out_tmp4 + PICTURE_PIXELS, [](uint16_t v) { return v == 0x7E7E; }));

  SharedStore out2(Store(kRows * kStoreCols, 0xFFFF));
  count = 0xDEADBEEF;
  _p0_pad_0(p.words, yc_data_prev);
  sds_wait(1);
  _p0_pad_1(c.words, yc_data_in);
  _p0_sobel_filter_pass_0(yc_data_in, sobel_curr, yc_out_tmp1);
  _p0_sobel_filter_0(yc_data_prev, sobel_prev);
  _p0_diff_image_0(sobel_curr, sobel_prev, yc_out_tmp1, yc_out_tmp2, motion_image_tmp1);
  _p0_median_char_filter_pass_0(MOTION_MEDIAN_THRESHOLD, motion_image_tmp1, yc_out_tmp2, motion_image_tmp2,
                                yc_out_tmp3, &count);
  _p0_combo_image_0(MOTION_PASS_THROUGH, motion_image_tmp2, yc_out_tmp3, yc_out_tmp4);
  _p0_ext_0(yc_out_tmp4, out2.words);
  for (int id : {0, 2, 3, 4, 5, 6, 7}) sds_wait(id);
  EXPECT_EQ(count, want.count);
  EXPECT_TRUE(out2.contents() == want.store);
  EXPECT_FALSE(
      std::all_of(yc_out_tmp4, yc_out_tmp4 + PICTURE_PIXELS, [](uint16_t v) { return v == 0x7E7E; }));
}

using motion_bodies = accel::chain_sites<pad, pad, sobel_filter_pass, sobel_filter, diff_image,
                                         median_char_filter_pass, combo_image, ext>;
using MotionRow = testsupport::ChainRow<motion_sites>;

// What decides whether the fused pass runs: called as img_process calls the sites it
// runs (and leaves yc_out_tmp4 alone); relinked, on overlapping outside buffers, joined
// in the middle or out of order, the sites run one by one. Every row gives the bodies'
// bytes.
TEST(FusedMotionChain, RunsOnlyOnTheSitesAsImgProcessLinksThem) {
  ASSERT_GE(clip().size(), 41u) << "vtest.avi not readable";
  const Store prev_content = frame_store_of(clip()[20], kRestOfRow),
              in_content = frame_store_of(clip()[21], kRestOfRow);
  SharedStore p(prev_content), c(in_content), out(Store(kRows * kStoreCols, 0xFFFF));
  static unsigned int count;
  static unsigned short spare[PICTURE_PIXELS];
  auto bytes_of = [](const Store &s) {
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    return std::vector<unsigned char>(b, b + FRAME_STORE_BYTES);
  };
  constexpr std::size_t kPicture = PICTURE_PIXELS * sizeof(unsigned short), kMask = PICTURE_PIXELS;
  unsigned seed = 1;
  auto stage = [&](void *start, std::size_t bytes) {
    return testsupport::ChainBuffer{start, bytes, true, testsupport::seeded_bytes(bytes, seed++)};
  };
  auto outside = [&](void *start, std::size_t bytes) {
    return testsupport::ChainBuffer{start, bytes, false, testsupport::seeded_bytes(bytes, seed++)};
  };
  std::vector<testsupport::ChainBuffer> buffers = {
      {p.words, FRAME_STORE_BYTES, false, bytes_of(prev_content)},
      {c.words, FRAME_STORE_BYTES, false, bytes_of(in_content)},
      outside(out.words, FRAME_STORE_BYTES),
      outside(&count, sizeof count),
      outside(spare, sizeof spare),
      stage(yc_data_prev, kPicture),
      stage(yc_data_in, kPicture),
      stage(sobel_prev, kMask),
      stage(sobel_curr, kMask),
      stage(yc_out_tmp1, kPicture),
      stage(yc_out_tmp2, kPicture),
      stage(yc_out_tmp3, kPicture),
      stage(yc_out_tmp4, kPicture),
      stage(motion_image_tmp1, kMask),
      stage(motion_image_tmp2, kMask)};
  const motion_sites::calls linked = motion_links(p.words, c.words, out.words, &count);
  std::vector<MotionRow> rows = {
      {"as img_process calls them",
       linked,
       true,
       {},
       -1,
       [&] { img_process(p.words, c.words, out.words, &count); }},
      {"the sites of img_process called one by one", linked, true},
      {"the previous store is the current store", motion_links(c.words, c.words, out.words, &count), true},
      {"the output store is the current store", motion_links(p.words, c.words, c.words, &count), false},
      {"the output store is the previous store", motion_links(p.words, c.words, p.words, &count), false},
      {"the count inside the current store",
       motion_links(p.words, c.words, out.words, reinterpret_cast<unsigned int *>(c.words + 4096)), false},
      {"the count inside a stage buffer",
       motion_links(p.words, c.words, out.words, reinterpret_cast<unsigned int *>(yc_out_tmp2)), false},
      {"joined after the fourth site", linked, false, {}, 3},
      {"the two Sobel sites swapped", linked, false, {0, 1, 3, 2, 4, 5, 6, 7}},
  };
  testsupport::relinked_rows<motion_sites>(linked, buffers, spare, rows);
  for (const MotionRow &row : rows)
    testsupport::check_chain_row<motion_sites, motion_bodies>(row, buffers, {1, 0, 2, 3, 4, 5, 6, 7},
                                                              yc_out_tmp4);
}

}  // namespace

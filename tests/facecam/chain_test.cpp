// The chain through its stubs, and the overlay of a candidate list.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "call_sites.h"
#include "face_kernels.h"
#include "face_pictures.h"
#include "img_filters.h"
#include "overlay.h"
#include "shared_buffers.h"
#include "sds_lib.h"

namespace {

// Waits for the six calls that preprocessing_detect starts, whose ids are 0 to 5. The candidate
// list may be read, and the frame store changed, only after this. A stage added to the chain needs
// the upper bound raised.
void join_chain() {
  for (int id = 0; id <= 5; id++) sds_wait(id);
}

// Copies the full list, not just the counted part, so a comparison also covers the words after the
// last candidate.
std::vector<unsigned> list_words(const unsigned *list) {
  return std::vector<unsigned>(list, list + CANDIDATE_WORDS);
}

// The bodies one after another on their own buffers: what the chain must give.
std::vector<unsigned> bodies_in_sequence(unsigned short *store) {
  // Static because frame-sized arrays could overflow the stack.
  static unsigned char y[NUMROWS * NUMCOLS], eq[NUMROWS * NUMCOLS], s[SMALL_ROWS * SMALL_COLS],
      g[SMALL_ROWS * SMALL_COLS];
  static int sum[SUM_ROWS * SUM_COLS];
  static float sqsum[SUM_ROWS * SUM_COLS];
  std::vector<unsigned> pt(CANDIDATE_WORDS);
  // Each call reads what the one before it wrote, so the order is fixed; the last turns both
  // integral images into the list.
  ycbcr_pad2y(store, y);
  equalize_hist(y, eq);
  subsample(eq, s);
  gaussb(s, g);
  integralf(g, sum, sqsum);
  find_candidates_hls(sum, sqsum, pt.data());
  return pt;
}

TEST(PreprocessingDetect, GivesTheBodiesListAndIgnoresChromaAndPadding) {
  Shared a;
  face_pictures::fill_frame_store(face_pictures::messi(), a.store);
  const std::vector<unsigned> expected = bodies_in_sequence(a.store);
  // Word 0 is the count. Without a candidate the comparisons below could match on empty lists and
  // prove little.
  ASSERT_GT(expected[0], 0u) << "the face is found";

  preprocessing_detect(a.store, a.list);
  join_chain();
  EXPECT_EQ(list_words(a.list), expected);

  std::mt19937 rng(3);
  // The low byte, the brightness, is kept in the visible columns while the high byte becomes
  // noise: 0x8010 may turn into 0x3C10. Padding columns get noise in both bytes. The fixed seed
  // repeats the same noise in each run.
  for (int i = 0; i < NUMROWS * NUMPADCOLS; i++)
    a.store[i] =
        (unsigned short)((a.store[i] & 0xFF) | (i % NUMPADCOLS < NUMCOLS ? (rng() & 0xFF00) : rng()));
  preprocessing_detect(a.store, a.list);
  join_chain();
  EXPECT_EQ(list_words(a.list), expected);
}

// Only the frame store goes to the fabric and only the candidate list comes back;
// the stages between stream inside it and register their ids with no transfer.
TEST(PreprocessingDetect, EachCallSiteRegistersItsIdAndItsTransfers) {
  using accel::transfer_dir;
  Shared a;
  accel::record_calls(true);
  preprocessing_detect(a.store, a.list);
  // Recording stops before the wait, so the calls are expected to register when they are made, not
  // when they are joined.
  accel::record_calls(false);
  join_chain();
  // Each row holds the name, the id and the transfers as buffer, bytes and direction. The list is
  // one count and 127 candidates, 128 words of 4 bytes, hence 512.
  testsupport::expect_call_sites(accel::take_recorded_calls(),
                                 {
                                     {"_p0_ycbcr_pad2y_0", 0, {{a.store, 4194304, transfer_dir::send}}},
                                     {"_p0_equalize_hist_0", 1, {}},
                                     {"_p0_subsample_0", 2, {}},
                                     {"_p0_gaussb_0", 3, {}},
                                     {"_p0_integralf_0", 4, {}},
                                     {"_p0_find_candidates_hls_0", 5, {{a.list, 512, transfer_dir::receive}}},
                                 });
}

TEST(PreprocessingDetectDeathTest, TransfersOnlySharedMemory) {
  // This style starts the test program afresh for the child instead of continuing from a bare
  // fork, which is unreliable once other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char kDma[] = "ERROR: DMASIMPLE could not find physical address for buffer";
  // The list comes from sds_alloc, so the plain frame store is the one buffer that can bring up
  // the message.
  EXPECT_EXIT(
      {
        static unsigned short plain[NUMROWS * NUMPADCOLS];
        unsigned int *list = (unsigned int *)sds_alloc(CANDIDATE_BYTES);
        preprocessing_detect(plain, list);
        join_chain();
      },
      ::testing::ExitedWithCode(1), kDma);
  // The list is the sixth call's: the process ends while the first five still run, so
  // only the message is certain, not the status.
  EXPECT_DEATH(
      {
        unsigned short *store = (unsigned short *)sds_alloc(FRAME_STORE_BYTES);
        static unsigned int plain[CANDIDATE_WORDS];
        preprocessing_detect(store, plain);
        join_chain();
      },
      kDma);
}

constexpr unsigned short kBackground = 0x8010;
constexpr unsigned short kWhite = 0xFFFF;

// The frame store after drawing `words` on a uniform background, and the words it holds.
std::vector<unsigned short> drawn(const std::vector<unsigned> &words, unsigned count) {
  // The padding is filled too, so a stroke that strays into it shows.
  std::vector<unsigned short> store(NUMROWS * NUMPADCOLS, kBackground);
  std::vector<unsigned> list(CANDIDATE_WORDS, 0);
  list[0] = count;
  // The copy stops at the list's capacity whatever count says, which lets a test claim 5000
  // candidates without writing past the end.
  for (size_t i = 0; i < words.size() && i < MAX_CANDIDATES; i++) list[i + 1] = words[i];
  postprocessing(store.data(), list.data());
  return store;
}

// Both edges are included, so the outline is 287 pixels wide and 288 high. With left 71 and top 43
// it ends at column 357 and row 330.
bool on_outline(int x, int y, int left, int top) {
  const bool in_x = x >= left && x <= left + 286, in_y = y >= top && y <= top + 287;
  return (in_x && (y == top || y == top + 287)) || (in_y && (x == left || x == left + 286));
}

TEST(Postprocessing, DrawsTheWindowAtFrameScaleInWhite) {
  const struct {
    unsigned x, y;
    int left, top;
  } rows[] = {{0, 0, 0, 0}, {69, 51, 992, 735}, {5, 3, 71, 43}, {34, 25, 488, 360}};
  for (const auto &row : rows) {
    SCOPED_TRACE("candidate (" + std::to_string(row.x) + ", " + std::to_string(row.y) + ")");
    const std::vector<unsigned short> store = drawn({pack_candidate(row.x, row.y)}, 1);
    int white = 0;
    for (int y = 0; y < NUMROWS; y++)
      for (int x = 0; x < NUMPADCOLS; x++) {
        const unsigned short expected =
            x < NUMCOLS && on_outline(x, y, row.left, row.top) ? kWhite : kBackground;
        ASSERT_EQ(store[y * NUMPADCOLS + x], expected) << "pixel (" << x << ", " << y << ")";
        white += expected == kWhite;
      }
    // The four corners belong to two sides each, so 574 + 576 - 4 = 1146. This also catches an
    // outline cut off by the frame, which the pixel comparison would accept.
    EXPECT_EQ(white, 2 * 287 + 2 * 288 - 4);
  }
}

TEST(Postprocessing, DrawsEveryListedWindowAndNoMore) {
  std::vector<unsigned> words;
  // The first 70 windows lie at y = 0 with x from 0 to 69, the other 57 at y = 40. The division
  // comes first: 126 / 70 * 40 is 40.
  for (unsigned i = 0; i < MAX_CANDIDATES; i++) words.push_back(pack_candidate(i % 70, i / 70 * 40));
  const struct {
    const char *name;
    unsigned count;
    unsigned drawn;
  } rows[] = {
      {"empty list", 0, 0}, {"one", 1, 1}, {"a full list", 127, 127}, {"a count past the list", 5000, 127}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<unsigned short> store = drawn(words, row.count);
    for (unsigned i = 0; i < MAX_CANDIDATES; i++) {
      // Undoes the packing, x in the upper half and y in the lower, and scales to the frame.
      // Multiplying before dividing keeps the fraction until the final cut: (5, 3) gives (71, 43).
      const unsigned left = (words[i] >> 16) * NUMCOLS / SMALL_COLS,
                     top = (words[i] & 0xFFFF) * NUMROWS / SMALL_ROWS;
      // The bottom-right corner of each outline is its own: no later outline covers it.
      EXPECT_EQ(store[(top + 287) * NUMPADCOLS + left + 286] == kWhite, i < row.drawn) << "window " << i;
    }
  }
}

}  // namespace

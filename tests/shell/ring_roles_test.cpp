/*
 * Checks that the eight frame-store roles start on distinct stores and move round the ring in
 * step. Each test first sets the store count in the global fb.
 */
#include <gtest/gtest.h>

#include "fmc_imageon_hdmi_framebuffer.h"
#include "video_app.h"

namespace {

// The order of this list fixes the expected values: writingFrame starts on 7, rwIsolationFrame on
// 0.
std::vector<u32> as_list(const ring_roles_t &r) {
  return {r.writingFrame,    r.nextInputFrame, r.inputFrame,   r.previousInputFrame,
          r.nextOutputFrame, r.outputFrame,    r.readingFrame, r.rwIsolationFrame};
}

TEST(RingRoles, StartOnSevenDownToZeroAndAdvanceTogether) {
  fb.uNumFrames_HdmiFrameBuffer = NUM_FRAME_STORES;
  ring_roles_t roles;
  init_ring_roles(&roles);
  const std::vector<u32> initial = as_list(roles);
  EXPECT_EQ(initial, (std::vector<u32>{7, 6, 5, 4, 3, 2, 1, 0}));

  // Two full turns take every role past the wrap twice and back to its start.
  for (u32 iteration = 1; iteration <= 2 * NUM_FRAME_STORES; iteration++) {
    advance_ring_roles(&roles);
    const std::vector<u32> now = as_list(roles);
    for (size_t role = 0; role < now.size(); role++)
      EXPECT_EQ(now[role], (initial[role] + iteration) % NUM_FRAME_STORES)
          << "role " << role << " after " << iteration << " iterations";
  }
  EXPECT_EQ(as_list(roles), initial);
}

TEST(RingRoles, AdvanceWrapsAtTheStoreCount) {
  fb.uNumFrames_HdmiFrameBuffer = NUM_FRAME_STORES;
  struct Case {
    u32 from, to;
  } cases[] = {{0, 1}, {6, 7}, {7, 0}};
  for (const Case &c : cases) {
    u32 f = c.from;
    // Advances its argument in place, hence the copy.
    advanceFStore(f);
    EXPECT_EQ(f, c.to) << "from " << c.from;
  }
}

}  // namespace

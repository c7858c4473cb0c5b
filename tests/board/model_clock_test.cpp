// The bring-up's waits: in lockstep they cost no real time and move the model's clock by
// what was asked; in realtime they are real waits, and so are polls between frame clock
// edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "program_run.h"

namespace {

struct WaitCase {
  const char *clock, *call, *amount;
  unsigned long long model_ns;     // exact, in lockstep
  unsigned long long at_least_ns;  // real time, in realtime
};

TEST(ModelClock, LockstepWaitsMoveOnlyTheModelsClockAndRealtimeWaitsAreReal) {
  const WaitCase cases[] = {
      // An hour: were it slept, the probe would be killed at the time limit.
      {"lockstep", "sleep", "3600", 3600000000000ULL, 0},
      {"lockstep", "usleep", "2000", 2000000ULL, 0},
      {"lockstep", "usleep", "20", 20000ULL, 0},
      {"realtime", "usleep", "30000", 0, 30000000ULL},
  };
  for (const WaitCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << " " << c.call << " " << c.amount);
    const auto r =
        testsupport::run_program(BOARD_PROBE, {{"BOARD_CLOCK", c.clock}}, 60, {"wait", c.call, c.amount});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long long model = 0, real = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), "model %llu real %llu", &model, &real), 2) << r.out;
    if (c.model_ns) {
      EXPECT_EQ(model, c.model_ns);
    } else {
      EXPECT_GE(real, c.at_least_ns);
      EXPECT_GE(model, c.at_least_ns);  // the model's clock is the host's
    }
  }
}

// Realtime: a channel's current store changes only at a frame clock edge, so a poll
// between edges sleeps until the next one: a few polls per frame, where a spin makes
// many thousands. The bound leaves room for a late edge on a loaded machine.
TEST(ModelClock, RealtimePollsOfTheCurrentFrameStoreWaitForTheNextEdge) {
  constexpr unsigned long long kFrames = 12;
  const auto r = testsupport::run_program(BOARD_PROBE, {{"BOARD_CLOCK", "realtime"}}, 60,
                                          {"polls", std::to_string(kFrames)});
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  unsigned long long polls = 0;
  ASSERT_EQ(sscanf(r.out.c_str(), "polls %llu", &polls), 1) << r.out;
  EXPECT_GE(polls, 1u);
  EXPECT_LE(polls, 10 * kFrames);
}

}  // namespace

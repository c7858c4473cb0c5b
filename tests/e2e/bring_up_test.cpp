// Every program on the board model: the bring-up console byte for byte, the loop's
// timing lines, and power-off once every camera frame has been displayed.
#include <gtest/gtest.h>

#include "program_run.h"
#include "bring_up_console.h"

namespace {

using namespace e2e;
using testsupport::run_program;

constexpr int kFrames = testsupport::sanitized_build() ? 4 : 12;
// The write channel fills a store six ring positions before the read channel shows it.
constexpr int kDelay = 6;

TEST(BringUp, TheConsoleIsTheBringUpThenOneTimingLinePerIteration) {
  const auto r = run_program("emptycam", {{"BOARD_FRAMES", std::to_string(kFrames)}}, 300);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  // The display shows the last camera frame at the start of iteration kFrames + kDelay,
  // and the board switches off there, before that iteration's processing step.
  EXPECT_EQ(console_mismatch(r.out, parked() + timing_lines(kFrames + kDelay - 1)), "");
}

TEST(BringUp, EveryProgramPrintsTheBringUpAndEntersTheLoop) {
  for (const char *program : {"emptycam", "hellocam", "facecam", "blobcam", "movecam"}) {
    SCOPED_TRACE(program);
    const auto r = run_program(program, {{"BOARD_FRAMES", std::to_string(kFrames)}}, 300);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(console_mismatch(r.out, parked() + Console{timing_line(true)}, /*prefix_only=*/true), "");
  }
}

}  // namespace

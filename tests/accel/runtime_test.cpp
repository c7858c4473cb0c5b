/*
 * Checks the host runtime's shared memory, its queued bodies and the errors that end the process.
 * A start or call registers one request under an id and may return before the body has run;
 * sds_wait takes one request of that id and blocks until its body is done. Queues and the refusal
 * switch outlive a test, so the tests join what they start and undo what they switch. Death tests
 * run their statement in a child process, which keeps its leftovers out of the other tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host_runtime.h"
#include "hw_stub.h"
#include "sds_lib.h"

namespace {

void append(std::vector<int> *log, int v) { log->push_back(v); }

TEST(Runtime, AllocationsStartZeroedAndAreShared) {
  auto *p = static_cast<unsigned char *>(sds_alloc(10000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10000; i++) ASSERT_EQ(p[i], 0) << i;
  EXPECT_TRUE(accel::is_shared(p, 10000));
  EXPECT_TRUE(accel::is_shared(p + 9999, 1));
  // The whole range must lie inside the region: 10001 bytes reach one past its end, and p - 1
  // starts one before it.
  EXPECT_FALSE(accel::is_shared(p, 10001));
  EXPECT_FALSE(accel::is_shared(p - 1, 2));
  sds_free(p);
  EXPECT_FALSE(accel::is_shared(p, 1));
}

TEST(Runtime, MappedWindowIsShared) {
  static unsigned char window[8192];
  EXPECT_EQ(sds_mmap(reinterpret_cast<void *>(0x2D000000), sizeof window, window), window);
  EXPECT_TRUE(accel::is_shared(window, sizeof window));
  EXPECT_FALSE(accel::is_shared(window + 1, sizeof window));
}

TEST(Runtime, RefusedAllocationIsNull) {
  accel::refuse_allocations(true);
  EXPECT_EQ(sds_alloc(16), nullptr);
  EXPECT_EQ(sds_alloc_non_cacheable(16), nullptr);
  // The switch is not tied to this test, so leaving it on would make later allocations null.
  accel::refuse_allocations(false);
  void *p = sds_alloc_cacheable(16);
  EXPECT_NE(p, nullptr);
  sds_free(p);
}

TEST(Runtime, BodiesRunInCallOrderAndWaitJoinsThem) {
  std::vector<int> log;
  // The bodies append to one unlocked vector, so the order holds only if they run one at a time
  // across all three ids. Ids 0 and 1 get 17 requests each and id 2 gets 16.
  for (int i = 0; i < 50; i++) accel::call(i % 3, {}, append, &log, i);
  // Joining only the last call of id 1 still leaves every earlier body done.
  for (int i = 0; i < 50; i++) sds_wait(i % 3);
  ASSERT_EQ(log.size(), 50u);
  for (int i = 0; i < 50; i++) EXPECT_EQ(log[i], i);
}

TEST(Runtime, ProcessorOverlapsTheChain) {
  std::atomic<bool> processor_done{false};
  std::atomic<bool> body_saw_processor{false};
  // The loop gives up after about 5 s, so a start that ran the body inline would fail the check
  // instead of hanging. The body uses locals by reference, so it must be joined before the test
  // returns.
  auto body = [&] {
    // The body waits for the processor's share, which can only finish if the
    // stub returned before the body ran.
    for (int i = 0; i < 5000 && !processor_done; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    body_saw_processor = processor_done.load();
  };
  accel::start(7, {}, body);
  processor_done = true;
  sds_wait(7);
  EXPECT_TRUE(body_saw_processor);
}

TEST(Runtime, WaitBlocksUntilTheBodyIsDone) {
  std::atomic<bool> done{false};
  accel::start(8, {}, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
  });
  sds_wait(8);
  EXPECT_TRUE(done);
}

TEST(Runtime, NeverUsedIdReturnsAtOnceWithoutWarning) {
  testing::internal::CaptureStderr();
  sds_wait(12345);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Runtime, EmptyQueueWarnsOnThreeLines) {
  accel::start(9, {}, [] {});
  sds_wait(9);
  testing::internal::CaptureStderr();
  // The first wait took the only request. Id 9 has been used before, so this wait warns, unlike
  // one on a never used id.
  sds_wait(9);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("WARNING: empty queue of requests associated with id 9\n", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
}

TEST(RuntimeDeathTest, UnregisteredBufferEndsTheProcess) {
  static unsigned char plain[64];
  EXPECT_EXIT(accel::call(0, {accel::send(plain, sizeof plain)}, [] {}), testing::ExitedWithCode(1),
              "ERROR: DMASIMPLE could not find physical address for buffer - make sure the buffer is "
              "allocated with sds_alloc\n");
}

TEST(RuntimeDeathTest, UnregisteredBufferEndsWithStatusOneWhileEarlierBodiesRun) {
  static unsigned char plain[64];
  EXPECT_EXIT(
      {
        accel::start(0, {}, [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
        accel::call(1, {accel::send(plain, sizeof plain)}, [] {});
      },
      testing::ExitedWithCode(1), "DMASIMPLE");
}

TEST(RuntimeDeathTest, TransferReachingPastItsRegionEndsTheProcess) {
  EXPECT_EXIT(
      {
        void *p = sds_alloc(100);
        accel::call(0, {accel::receive(p, 101)}, [] {});
      },
      testing::ExitedWithCode(1), "DMASIMPLE");
}

// A request counts until sds_wait takes it, even if its empty body has already finished. The
// marker on stderr shows that the 2049th start fails and no earlier one.
TEST(RuntimeDeathTest, MoreThan2048WaitingRequestsEndTheProcess) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 2048; i++) accel::start(3, {}, [] {});
        fprintf(stderr, "2048 accepted\n");
        accel::start(3, {}, [] {});
      },
      testing::ExitedWithCode(1),
      "2048 accepted\nERROR: cannot add more entries to request queue associated with id 3\n");
}

// The sleep is worth about 66,666,669 ticks; the lower bound is 99 ms and the upper one 30 times
// the sleep, about 3 s.
TEST(Runtime, ClockTicksAtTheProcessorRate) {
  const unsigned long long a = sds_clock_counter();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const unsigned long long b = sds_clock_counter();
  // 100 ms at 666,666,687 Hz, with room for a loaded machine.
  EXPECT_GT(b - a, 66000000ull);
  EXPECT_LT(b - a, 66666669ull * 30);
}

}  // namespace

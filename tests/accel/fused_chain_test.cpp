#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chain_sites.h"
#include "fused_chain.h"
#include "host_runtime.h"
#include "hw_stub.h"
#include "sds_lib.h"

namespace {

// A three-site chain whose sites and whose fused schedule write what ran into a log;
// the sites register under ids 40, 41 and 42.
std::vector<std::string> journal;
bool decline = false;
int fused_delay_ms = 0;
std::atomic<bool> processor_done{false};
bool fused_saw_processor = false;

void step(std::vector<std::string> *log, const char *name) { log->push_back(name); }

using ToyCalls = accel::chain_calls<decltype(step), decltype(step), decltype(step)>;

bool toy_fused(const ToyCalls &calls) {
  std::this_thread::sleep_for(std::chrono::milliseconds(fused_delay_ms));
  if (decline) return false;
  std::get<0>(std::get<0>(calls))
      ->push_back(std::string("fused ") + std::get<1>(std::get<0>(calls)) + std::get<1>(std::get<1>(calls)) +
                  std::get<1>(std::get<2>(calls)));
  return true;
}

accel::fused_chain<ToyCalls> toy(toy_fused);

constexpr int kOther = 43;
constexpr int kWait = 100;  // kWait + k: sds_wait on site k's id

void act(int a) {
  static const char *const names[] = {"a", "b", "c"};
  if (a == 0) toy.call<0>(40, {}, step, &journal, names[0]);
  if (a == 1) toy.call<1>(41, {}, step, &journal, names[1]);
  if (a == 2) toy.call<2>(42, {}, step, &journal, names[2]);
  if (a == kOther) accel::call(kOther, {}, step, &journal, "other");
  if (a >= kWait) sds_wait(40 + a - kWait);
}

// A stub names its site only when it names one site alone: a stub called at two sites
// could not tell the fused chain which of them called it.
void first_stub() {}
void second_stub() {}
using Distinct = accel::chain_sites<first_stub, second_stub>;
using Repeated = accel::chain_sites<first_stub, second_stub, first_stub>;
static_assert(Distinct::site<first_stub> == 0 && Distinct::site<second_stub> == 1);
static_assert(Repeated::site<second_stub> == 1 && Repeated::site<first_stub> == Repeated::count,
              "a stub of two sites is a site of none");

int id_of(int a) { return a == kOther ? kOther : 40 + a; }

struct Sequence {
  const char *what;
  std::vector<int> actions;
  bool decline;
  std::vector<std::string> ran;
};

TEST(FusedChain, RunsFusedOnlyWhenEverySiteCameInOrder) {
  const Sequence cases[] = {
      {"whole chain", {0, 1, 2}, false, {"fused abc"}},
      {"whole chain, schedule declines", {0, 1, 2}, true, {"a", "b", "c"}},
      {"twice", {0, 1, 2, 0, 1, 2}, false, {"fused abc", "fused abc"}},
      {"another call inside", {0, kOther, 1, 2}, false, {"a", "other", "b", "c"}},
      {"a held call joined", {0, 1, kWait + 0, 2}, false, {"a", "b", "c"}},
      {"a new run before the end", {0, 1, 0, 1, 2}, false, {"a", "b", "fused abc"}},
      {"without the first site", {1, 2}, false, {"b", "c"}},
      {"a site twice", {0, 0, 1, 2}, false, {"a", "fused abc"}},
  };
  for (const Sequence &s : cases) {
    SCOPED_TRACE(s.what);
    journal.clear();
    decline = s.decline;
    std::vector<int> joins;
    testing::internal::CaptureStderr();
    for (int a : s.actions) {
      act(a);
      if (a < kWait) joins.push_back(id_of(a));
    }
    // The action that joined a call already used up its registration.
    for (int a : s.actions)
      if (a >= kWait)
        for (auto it = joins.begin(); it != joins.end(); ++it)
          if (*it == 40 + a - kWait) {
            joins.erase(it);
            break;
          }
    for (int id : joins) sds_wait(id);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(journal, s.ran);
    // Every call registered exactly once.
    for (int a : s.actions) {
      if (a >= kWait) continue;
      const int id = id_of(a);
      testing::internal::CaptureStderr();
      sds_wait(id);
      EXPECT_NE(testing::internal::GetCapturedStderr().find("empty queue"), std::string::npos) << id;
    }
  }
  decline = false;
}

TEST(FusedChain, EachRegistrationCompletesWhenTheWholeWorkIsDone) {
  journal.clear();
  fused_delay_ms = 50;
  for (int a : {0, 1, 2}) act(a);
  sds_wait(40);  // the first site's registration, joined alone
  EXPECT_EQ(journal, std::vector<std::string>{"fused abc"});
  sds_wait(41);
  sds_wait(42);
  fused_delay_ms = 0;
}

// The schedule waits up to 5 s for the processor's share, which can only finish if
// the last stub returned before the schedule ran.
bool waits_for_processor(const ToyCalls &) {
  for (int i = 0; i < 5000 && !processor_done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fused_saw_processor = processor_done.load();
  return true;
}

TEST(FusedChain, ProcessorOverlapsTheFusedSchedule) {
  static accel::fused_chain<ToyCalls> slow(waits_for_processor);
  journal.clear();
  slow.call<0>(50, {}, step, &journal, "a");
  slow.call<1>(51, {}, step, &journal, "b");
  slow.call<2>(52, {}, step, &journal, "c");
  processor_done = true;
  for (int id : {50, 51, 52}) sds_wait(id);
  EXPECT_TRUE(fused_saw_processor);
  EXPECT_TRUE(journal.empty());  // the schedule ran in place of the bodies
}

TEST(FusedChain, WaitingForIdleRunsHeldCalls) {
  journal.clear();
  act(0);
  act(1);
  accel::wait_idle();
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
  sds_wait(40);
  sds_wait(41);
}

// A schedule in two parts: part 0 on the caller's thread and part 1 on another, at the
// same time (each waits to see the other start), and both done when the split returns.
TEST(FusedChain, TwoPartsRunSideBySideAndBothAreDoneOnReturn) {
  std::atomic<int> started{0};
  std::atomic<bool> met[2] = {false, false};
  std::thread::id threads[2];
  bool done[2] = {false, false};
  accel::in_two_parts([&](int part) {
    threads[part] = std::this_thread::get_id();
    started++;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (started < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    met[part] = started == 2;
    if (part == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done[part] = true;
  });
  EXPECT_TRUE(met[0] && met[1]);
  EXPECT_TRUE(done[0] && done[1]);
  EXPECT_EQ(threads[0], std::this_thread::get_id());
  EXPECT_NE(threads[1], threads[0]);
}

TEST(FusedChainDeathTest, EveryCallSiteChecksItsTransfers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static unsigned char plain[64];
  const char *kError =
      "ERROR: DMASIMPLE could not find physical address for buffer - make sure the buffer is "
      "allocated with sds_alloc\n";
  EXPECT_EXIT(toy.call<0>(40, {accel::send(plain, sizeof plain)}, step, &journal, "a"),
              testing::ExitedWithCode(1), kError);
  EXPECT_EXIT(
      {
        void *shared = sds_alloc(64);
        toy.call<0>(40, {accel::send(shared, 64)}, step, &journal, "a");
        toy.call<1>(41, {accel::receive(plain, sizeof plain)}, step, &journal, "b");
      },
      testing::ExitedWithCode(1), kError);
}

}  // namespace

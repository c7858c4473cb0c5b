// The frame clock on channels of the test's own: what the pause and the steps let
// through, and the switch arriving at every point of every wait, put there by the
// clock's hook (the switch is under way from a thread of its own before the hook
// returns). Nothing here depends on speed: each wait is bounded only to turn a hang
// into a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "frame_clock.h"

namespace {

using board::ClockMode;
using board::FrameClock;
using Wait = FrameClock::Wait;
using Point = FrameClock::Point;

constexpr auto kBound = std::chrono::seconds(60);

class Channels : public FrameClock::Channels {
 public:
  std::atomic<bool> behind{true}, ready{false}, released{false};
  std::atomic<int> shown{0}, filmed{0};
  std::function<void()> during_start;  // inside a frame start, under the clock's lock

  bool display_behind() override { return behind; }
  bool display_frame_start(bool only_when_behind) override {
    if (only_when_behind && !behind) return false;
    shown++;
    if (during_start) during_start();
    return true;
  }
  bool camera_ready() override { return ready; }
  void camera_frame_start(bool) override {
    filmed++;
    if (during_start) during_start();
  }
  void release_waits() override { released = true; }
};

template <typename Condition>
bool comes_true(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A clock with its channels, and the switch from a thread of its own.
struct Board {
  Channels channels;
  std::unique_ptr<FrameClock> clock;
  std::atomic<int> offs{0};
  std::thread switcher;

  explicit Board(ClockMode mode) : clock(std::make_unique<FrameClock>(mode, channels)) {}
  ~Board() {
    if (switcher.joinable()) switcher.join();
  }
  // Returns once the switch is under way, from a thread of its own: it has begun and
  // needs only the clock's locks from there on.
  void switch_in_flight() {
    switcher = std::thread([this] { clock->switch_off([this] { offs++; }); });
    ASSERT_TRUE(comes_true([&] { return clock->switching(); }));
  }
};

// Runs `poll` on a thread of its own; its result, or -1 when it has not returned within
// the bound (the clock is then left to the hung thread).
int bounded(Board &board, bool (FrameClock::*poll)()) {
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> result = done->get_future();
  FrameClock *clock = board.clock.get();
  std::thread([done, clock, poll] { done->set_value((clock->*poll)()); }).detach();
  if (result.wait_for(kBound) != std::future_status::ready) {
    (void)board.clock.release();
    return -1;
  }
  return result.get() ? 1 : 0;
}

// The display's poll in lockstep: a standing clock holds it while the read channel is
// behind, and lets through one frame start per step.
TEST(FrameClock, TheDisplayIsHeldWhileTheClockStandsButForItsSteps) {
  struct Row {
    const char *name;
    bool pause;
    int steps;
    bool behind;
    int shown_before_hold;  // frame starts before the poll is held; -1: never held
  };
  const Row rows[] = {
      {"running", false, 0, true, -1},          {"running, the channel not behind", false, 0, false, -1},
      {"standing", true, 0, true, 0},           {"standing, the channel not behind", true, 0, false, -1},
      {"standing, one step", true, 1, true, 1}, {"standing, two steps", true, 2, true, 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Board board(ClockMode::lockstep);
    board.channels.behind = row.behind;
    if (row.pause) board.clock->toggle_pause();
    for (int k = 0; k < row.steps; k++) board.clock->step_one_frame();
    if (row.shown_before_hold < 0) {
      ASSERT_EQ(bounded(board, &FrameClock::display_poll), 1);
      EXPECT_EQ(board.channels.shown, row.behind ? 1 : 0);
      EXPECT_FALSE(board.clock->held());
      continue;
    }
    for (int k = 0; k < row.shown_before_hold; k++) ASSERT_EQ(bounded(board, &FrameClock::display_poll), 1);
    EXPECT_EQ(board.channels.shown, row.shown_before_hold);
    // The next poll is held; a step lets one frame start through, and a resumed clock
    // holds nothing.
    std::thread poll([&] { board.clock->display_poll(); });
    ASSERT_TRUE(comes_true([&] { return board.clock->held(); }));
    EXPECT_EQ(board.channels.shown, row.shown_before_hold);
    board.clock->step_one_frame();
    poll.join();
    EXPECT_EQ(board.channels.shown, row.shown_before_hold + 1);
    EXPECT_FALSE(board.clock->held());
    board.clock->toggle_pause();
    ASSERT_EQ(bounded(board, &FrameClock::display_poll), 1);
    EXPECT_EQ(board.channels.shown, row.shown_before_hold + 2);
  }
}

// The camera's poll in lockstep waits for the camera's next frame, and a frame that
// becomes known anywhere in the wait ends it: just after the camera said it had none,
// or while the program sleeps.
TEST(FrameClock, TheCamerasPollWaitsForItsFrameAndMissesNone) {
  const Point points[] = {Point::checked, Point::woken};
  for (const Point point : points) {
    SCOPED_TRACE(point == Point::checked ? "after the camera's answer" : "as the program wakes");
    Board board(ClockMode::lockstep);
    std::thread nothing, frame;
    board.clock->set_hook([&](Wait wait, Point at) {
      if (wait != Wait::camera || frame.joinable()) return;
      if (at == Point::checked && point == Point::woken) {
        // A wake that brings nothing: the camera's thread tells while it has no frame.
        if (!nothing.joinable()) nothing = std::thread([&] { board.clock->camera_moved(); });
        return;
      }
      if (at != point) return;
      // The camera's thread tells of the frame; it takes only the camera's lock, which
      // the program holds here until it sleeps.
      board.channels.ready = true;
      frame = std::thread([&] { board.clock->camera_moved(); });
    });
    EXPECT_EQ(bounded(board, &FrameClock::camera_poll), 1);
    EXPECT_EQ(board.channels.filmed, 1);
    for (std::thread *t : {&nothing, &frame})
      if (t->joinable()) t->join();
  }
}

// The camera's thread tells of a frame while a frame start holds the clock's lock (the
// camera joins the decoder's thread there at the end of a clip): it waits for no frame
// start, so the two never wait for each other.
TEST(FrameClock, TheCameraTellsOfAFrameWithoutWaitingForAFrameStart) {
  Board board(ClockMode::lockstep);
  board.channels.ready = true;
  board.channels.during_start = [&] { std::thread([&] { board.clock->camera_moved(); }).join(); };
  EXPECT_EQ(bounded(board, &FrameClock::camera_poll), 1);
}

// The switch at every point of every wait: the wait ends, no frame start begins after
// it, and the power-off runs. A frame start under way when the switch arrives completes
// first.
TEST(FrameClock, TheSwitchEndsEveryWaitWhereverItArrives) {
  enum class At { before, checked, woken, frame_start };
  struct Row {
    const char *name;
    Wait wait;
    At at;
    int first_poll;  // 1: the poll made its frame start, 0: it ended without
  };
  const Row rows[] = {
      {"display held, switched before the poll", Wait::hold, At::before, 0},
      {"display held, after the test said to wait", Wait::hold, At::checked, 0},
      {"display held, as a step wakes it", Wait::hold, At::woken, 0},
      {"display, during its frame start", Wait::hold, At::frame_start, 1},
      {"camera late, switched before the poll", Wait::camera, At::before, 0},
      {"camera late, after the camera said it had no frame", Wait::camera, At::checked, 0},
      {"camera late, as a wake without a frame ends", Wait::camera, At::woken, 0},
      {"camera, during its frame start", Wait::camera, At::frame_start, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Board board(ClockMode::lockstep);
    const bool hold = row.wait == Wait::hold;
    if (hold) {
      board.clock->toggle_pause();
    } else {
      board.channels.ready = false;
    }
    bool arrived = false;
    std::thread waker;
    const auto arrive = [&] {
      if (arrived) return;
      arrived = true;
      board.switch_in_flight();
    };
    board.clock->set_hook([&](Wait wait, Point point) {
      if (wait != row.wait || arrived) return;
      if (row.at == At::checked && point == Point::checked) arrive();
      if (row.at == At::woken && point == Point::woken) arrive();
      // Something that wakes the wait without ending it (a step ends the hold, though).
      if (row.at == At::woken && point == Point::checked && !waker.joinable())
        waker = std::thread([&] {
          if (hold)
            board.clock->step_one_frame();
          else
            board.clock->camera_moved();
        });
    });
    if (row.at == At::frame_start) {
      if (hold) board.clock->toggle_pause();
      board.channels.ready = true;
      board.channels.during_start = [&] { arrive(); };
    }
    if (row.at == At::before) {
      arrive();
      board.switcher.join();
    }
    const auto poll = hold ? &FrameClock::display_poll : &FrameClock::camera_poll;
    ASSERT_EQ(bounded(board, poll), row.first_poll);
    // Whatever the first poll did, the switch ends the next one with nothing done.
    ASSERT_TRUE(arrived);
    EXPECT_EQ(bounded(board, poll), 0);
    if (board.switcher.joinable()) board.switcher.join();
    EXPECT_EQ(board.offs, 1);
    EXPECT_EQ(board.channels.shown + board.channels.filmed, row.first_poll);
    if (waker.joinable()) waker.join();
  }
}

// Realtime: the clock's own thread sleeps between edges, and the switch ends its sleep
// for good, wherever it arrives in it; a clock that stands makes no frame start.
TEST(FrameClock, TheSwitchEndsTheRealtimeClocksSleep) {
  for (const Point point : {Point::checked, Point::woken}) {
    SCOPED_TRACE(point == Point::checked ? "before it sleeps" : "as it wakes");
    Board board(ClockMode::realtime);
    board.clock->toggle_pause();
    std::atomic<bool> arrived{false};
    board.clock->set_hook([&](Wait wait, Point at) {
      if (wait == Wait::tick && at == point && !arrived.exchange(true))
        board.switcher = std::thread([&] { board.clock->switch_off([&] { board.offs++; }); });
    });
    board.clock->start(true);
    ASSERT_TRUE(comes_true([&] { return board.offs.load() == 1; }));
    // The clock's thread has ended: the destructor joins it.
    auto ended = std::async(std::launch::async, [&] { board.clock.reset(); });
    ASSERT_EQ(ended.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(board.channels.shown, 0);
  }
}

}  // namespace

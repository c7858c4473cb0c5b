// The board's frame clock. In lockstep the program's polls make the frame starts: the
// display's when the read channel is behind its park target, held there while the
// viewer stands the clock; the camera's once the camera knows its next frame. In
// realtime a thread of its own makes one every 1/60 s, and a poll that cannot read
// anything new waits for the next edge. Frame starts run one at a time, under the
// clock's lock.
//
// Each wait has a lock of its own, and the switch is state of the clock under each of
// them: every wait asks for it along with what it waits for, and switching off sets it
// under each lock and wakes that lock's waiters. So wherever a switch arrives in a wait,
// the wait ends, and no frame start begins after it.
#ifndef BOARD_SRC_FRAME_CLOCK_H
#define BOARD_SRC_FRAME_CLOCK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "settings.h"

namespace board {

class FrameClock {
 public:
  static constexpr auto kFramePeriod = std::chrono::nanoseconds(1000000000 / 60);

  // What the clock drives. Every call but release_waits is made under the clock's lock.
  class Channels {
   public:
    virtual ~Channels() = default;
    // Whether the read channel would make a frame start now.
    virtual bool display_behind() = 0;
    // The read channel's frame start, in lockstep only when it is behind; true when the
    // display showed a frame.
    virtual bool display_frame_start(bool only_when_behind) = 0;
    // Whether the camera knows its next frame (or has ended); never waits. The camera
    // calls camera_moved() whenever that may have become so.
    virtual bool camera_ready() = 0;
    virtual void camera_frame_start(bool only_when_behind) = 0;
    // Switching off: a frame start waiting on something outside the clock (a sink's
    // room) goes on, so that the switch can take the lock.
    virtual void release_waits() = 0;
  };

  // The waits, and the points of each where a test may make the switch arrive: `checked`
  // once the wait's test has said to wait, just before it sleeps; `woken` as it wakes,
  // before the test is asked again. Both under the lock.
  enum class Wait { hold, camera, edge, tick };
  enum class Point { checked, woken };
  using Hook = std::function<void(Wait, Point)>;

  FrameClock(ClockMode mode, Channels &channels) : mode_(mode), channels_(channels) {}
  // Switched off first, so a realtime thread ends.
  ~FrameClock();
  FrameClock(const FrameClock &) = delete;
  FrameClock &operator=(const FrameClock &) = delete;

  bool lockstep() const { return mode_ == ClockMode::lockstep; }

  // The board's time starts; in realtime the clock's thread starts making frame starts.
  void start(bool realtime_thread);

  // Lockstep polls of the channels. The display's waits while the clock stands and the
  // read channel is behind; the camera's waits until the camera is ready. Then the frame
  // start, if the channel is behind. False once switched off (no frame start).
  bool display_poll();
  bool camera_poll();
  // The camera's next frame may have become known: from any thread, which may hold no
  // lock a frame start takes.
  void camera_moved();

  // Realtime: a poll of `channel` (0 write, 1 read) whose current store reads `current`,
  // as the channel's last poll read it in the same frame period, waits for the next edge
  // (at most two periods, should the clock stop).
  void await_edge(int channel, const std::function<uint32_t()> &current);

  // A wait of the program or a driver: lockstep moves the board's time only, realtime
  // sleeps.
  void wait(uint64_t nanoseconds);
  // The board's time since start(): lockstep, the time waited plus a period per frame the
  // display showed; realtime, the host's.
  uint64_t time_ns(uint64_t displayed) const;

  // The viewer's pause: no frame start while the clock stands, but for the steps asked.
  void toggle_pause();
  void step_one_frame();
  bool paused() const { return paused_.load(); }
  // From a frame start: the clock stands for good, holding the last picture (a clip in
  // a viewer, shown to its end).
  void stand_at_end() { at_end_ = true; }
  // The clock stands and the display is held at its frame start.
  bool held() const { return held_.load(); }

  // The switch: from its first moment no poll makes a frame start; the channels' own
  // waits are released, every wait ends, and `off` runs under the clock's lock. A poll
  // that meets a switch under way returns once `off` has run (never, when it ends the
  // process).
  void switch_off(const std::function<void()> &off);
  bool switching() const { return switching_.load(); }
  bool off() const;

  // Runs `read` under the clock's lock, between frame starts: for what they change.
  template <typename Read>
  auto between_frame_starts(Read read) const {
    std::lock_guard<std::mutex> lock(mu_);
    return read();
  }

  // For tests: called at each point of each wait.
  void set_hook(Hook hook) { hook_ = std::move(hook); }

 private:
  void at(Wait wait, Point point) {
    if (hook_) hook_(wait, point);
  }
  bool standing() const { return at_end_ || (paused_ && steps_ == 0); }
  // Whether the switch is under way; if so, waits until it is done (under `lock`, mu_).
  bool switched(std::unique_lock<std::mutex> &lock);
  // A step is one frame period, from one of the display's frame starts to the next.
  void step_taken() {
    if (paused_ && steps_ > 0) steps_--;
  }
  void run_realtime();

  const ClockMode mode_;
  Channels &channels_;
  Hook hook_;
  // Frame starts, the pause and the steps; the display's hold and the realtime clock's
  // sleep wait under it.
  mutable std::mutex mu_;
  std::condition_variable moves_;
  std::atomic<bool> switching_{false};  // the switch's first step, before any lock
  bool off_ = false;
  std::atomic<bool> paused_{false}, held_{false};
  bool at_end_ = false;
  int steps_ = 0;
  std::atomic<uint64_t> waited_ns_{0};
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::thread realtime_;
  // The camera's wait, under its own lock: a camera's thread that tells of a new frame
  // never waits for a frame start.
  std::mutex camera_mu_;
  std::condition_variable camera_moves_;
  bool camera_moved_ = false, camera_off_ = false;
  // Realtime edges, and what each channel's last poll read, under their own lock: a
  // poll waiting for an edge never waits for a frame start to finish.
  struct LastPoll {
    uint64_t edges = ~uint64_t{0};
    uint32_t current = 0;
  };
  std::mutex edge_mu_;
  std::condition_variable edge_;
  uint64_t edges_ = 0;
  bool edges_off_ = false;  // the switch, as the edge waits see it
  LastPoll last_poll_[2];
};

}  // namespace board

#endif

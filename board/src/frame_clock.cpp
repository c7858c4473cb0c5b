#include "frame_clock.h"

#include <errno.h>
#include <time.h>

namespace board {

using std::chrono::steady_clock;

FrameClock::~FrameClock() {
  switch_off([] {});
  if (realtime_.joinable()) realtime_.join();
}

void FrameClock::start(bool realtime_thread) {
  started_ = steady_clock::now();
  if (realtime_thread && !lockstep()) realtime_ = std::thread([this] { run_realtime(); });
}

bool FrameClock::display_poll() {
  std::unique_lock<std::mutex> lock(mu_);
  // A standing clock holds the program at the display's next frame start, once the
  // camera has taken the frame of the one before; the lock is free meanwhile for the
  // viewer and the switch.
  while (!off_ && !switching_ && standing() && channels_.display_behind()) {
    held_ = true;
    at(Wait::hold, Point::checked);
    moves_.wait(lock);
    at(Wait::hold, Point::woken);
  }
  held_ = false;
  if (switched(lock)) return false;
  if (channels_.display_frame_start(true)) step_taken();
  return true;
}

bool FrameClock::camera_poll() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (switched(lock)) return false;
    // Cleared before the camera is asked: a frame that becomes known after the answer
    // sets it again, so the wait below cannot miss it.
    {
      std::lock_guard<std::mutex> camera_lock(camera_mu_);
      camera_moved_ = false;
    }
    if (channels_.camera_ready()) break;
    // The program waits for the camera's next frame as on the board, without the clock's
    // lock: a slow decoder holds up neither the viewer nor the switch, and the camera's
    // thread never waits for a frame start to tell it.
    lock.unlock();
    {
      std::unique_lock<std::mutex> camera_lock(camera_mu_);
      while (!camera_moved_ && !camera_off_) {
        at(Wait::camera, Point::checked);
        camera_moves_.wait(camera_lock);
        at(Wait::camera, Point::woken);
      }
    }
    lock.lock();
  }
  channels_.camera_frame_start(true);
  return true;
}

void FrameClock::camera_moved() {
  std::lock_guard<std::mutex> lock(camera_mu_);
  camera_moved_ = true;
  camera_moves_.notify_all();
}

void FrameClock::await_edge(int channel, const std::function<uint32_t()> &current) {
  if (!realtime_.joinable()) return;
  LastPoll &last = last_poll_[channel];
  std::unique_lock<std::mutex> lock(edge_mu_);
  if (!edges_off_ && last.edges == edges_ && last.current == current()) {
    const uint64_t seen = edges_;
    const auto until = steady_clock::now() + 2 * kFramePeriod;
    while (!edges_off_ && edges_ == seen) {
      at(Wait::edge, Point::checked);
      if (edge_.wait_until(lock, until) == std::cv_status::timeout) break;
      at(Wait::edge, Point::woken);
    }
  }
  last = {edges_, current()};
}

void FrameClock::wait(uint64_t nanoseconds) {
  if (lockstep()) {
    waited_ns_ += nanoseconds;
    return;
  }
  const timespec pause{static_cast<time_t>(nanoseconds / 1000000000),
                       static_cast<long>(nanoseconds % 1000000000)};
  for (timespec left = pause; nanosleep(&left, &left) != 0 && errno == EINTR;) {
  }
}

uint64_t FrameClock::time_ns(uint64_t displayed) const {
  if (!lockstep())
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(steady_clock::now() - started_).count());
  return waited_ns_.load() + displayed * 1000000000ULL / 60;
}

void FrameClock::toggle_pause() {
  std::lock_guard<std::mutex> lock(mu_);
  paused_ = !paused_;
  steps_ = 0;
  moves_.notify_all();
}

void FrameClock::step_one_frame() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!paused_) return;
  steps_++;
  moves_.notify_all();
}

bool FrameClock::switched(std::unique_lock<std::mutex> &lock) {
  if (!switching_) return false;
  // The switch is under way: it ends here, with nothing more done.
  moves_.wait(lock, [&] { return off_; });
  return true;
}

void FrameClock::switch_off(const std::function<void()> &off) {
  switching_ = true;
  channels_.release_waits();
  {
    std::lock_guard<std::mutex> lock(edge_mu_);
    edges_off_ = true;
    edge_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(camera_mu_);
    camera_off_ = true;
    camera_moves_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mu_);
  off_ = true;
  moves_.notify_all();
  off();
}

bool FrameClock::off() const {
  std::lock_guard<std::mutex> lock(mu_);
  return off_;
}

void FrameClock::run_realtime() {
  auto next = steady_clock::now();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    next += kFramePeriod;
    while (!off_ && steady_clock::now() < next) {
      at(Wait::tick, Point::checked);
      moves_.wait_until(lock, next);
      at(Wait::tick, Point::woken);
    }
    if (switched(lock)) return;
    // A late tick is not made up for: the board's clock does not burst.
    const auto now = steady_clock::now();
    if (now - next > kFramePeriod) next = now;
    // A clock that stands makes no edge.
    held_ = standing();
    if (held_) continue;
    step_taken();
    channels_.display_frame_start(false);
    // A late camera delivers no frame: the write channel makes no frame start.
    if (channels_.camera_ready()) channels_.camera_frame_start(false);
    lock.unlock();
    {
      std::lock_guard<std::mutex> edge_lock(edge_mu_);
      edges_++;
      edge_.notify_all();
    }
    lock.lock();
  }
}

}  // namespace board

// A sink on a worker thread of its own, behind a queue of frame buffers.
#ifndef BOARD_QUEUED_SINK_H
#define BOARD_QUEUED_SINK_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_sink.h"

namespace board {

// A sink behind a small queue of frame buffers, allocated once, that its own worker
// thread writes from, so the display hands a frame over and goes on. The sink's write
// and finish are called on that thread only.
class QueuedSink {
 public:
  // `wait_for_room`: the display waits when every buffer is taken (nothing is dropped),
  // unless the sink is live; otherwise that frame is dropped for this sink and counted.
  // `where` (BOARD_X=path) names the sink in messages.
  QueuedSink(std::unique_ptr<FrameSink> sink, SinkContent content, bool wait_for_room,
             const std::string &where);
  ~QueuedSink();

  // A buffer to fill with the next frame (packed rows), or null when the frame is
  // dropped or the sink has failed. Every non-null buffer is handed over by commit().
  // Not for a sink that takes its frames converted (converted_bytes()).
  uint8_t *acquire();
  void commit();
  // The next frame from the packed rows at `picture`, `stride` apart: copied, or
  // converted for a sink that takes its frames so. False when it is dropped or the sink
  // has failed.
  bool hand_over(const uint8_t *picture, std::size_t stride);
  // Writes what is queued, completes the file and stops the worker. A worker that
  // writes nothing for kStallLimit (a pipe whose reader stopped reading) is abandoned.
  // Returns why the sink failed (now or earlier), empty when it did not.
  std::string finish();
  // The board is being switched off: a display waiting for room goes on without it.
  void stop_waiting();
  // Why the sink failed while running; empty while it works.
  std::string failure() const;

  const std::string &path() const { return sink_->path(); }
  uint64_t written() const;
  uint64_t dropped() const;
  // Whether every frame handed over has been written.
  bool idle() const;
  // Whether a frame is dropped when every buffer is taken.
  bool drops() const { return !wait_for_room_; }
  std::size_t frame_bytes() const { return frame_bytes_; }

 private:
  // A quarter of a second at 60 Hz: room for an encoder's first frames, which touch its
  // fresh memory and take longer than a frame period.
  static constexpr int kBuffers = 16;
  // Long beside any frame's encoding, also under a sanitizer on a loaded machine.
  static constexpr auto kStallLimit = std::chrono::seconds(5);
  uint8_t *take();
  void run();
  void write_buffer(int buffer);
  void finish_sink();

  std::unique_ptr<FrameSink> sink_;
  SinkContent content_;
  bool wait_for_room_;
  std::string where_;
  std::size_t frame_bytes_;
  std::size_t converted_bytes_;  // 0: the buffers hold packed rows
  std::vector<uint8_t> buffers_[kBuffers];
  uint64_t index_of_[kBuffers] = {};
  // Buffers in use go round in order: `first_` is the oldest queued one, `queued_` are
  // queued after it, and the one after those is being filled while `filling_`.
  mutable std::mutex mu_;
  std::condition_variable room_, work_, progress_;
  int first_ = 0, queued_ = 0;
  bool filling_ = false, stopping_ = false, finished_ = false, switching_off_ = false, worker_done_ = false;
  // `steps_` counts the worker's finished writes, to tell a slow sink from a stuck one.
  uint64_t offered_ = 0, written_ = 0, dropped_ = 0, steps_ = 0;
  std::string failure_;
  std::thread worker_;
};

}  // namespace board

#endif

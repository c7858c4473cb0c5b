/*
 * Passes frames to a sink through a ring of buffers, so that a sink wanting its own thread is
 * written by a worker while the caller fills the next buffer; any other sink is written inside
 * commit(), from a single buffer. take() numbers a frame and picks its buffer, commit() queues it,
 * and run() writes it and then frees the slot. One mutex guards the ring, the counters and the
 * failure text, and it is released while the sink writes or finishes. Once a failure is recorded,
 * take() gives null.
 */
#include "queued_sink.h"

namespace board {

QueuedSink::QueuedSink(std::unique_ptr<FrameSink> sink, SinkContent content, bool wait_for_room,
                       const std::string &where)
    : sink_(std::move(sink)),
      content_(content),
      wait_for_room_(wait_for_room && !sink_->live()),
      where_(where) {
  const cv::Size size = frame_size(content);
  frame_bytes_ = static_cast<std::size_t>(size.area()) * (content == SinkContent::picture ? 2 : 1);
  converted_bytes_ = sink_->converted_bytes();
  // Touched now, so no frame pays for fresh pages.
  const int buffers = sink_->own_thread() ? kBuffers : 1;
  for (int i = 0; i < buffers; i++) buffers_[i].assign(converted_bytes_ ? converted_bytes_ : frame_bytes_, 0);
  // Started last, because run() uses the buffers and sizes set above.
  if (sink_->own_thread()) worker_ = std::thread([this] { run(); });
}

QueuedSink::~QueuedSink() { finish(); }

uint8_t *QueuedSink::acquire() {
  // Its buffers are not packed rows.
  if (converted_bytes_) throw std::logic_error(where_ + ": the sink takes its frames by hand_over()");
  return take();
}

uint8_t *QueuedSink::take() {
  std::unique_lock<std::mutex> lock(mu_);
  if (!failure_.empty() || finished_) return nullptr;
  // Counted before the room check, so a dropped frame leaves a gap: if frame 5 is dropped, the
  // sink is given indexes 4 and 6.
  const uint64_t index = offered_++;
  if (!sink_->own_thread()) {
    filling_ = true;
    index_of_[0] = index;
    return buffers_[0].data();
  }
  if (wait_for_room_) {
    room_.wait(lock, [&] { return queued_ < kBuffers || !failure_.empty() || switching_off_; });
    if (!failure_.empty() || switching_off_) return nullptr;
  } else if (queued_ == kBuffers) {
    dropped_++;
    return nullptr;
  }
  filling_ = true;
  // The slot after the queued ones: with first_ 2, queued_ 1 and a ring of three, 3 % 3 gives
  // buffer 0. The worker raises first_ and lowers queued_ together, so this slot is still the next
  // one when commit() counts it.
  const int buffer = (first_ + queued_) % kBuffers;
  index_of_[buffer] = index;
  return buffers_[buffer].data();
}

void QueuedSink::commit() {
  std::unique_lock<std::mutex> lock(mu_);
  filling_ = false;
  if (!sink_->own_thread()) {
    // write_buffer() locks the mutex itself.
    lock.unlock();
    write_buffer(0);
    return;
  }
  queued_++;
  work_.notify_one();
}

bool QueuedSink::hand_over(const uint8_t *picture, std::size_t stride) {
  uint8_t *buffer = take();
  if (!buffer) return false;
  if (converted_bytes_) {
    sink_->convert(picture, stride, buffer);
  } else {
    // Source rows may be padded to `stride`; the buffer holds them packed.
    const std::size_t row = frame_bytes_ / frame_size(content_).height;
    for (int y = 0; y < frame_size(content_).height; y++) memcpy(buffer + row * y, picture + stride * y, row);
  }
  commit();
  return true;
}

void QueuedSink::write_buffer(int buffer) {
  const cv::Size size = frame_size(content_);
  const cv::Mat frame(size, content_ == SinkContent::picture ? CV_8UC2 : CV_8UC1, buffers_[buffer].data());
  std::string failed;
  try {
    sink_->set_frame_index(index_of_[buffer]);
    if (converted_bytes_)
      sink_->write_converted(buffers_[buffer].data());
    else
      sink_->write(frame);
  } catch (const std::exception &e) {
    failed = e.what();
  }
  // The sink's own count: frames that reached its file, which for an encoder or a
  // compressor thread lags the frames handed over.
  const uint64_t in_file = sink_->frames();
  std::lock_guard<std::mutex> lock(mu_);
  written_ = in_file;
  // Counted for a failed write too: finish() takes any step as a sign that the worker gets on.
  steps_++;
  progress_.notify_all();
  if (!failed.empty() && failure_.empty()) failure_ = failed;
}

void QueuedSink::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return queued_ > 0 || stopping_; });
    // An empty queue here means stopping, so frames queued before finish() are handled before the
    // sink is closed.
    if (queued_ == 0) {
      lock.unlock();
      finish_sink();
      return;
    }
    const int buffer = first_;
    const bool failed = !failure_.empty();
    lock.unlock();
    // After a failure what is queued is let go unwritten.
    if (!failed) write_buffer(buffer);
    lock.lock();
    // Moved on only after the write, so take() cannot hand out the buffer being written.
    first_ = (first_ + 1) % kBuffers;
    queued_--;
    room_.notify_all();
  }
}

std::string QueuedSink::finish() {
  std::unique_lock<std::mutex> lock(mu_);
  if (finished_) return failure_;
  finished_ = stopping_ = true;
  work_.notify_one();
  if (!worker_.joinable()) {
    lock.unlock();
    finish_sink();
    lock.lock();
    return failure_;
  }
  // Slow is fine as long as the worker gets on; one stuck in a write is left behind, for
  // the board is switched off right after.
  for (uint64_t seen = steps_; !worker_done_; seen = steps_) {
    // The limit applies to each step, not to the whole queue: every finished write starts the wait
    // afresh.
    if (!progress_.wait_for(lock, kStallLimit, [&] { return worker_done_ || steps_ != seen; })) {
      worker_.detach();
      const std::string abandoned =
          where_ + ": nothing written for " + std::to_string(kStallLimit.count()) + " s; abandoned";
      failure_ = failure_.empty() ? abandoned : failure_ + "; " + abandoned;
      return failure_;
    }
  }
  lock.unlock();
  worker_.join();
  lock.lock();
  return failure_;
}

void QueuedSink::stop_waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  switching_off_ = true;
  room_.notify_all();
}

void QueuedSink::finish_sink() {
  std::string failed;
  try {
    sink_->finish();
  } catch (const std::exception &e) {
    failed = e.what();
  }
  const uint64_t in_file = sink_->frames();
  std::lock_guard<std::mutex> lock(mu_);
  written_ = in_file;
  // An earlier write failure is kept over one from finishing.
  if (failure_.empty()) failure_ = failed;
  worker_done_ = true;
  progress_.notify_all();
}

std::string QueuedSink::failure() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failure_;
}

uint64_t QueuedSink::written() const {
  std::lock_guard<std::mutex> lock(mu_);
  return written_;
}

bool QueuedSink::idle() const {
  std::lock_guard<std::mutex> lock(mu_);
  // filling_ covers a frame taken but not yet committed, which queued_ does not count.
  return queued_ == 0 && !filling_;
}

uint64_t QueuedSink::dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_;
}

}  // namespace board

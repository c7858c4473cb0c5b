#include "frame_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "board_registers.h"
#include "colour_conversion.h"
#include "display_observer.h"
#if BOARD_HOST_MEDIA
#include "media_module.h"
#endif
#include "results_sink.h"

namespace board {
namespace {

cv::Size frame_size(SinkContent content) {
  switch (content) {
    case SinkContent::picture:
      return cv::Size(kPictureWidth, kPictureHeight);
    case SinkContent::plane:
      return cv::Size(kVideoMemoryCols, kVideoMemoryRows);
    case SinkContent::results:
      break;
  }
  return cv::Size(sizeof(ResultsRecord), 1);
}

class RawSink : public FrameSink {
 public:
  RawSink(const std::string &variable, const std::string &path, SinkContent content)
      : FrameSink(path), variable_(variable) {
    fd_ = open_sink_file(path);
    if (fd_ < 0) throw ConfigError(variable + "=" + path + ": cannot write: " + strerror(errno));
    const cv::Size size = frame_size(content);
    packed_.resize(static_cast<std::size_t>(size.area()) * (content == SinkContent::picture ? 2 : 1));
  }
  ~RawSink() override { finish(); }

  void write(const cv::Mat &frame) override {
    const uint8_t *data = frame.data;
    const std::size_t row = frame.cols * frame.elemSize();
    if (!frame.isContinuous()) {
      for (int y = 0; y < frame.rows; y++) memcpy(packed_.data() + row * y, frame.ptr(y), row);
      data = packed_.data();
    }
    // One write per frame; a short write only continues it.
    const int error = write_whole(fd_, data, row * frame.rows, whole_bytes_);
    if (error) throw std::runtime_error(write_failure(variable_ + "=" + path(), error));
    frames_++;
  }

  void finish() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string variable_;
  int fd_ = -1;
  uint64_t whole_bytes_ = 0;
  std::vector<uint8_t> packed_;
};

#if BOARD_HOST_MEDIA
// Each frame is converted on the calling thread, then compressed and written by one of
// a few compressor threads, each with a picture buffer of its own; names follow the
// order frames arrive in. The count is of files written whole; one cut short by a full
// disk is removed. The numbering stops at the first frame that could not be written:
// frames after it, which other compressors may have written meanwhile, are removed, so
// the directory holds frame 0 to the count less one and no hole.
class PngSink : public FrameSink {
 public:
  PngSink(const std::string &variable, const std::string &path, SinkContent content)
      : FrameSink(path), where_(variable + "=" + path), content_(content), media_(media(where_)) {
    const std::string failed = make_directories(path);
    if (!failed.empty()) throw ConfigError(where_ + ": cannot create the directory " + failed);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw ConfigError(where_ + ": not a directory");
    if (access(path.c_str(), W_OK) != 0) throw ConfigError(where_ + ": cannot write: " + strerror(errno));
    // The image library builds its table of codecs on first use. Built here, before the
    // compressor threads start, it is never built by one of them while another reads it
    // (the library's guard orders that, but unseen by a thread checker).
    if (!media_.png_writer()) throw ConfigError(where_ + ": no PNG encoder here");
    const cv::Size size = frame_size(content);
    for (Compressor &c : compressors_) {
      c.picture.create(size, content == SinkContent::picture ? CV_8UC3 : CV_8UC1);
      c.name.resize(path.size() + 32);
    }
  }
  ~PngSink() override { stop(); }

  void write(const cv::Mat &frame) override {
    if (compressors_[0].thread.get_id() == std::thread::id())
      for (Compressor &c : compressors_) c.thread = std::thread([this, &c] { compress(c); });
    Compressor &c = compressors_[next_];
    next_ = (next_ + 1) % kCompressors;
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [&] { return !c.busy || !failure_.empty(); });
    if (!failure_.empty()) throw std::runtime_error(failure_);
    lock.unlock();
    if (content_ == SinkContent::picture)
      yuyv_to_bgr(frame.data, frame.step, c.picture);
    else
      frame.copyTo(c.picture);
    c.index = named_++;
    name_of(c.index, c.name);
    lock.lock();
    c.busy = true;
    c.ready.notify_one();
    frames_ = stored_;
  }

  void finish() override {
    stop();
    if (!failure_.empty()) {
      // Every frame before the first failed one was written whole.
      std::string name(path().size() + 32, '\0');
      for (uint64_t k = first_failed_ + 1; k < named_; k++) {
        name_of(k, name);
        unlink(name.c_str());
      }
      stored_ = first_failed_;
    }
    frames_ = stored_;
    if (!failure_.empty()) throw std::runtime_error(failure_);
  }

 private:
  static constexpr int kCompressors = 3;
  // A fast level: the files are a few percent larger, compressed several times faster.
  static constexpr int kCompression = 1;
  struct Compressor {
    cv::Mat picture;
    std::vector<uchar> encoded;
    std::string name;
    uint64_t index = 0;  // the frame's number
    bool busy = false;
    std::condition_variable ready;
    std::thread thread;
  };

  // The file of frame `k`, into `name` (room for the path and 32 more).
  void name_of(uint64_t k, std::string &name) const {
    snprintf(name.data(), name.size(), "%sframe_%06llu.png", path().c_str(), static_cast<unsigned long long>(k));
  }

  void compress(Compressor &c) {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      c.ready.wait(lock, [&] { return c.busy || stopping_; });
      if (!c.busy) return;
      lock.unlock();
      // Encoded in memory and written here, so a failed write is ours to report: the
      // image library would print its own lines about it.
      const bool encoded = media_.encode_png(c.picture, kCompression, c.encoded);
      const char *name = c.name.c_str();
      int error = 0;
      if (encoded) {
        const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        error = fd < 0 ? errno : write_fully(fd, c.encoded.data(), c.encoded.size());
        if (fd >= 0 && close(fd) != 0 && !error) error = errno;
        if (error && fd >= 0) unlink(name);
      }
      lock.lock();
      if (encoded && !error) {
        stored_++;
      } else if (failure_.empty() || c.index < first_failed_) {
        // The earliest frame that failed is the one named.
        failure_ = where_ + ": cannot write " + name + (error ? std::string(": ") + strerror(error) : "");
        first_failed_ = c.index;
      }
      c.busy = false;
      done_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      for (Compressor &c : compressors_) c.ready.notify_one();
    }
    for (Compressor &c : compressors_)
      if (c.thread.joinable()) c.thread.join();
  }

  std::string where_;
  SinkContent content_;
  Media &media_;
  Compressor compressors_[kCompressors];
  int next_ = 0;
  uint64_t named_ = 0;
  std::mutex mu_;
  std::condition_variable done_;
  bool stopping_ = false;
  uint64_t stored_ = 0;  // files written whole, by the compressor threads
  std::string failure_;
  uint64_t first_failed_ = 0;  // the first frame not written, once failure_ is set
};
#endif

}  // namespace

const cv::Mat &viewable(const cv::Mat &frame, SinkContent content, bool colour, cv::Mat &bgr) {
  if (content == SinkContent::picture) {
    bgr.create(frame.rows, frame.cols, CV_8UC3);
    yuyv_to_bgr(frame.data, frame.step, bgr);
    return bgr;
  }
  if (!colour) return frame;
  cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

std::string make_directories(const std::string &path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, at);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return dir + ": " + strerror(errno);
  }
  return "";
}

int open_sink_file(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    // The open reports a directory that could not be made.
    make_directories(path);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // A blocking open of a pipe would wait for its reader past any signal; this one
  // fails at once without a reader and is tried again, so the switch still works.
  const timespec pause{0, 10 * 1000 * 1000};
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Frames are then written whole, waiting for the reader.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    if (switch_off_requested()) throw SwitchedOff();
    nanosleep(&pause, nullptr);
  }
}

int write_fully(int fd, const uint8_t *data, std::size_t size) {
  // SIGPIPE is blocked on this thread only while it writes: the program's own console
  // keeps the usual end when its reader goes.
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  int error = 0;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  if (error == EPIPE) {
    // The signal the write raised for this thread is taken, not left pending.
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return error;
}

int write_whole(int fd, const uint8_t *data, std::size_t size, uint64_t &whole) {
  const int error = write_fully(fd, data, size);
  if (!error) {
    whole += size;
    return 0;
  }
  // A pipe or a device has nothing to take off: ftruncate refuses them.
  const int cut = ftruncate(fd, static_cast<off_t>(whole));
  (void)cut;
  return error;
}

std::string write_failure(const std::string &where, int error) {
  if (error == EPIPE) return "the reader of " + where + " went away";
  return where + ": write failed: " + strerror(error);
}

std::unique_ptr<FrameSink> open_sink(const char *variable, const SinkSetting &setting, SinkContent content) {
  switch (setting.kind) {
    case SinkKind::none:
      return nullptr;
    case SinkKind::raw:
      return std::make_unique<RawSink>(variable, setting.path, content);
    case SinkKind::video:
      return open_video_sink(variable, setting.path, content, setting.h264);
    case SinkKind::png_directory:
#if BOARD_HOST_MEDIA
      return std::make_unique<PngSink>(variable, setting.path, content);
#else
      throw ConfigError(not_in_this_build(std::string(variable) + "=" + setting.path, "PNG directories"));
#endif
    case SinkKind::window:
      return open_window_sink(variable, content);
    case SinkKind::jsonl:
    case SinkKind::csv:
      return open_results_sink(variable, setting.path, setting.kind == SinkKind::csv);
    case SinkKind::http:
      return open_http_sink(variable, setting, content);
  }
  return nullptr;
}

#ifndef BOARD_HAVE_HTTP
void check_http_sink(const char *variable, const SinkSetting &setting) {
  throw ConfigError(not_in_this_build(std::string(variable) + "=" + setting.path, "live views"));
}

std::unique_ptr<FrameSink> open_http_sink(const char *variable, const SinkSetting &setting, SinkContent) {
  check_http_sink(variable, setting);
  return nullptr;
}

DisplayObserver *display_observer() { return nullptr; }
#endif
namespace {

// The directory `path` (no trailing '/') is named in.
std::string parent_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file or directory named `path` (no trailing '/'), which does not exist, cannot be
// created with its missing parents, as by mkdir -p, as an errno value: the nearest
// ancestor that exists decides. 0 when it can.
int cannot_create(const std::string &path) {
  std::string ancestor = path;
  int err = ENOENT;
  while (err == ENOENT && ancestor != "/" && ancestor != ".") {
    ancestor = parent_of(ancestor);
    struct stat up;
    err = stat(ancestor.c_str(), &up) != 0             ? errno
          : !S_ISDIR(up.st_mode)                       ? ENOTDIR
          : access(ancestor.c_str(), W_OK | X_OK) != 0 ? errno
                                                       : 0;
  }
  return err;
}

}  // namespace

// Only looks: nothing is created or opened, so a FIFO's reader sees nothing either.
void check_sink(const char *variable, const SinkSetting &setting) {
  const std::string where = std::string(variable) + "=" + setting.path;
  std::string path = setting.path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  const int missing = exists ? 0 : errno;
  switch (setting.kind) {
    case SinkKind::none:
      return;
    case SinkKind::raw:
    case SinkKind::video:
    case SinkKind::jsonl:
    case SinkKind::csv: {
      int err = missing == ENOENT ? cannot_create(path) : missing;
      if (exists) err = S_ISDIR(st.st_mode) ? EISDIR : access(path.c_str(), W_OK) == 0 ? 0 : errno;
      if (err) throw ConfigError(where + ": cannot write: " + strerror(err));
      return;
    }
    case SinkKind::png_directory:
#if BOARD_HOST_MEDIA
      media(where);
#endif
      if (exists && !S_ISDIR(st.st_mode)) throw ConfigError(where + ": not a directory");
      if (exists && access(path.c_str(), W_OK | X_OK) != 0)
        throw ConfigError(where + ": cannot write: " + strerror(errno));
      if (!exists) {
        const int err = missing == ENOENT ? cannot_create(path) : missing;
        if (err) throw ConfigError(where + ": cannot create the directory: " + strerror(err));
      }
      return;
    case SinkKind::window: {
      const std::string why = window_unavailable();
      if (!why.empty()) throw ConfigError(where + ": " + why);
      return;
    }
    case SinkKind::http:
      check_http_sink(variable, setting);
      return;
  }
}

}  // namespace board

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
  const int buffer = (first_ + queued_) % kBuffers;
  index_of_[buffer] = index;
  return buffers_[buffer].data();
}

void QueuedSink::commit() {
  std::unique_lock<std::mutex> lock(mu_);
  filling_ = false;
  if (!sink_->own_thread()) {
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
  steps_++;
  progress_.notify_all();
  if (!failed.empty() && failure_.empty()) failure_ = failed;
}

void QueuedSink::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return queued_ > 0 || stopping_; });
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
  return queued_ == 0 && !filling_;
}

uint64_t QueuedSink::dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_;
}

}  // namespace board

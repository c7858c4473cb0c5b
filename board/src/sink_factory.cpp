#include "sink_factory.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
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
#include "sink_files.h"
#include "sink_kinds.h"

namespace board {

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

namespace {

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
    snprintf(name.data(), name.size(), "%sframe_%06llu.png", path().c_str(),
             static_cast<unsigned long long>(k));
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

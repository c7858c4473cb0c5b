#include "camera_source.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "board_registers.h"
#include "clip_decoder.h"
#include "colour_conversion.h"
#if BOARD_HOST_MEDIA
#include "media_module.h"
#endif
#include "picture_header.h"
#include "progress_line.h"
#include "settings.h"
#include "synthetic_scene.h"

namespace board {
namespace {

constexpr long kSyntheticFrames = 240;
constexpr long kStillFrames = 120;  // two seconds of display

void copy_frame(const uint8_t *src, uint8_t *dst, std::size_t stride) {
  for (int y = 0; y < kPictureHeight; y++)
    memcpy(dst + y * stride, src + std::size_t{kPictureLineBytes} * y, kPictureLineBytes);
}

std::string quoted(const std::string &setting) { return "BOARD_CAMERA=" + setting; }

// A camera setting that names nothing the camera takes says what it does take.
ConfigError not_a_source(const std::string &setting, const std::string &why) {
  return ConfigError(quoted(setting) + ": " + why + " (sources: " + kCameraSources + ")");
}

constexpr const char *kPictureExtensions[] = {".png",  ".jpg",  ".jpeg", ".jpe", ".bmp", ".dib", ".tif",
                                              ".tiff", ".webp", ".pbm",  ".pgm", ".ppm", ".pnm", ".pam",
                                              ".pfm",  ".sr",   ".ras",  ".jp2", ".exr", ".hdr"};

#if BOARD_HOST_MEDIA
// A picture is refused by its header, before its decoder allocates it, unless the header
// gives a size the camera takes; the decoded picture is held to that size as well.
void refuse_picture(const std::string &setting, const PictureSize &size) {
  const std::string why = picture_refusal(size);
  if (!why.empty()) throw ConfigError(quoted(setting) + ": " + why);
}
#endif

class SyntheticSource : public CameraSource {
 public:
  bool has_next() const override { return true; }
  void deliver(uint8_t *dst, std::size_t stride) override { render_synthetic_yuyv(next_++, dst, stride); }
  void redeliver(uint8_t *dst, std::size_t stride) override {
    render_synthetic_yuyv(next_ > 0 ? next_ - 1 : 0, dst, stride);
  }
  long default_frames() const override { return kSyntheticFrames; }
  std::string describe() const override { return "synthetic scene"; }

 private:
  long next_ = 0;
};

// Raw frames, delivered byte for byte. Read, not mapped: a file cut short while the
// board runs ends the camera there with one line, where a mapping would fault. One frame
// is read ahead, so that the end of the source is known when its last frame is
// delivered.
class RawFileSource : public CameraSource {
 public:
  explicit RawFileSource(const std::string &path)
      : path_(path), current_(kPictureBytes), ahead_(kPictureBytes) {
    // Not blocking: a pipe would wait for its writer here past any signal, only to be
    // refused below.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw ConfigError(quoted(path) + ": cannot open: " + strerror(errno));
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) refuse("not a regular file");
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) refuse("holds no frame");
    if (size % kPictureBytes != 0)
      refuse(std::to_string(size) + " bytes is " + std::to_string(size / kPictureBytes) +
             " whole frames of 1280x1024 YUYV (" + std::to_string(kPictureBytes) +
             " bytes each) and a truncated one");
    frames_ = static_cast<long>(size / kPictureBytes);
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::string failed = read_ahead();
    if (!failed.empty()) refuse("cannot read: " + failed);
  }
  ~RawFileSource() override { close(fd_); }

  bool has_next() const override { return has_ahead_; }
  void deliver(uint8_t *dst, std::size_t stride) override {
    std::swap(current_, ahead_);
    copy_frame(current_.data(), dst, stride);
    if (++next_ >= frames_) {
      has_ahead_ = false;
      return;
    }
    const std::string failed = read_ahead();
    if (failed.empty()) return;
    has_ahead_ = false;
    stderr_line("board: " + quoted(path_) + ": frame " + std::to_string(next_) + " cannot be read (" +
                failed + "); the camera ends there\n");
  }
  void redeliver(uint8_t *dst, std::size_t stride) override {
    copy_frame(next_ > 0 ? current_.data() : ahead_.data(), dst, stride);
  }
  long default_frames() const override { return 0; }
  long length() const override { return frames_; }
  std::string describe() const override { return path_ + " (" + std::to_string(frames_) + " raw frames)"; }

 private:
  [[noreturn]] void refuse(const std::string &why) {
    close(fd_);
    throw ConfigError(quoted(path_) + ": " + why);
  }

  // Frame `next_` into `ahead_`; what went wrong, or nothing.
  std::string read_ahead() {
    const off_t at = static_cast<off_t>(kPictureBytes) * next_;
    std::size_t got = 0;
    while (got < kPictureBytes) {
      const ssize_t n = pread(fd_, ahead_.data() + got, kPictureBytes - got, at + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return strerror(errno);
      if (n == 0) return "the file is shorter than when the camera opened it";
      got += static_cast<std::size_t>(n);
    }
    return "";
  }

  std::string path_;
  int fd_ = -1;
  std::vector<uint8_t> current_, ahead_;
  long frames_ = 0;
  long next_ = 0;  // the frame in ahead_
  bool has_ahead_ = true;
};

class StillSource : public CameraSource {
 public:
  StillSource(const std::string &path, const cv::Mat &picture) : path_(path), frame_(kPictureBytes) {
    FrameConverter converter;
    converter.convert(picture, frame_.data(), kPictureLineBytes);
  }
  bool has_next() const override { return true; }
  void deliver(uint8_t *dst, std::size_t stride) override { copy_frame(frame_.data(), dst, stride); }
  void redeliver(uint8_t *dst, std::size_t stride) override { deliver(dst, stride); }
  long default_frames() const override { return kStillFrames; }
  bool still() const override { return true; }
  std::string describe() const override { return path_ + " (still)"; }

 private:
  std::string path_;
  std::vector<uint8_t> frame_;
};

// A video file, decoded a few frames ahead on its own thread into slots allocated
// once. The frames come out in order whatever the thread's pace, so lockstep runs stay
// repeatable. The thread starts with the first delivery, not at power-on: nothing runs
// beside the board while it powers on (its display check forks).
class ClipSource : public CameraSource {
 public:
  explicit ClipSource(const std::string &path)
      : path_(path), decoder_(open_clip_decoder(path, quoted(path))), slots_(kSlots) {
    // The first frame now, so that a clip without one is refused before the program
    // starts.
    if (!decoder_->next(slots_[0])) throw ConfigError(quoted(path) + ": holds no frame");
    written_ = 1;
  }
  ~ClipSource() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool has_next() const override {
    std::unique_lock<std::mutex> lock(mu_);
    if (thread_.joinable()) changed_.wait(lock, [&] { return written_ > read_ || ended_; });
    const bool more = written_ > read_;
    if (ended_ && thread_.joinable()) {
      // The thread has decoded its last frame: it is ending, and is not left behind.
      lock.unlock();
      thread_.join();
    }
    return more;
  }
  bool frame_ready() override {
    start();
    std::lock_guard<std::mutex> lock(mu_);
    return known();
  }
  void when_frame_known(std::function<void()> known) override { known_ = std::move(known); }
  void deliver(uint8_t *dst, std::size_t stride) override {
    start();
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [&] { return written_ > read_ || ended_; });
    if (written_ == read_) {
      lock.unlock();
      redeliver(dst, stride);
      return;
    }
    const ClipFrame &frame = slots_[read_ % kSlots];
    // The decoder writes only slots past the ones filled and the one last delivered.
    lock.unlock();
    frame.copy_to(dst, stride);
    lock.lock();
    read_++;
    lock.unlock();
    changed_.notify_all();
  }
  void redeliver(uint8_t *dst, std::size_t stride) override {
    long last;
    {
      std::lock_guard<std::mutex> lock(mu_);
      last = read_ - 1;
    }
    if (last >= 0) slots_[last % kSlots].copy_to(dst, stride);
  }
  long default_frames() const override { return 0; }
  std::string describe() const override { return path_ + " (video)"; }
  long length() const override { return decoder_->length(); }
  FrameRate frame_rate() const override { return decoder_->frame_rate(); }
  long skipped_frames() const override { return decoder_->skipped(); }
  long damaged_frames() const override { return decoder_->mended(); }

 private:
  // Three frames ahead of the one delivered last.
  static constexpr long kSlots = 4;

  void start() {
    if (!thread_.joinable() && !ended_) thread_ = std::thread([this] { decode_ahead(); });
  }
  // The next frame is decoded, and so is the one after it or the end of the clip.
  bool known() const { return written_ > read_ + 1 || ended_; }

  void decode_ahead() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || written_ < read_ - 1 + kSlots; });
      if (stop_) return;
      ClipFrame &frame = slots_[written_ % kSlots];
      lock.unlock();
      const bool decoded = decoder_->next(frame);
      lock.lock();
      if (decoded)
        written_++;
      else
        ended_ = true;
      changed_.notify_all();
      const bool ended = ended_;
      if (known_) {
        lock.unlock();
        known_();
        lock.lock();
      }
      if (ended) return;
    }
  }

  std::string path_;
  std::unique_ptr<ClipDecoder> decoder_;
  std::vector<ClipFrame> slots_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  long written_ = 0, read_ = 0;  // frames decoded and delivered; slot = frame % kSlots
  bool ended_ = false, stop_ = false;
  std::function<void()> known_;  // set before the thread starts
  mutable std::thread thread_;   // started and joined by the caller's thread alone
};

#if BOARD_HOST_MEDIA
// A V4L2 device. One frame is read ahead, so that the end of the source is known when
// its last frame is delivered.
class DeviceSource : public CameraSource {
 public:
  explicit DeviceSource(const std::string &path)
      : path_(path), capture_(media(quoted(path)).open_capture(path)) {
    if (!capture_) throw ConfigError(quoted(path) + ": cannot open the V4L2 device");
    if (!read_ahead()) throw ConfigError(quoted(path) + ": the V4L2 device gives no frame");
  }

  bool has_next() const override { return has_ahead_; }
  void deliver(uint8_t *dst, std::size_t stride) override {
    std::swap(current_, ahead_);
    converter_.convert(current_, dst, stride);
    has_ahead_ = read_ahead();
  }
  void redeliver(uint8_t *dst, std::size_t stride) override {
    if (!current_.empty()) converter_.convert(current_, dst, stride);
  }
  long default_frames() const override { return 0; }
  std::string describe() const override { return path_ + " (V4L2)"; }

 private:
  bool read_ahead() {
    if (!capture_->read(ahead_)) return false;
    // Backends decode to BGR; a grey or four-channel stream is the rare exception.
    if (ahead_.type() == CV_8UC1)
      cv::cvtColor(ahead_, ahead_, cv::COLOR_GRAY2BGR);
    else if (ahead_.type() == CV_8UC4)
      cv::cvtColor(ahead_, ahead_, cv::COLOR_BGRA2BGR);
    else if (ahead_.type() != CV_8UC3)
      return false;
    return true;
  }

  std::string path_;
  std::unique_ptr<Capture> capture_;
  cv::Mat current_, ahead_;
  bool has_ahead_ = true;
  FrameConverter converter_;
};
#endif

}  // namespace

std::unique_ptr<CameraSource> open_camera_source(const std::string &setting) {
  if (setting == "synthetic") return std::make_unique<SyntheticSource>();
  if (setting.rfind("/dev/video", 0) == 0) {
    struct stat st;
    if (stat(setting.c_str(), &st) != 0)
      throw not_a_source(setting, std::string("no such V4L2 device: ") + strerror(errno));
    if (!S_ISCHR(st.st_mode)) throw not_a_source(setting, "not a V4L2 device");
#if BOARD_HOST_MEDIA
    return std::make_unique<DeviceSource>(setting);
#else
    throw ConfigError(not_in_this_build(quoted(setting), "V4L2 cameras"));
#endif
  }
  if (ends_with(setting, ".yuv")) return std::make_unique<RawFileSource>(setting);

  struct stat st;
  if (stat(setting.c_str(), &st) != 0)
    throw not_a_source(setting, std::string("cannot open: ") + strerror(errno));
  if (!S_ISREG(st.st_mode)) throw not_a_source(setting, "not a regular file");
  if (access(setting.c_str(), R_OK) != 0)
    throw ConfigError(quoted(setting) + ": cannot open: " + strerror(errno));
  // Pictures by their extension; anything else is tried as a video first, and as a
  // picture only when no video decoder takes it (asking every image decoder about a
  // video file is slow, and one of them takes locks in an order the thread checker
  // reports).
  const bool picture_name = std::any_of(std::begin(kPictureExtensions), std::end(kPictureExtensions),
                                        [&](const char *ext) { return ends_with(setting, ext); });
#if BOARD_HOST_MEDIA
  if (!picture_name) {
    try {
      return std::make_unique<ClipSource>(setting);
    } catch (const ConfigError &) {
      if (!media(quoted(setting)).readable_picture(setting)) throw;
    }
  }
  refuse_picture(setting, picture_header_size(setting));
  cv::Mat picture = media(quoted(setting)).read_picture(setting);
  if (picture.empty()) throw ConfigError(quoted(setting) + ": cannot decode the image");
  refuse_picture(setting, {picture.cols, picture.rows});
  return std::make_unique<StillSource>(setting, picture);
#else
  if (!picture_name) return std::make_unique<ClipSource>(setting);
  throw ConfigError(not_in_this_build(quoted(setting), "still pictures"));
#endif
}

}  // namespace board

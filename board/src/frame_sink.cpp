#include "frame_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "board_registers.h"
#include "colour_conversion.h"

namespace board {
namespace {

constexpr double kDisplayRate = 60.0;

std::string lower_extension(const std::string &path) {
  const size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

cv::Size frame_size(SinkContent content) {
  return content == SinkContent::picture ? cv::Size(kPictureWidth, kPictureHeight)
                                         : cv::Size(kVideoMemoryCols, kVideoMemoryRows);
}

class RawSink : public FrameSink {
 public:
  RawSink(const std::string &variable, const std::string &path, SinkContent content)
      : FrameSink(path), variable_(variable) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    std::size_t left = row * frame.rows;
    while (left > 0) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error(variable_ + "=" + path() + ": write failed: " + strerror(errno));
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    frames_++;
  }

  void finish() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string variable_;
  int fd_ = -1;
  std::vector<uint8_t> packed_;
};

class VideoSink : public FrameSink {
 public:
  VideoSink(const std::string &variable, const std::string &path, SinkContent content)
      : FrameSink(path), content_(content) {
    const std::string where = variable + "=" + path;
    const int probe = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (probe < 0) throw ConfigError(where + ": cannot write: " + strerror(errno));
    close(probe);
    // Codecs every common player takes: Motion JPEG in AVI, H.264 in MP4 and Matroska.
    const std::string ext = lower_extension(path);
    const int fourcc = ext == "avi" ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G')
                                    : cv::VideoWriter::fourcc('a', 'v', 'c', '1');
    bool opened = false;
    try {
      opened = writer_.open(path, cv::CAP_FFMPEG, fourcc, kDisplayRate, frame_size(content), true);
    } catch (const cv::Exception &) {
    }
    if (!opened) throw ConfigError(where + ": cannot encode a video file here");
  }
  ~VideoSink() override { finish(); }

  void write(const cv::Mat &frame) override {
    writer_.write(viewable(frame, content_, true, bgr_));
    frames_++;
  }
  void finish() override { writer_.release(); }

 private:
  SinkContent content_;
  cv::VideoWriter writer_;
  cv::Mat bgr_;
};

class PngSink : public FrameSink {
 public:
  PngSink(const std::string &variable, const std::string &path, SinkContent content)
      : FrameSink(path), variable_(variable), content_(content) {
    const std::string where = variable + "=" + path;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      throw ConfigError(where + ": cannot create the directory: " + strerror(errno));
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw ConfigError(where + ": not a directory");
    if (access(path.c_str(), W_OK) != 0) throw ConfigError(where + ": cannot write: " + strerror(errno));
    name_.resize(path.size() + 32);
  }

  void write(const cv::Mat &frame) override {
    snprintf(name_.data(), name_.size(), "%sframe_%06llu.png", path().c_str(),
             static_cast<unsigned long long>(frames_));
    bool written = false;
    try {
      written = cv::imwrite(name_.c_str(), viewable(frame, content_, false, bgr_));
    } catch (const cv::Exception &) {
    }
    if (!written) throw std::runtime_error(variable_ + "=" + path() + ": cannot write " + name_.c_str());
    frames_++;
  }

 private:
  std::string variable_;
  SinkContent content_;
  std::string name_;
  cv::Mat bgr_;
};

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
      return std::make_unique<VideoSink>(variable, setting.path, content);
    case SinkKind::png_directory:
      return std::make_unique<PngSink>(variable, setting.path, content);
    case SinkKind::window:
      return open_window_sink(content);
  }
  return nullptr;
}

namespace {

// Why a file or directory named `path` (no trailing '/') cannot be created, as an errno
// value; 0 when its directory takes new entries.
int cannot_create(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return access(parent.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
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
    case SinkKind::video: {
      int err = missing == ENOENT ? cannot_create(path) : missing;
      if (exists) err = S_ISDIR(st.st_mode) ? EISDIR : access(path.c_str(), W_OK) == 0 ? 0 : errno;
      if (err) throw ConfigError(where + ": cannot write: " + strerror(err));
      return;
    }
    case SinkKind::png_directory:
      if (exists && !S_ISDIR(st.st_mode)) throw ConfigError(where + ": not a directory");
      if (exists && access(path.c_str(), W_OK | X_OK) != 0)
        throw ConfigError(where + ": cannot write: " + strerror(errno));
      if (!exists)
        if (const int err = missing == ENOENT ? cannot_create(path) : missing)
          throw ConfigError(where + ": cannot create the directory: " + strerror(err));
      return;
    case SinkKind::window: {
      const std::string why = window_unavailable();
      if (!why.empty()) throw ConfigError(where + ": " + why);
      return;
    }
  }
}

}  // namespace board

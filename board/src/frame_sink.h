// Where displayed frames go: the HDMI picture (1280 x 1024 YCbCr 4:2:2) and the video
// memory plane (1280 x 720, 8 bits), each to a raw file, a video file, a directory of
// PNG files or a window.
#ifndef BOARD_SRC_FRAME_SINK_H
#define BOARD_SRC_FRAME_SINK_H

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "settings.h"

namespace board {

enum class SinkContent {
  picture,  // CV_8UC2 frames, YUYV
  plane,    // CV_8UC1 frames
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One displayed frame; may have any row step. Throws std::runtime_error when the
  // frame cannot be written.
  virtual void write(const cv::Mat &frame) = 0;
  // Completes the file; nothing is written after.
  virtual void finish() {}
  uint64_t frames() const { return frames_; }
  const std::string &path() const { return path_; }

 protected:
  explicit FrameSink(const std::string &path) : path_(path) {}
  uint64_t frames_ = 0;

 private:
  std::string path_;
};

// Checks that the sink can be opened without creating, opening or truncating anything,
// so a refused run leaves every existing file as it was; `variable` names the setting
// in messages. Throws ConfigError. A window is tried here (in a child process, so call
// it before any thread starts).
void check_sink(const char *variable, const SinkSetting &setting);

// Opens the sink, creating or truncating its file or directory, after check_sink; null
// for SinkKind::none. Throws ConfigError when it cannot be written after all.
std::unique_ptr<FrameSink> open_sink(const char *variable, const SinkSetting &setting, SinkContent content);

// The picture as BGR for sinks that show it (into `bgr`); a plane stays grey unless
// `colour`.
const cv::Mat &viewable(const cv::Mat &frame, SinkContent content, bool colour, cv::Mat &bgr);

// The window sink, once check_sink has found that a window can be opened.
std::unique_ptr<FrameSink> open_window_sink(SinkContent content);

// Whether a window can be opened here; empty when it can, otherwise why not.
std::string window_unavailable();

}  // namespace board

#endif

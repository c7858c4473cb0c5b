// What a sink of displayed frames is: the HDMI picture (1280 x 1024 YCbCr 4:2:2), the
// video memory plane (1280 x 720, 8 bits) or the results, each to a raw file, a video
// file, a directory of PNG files, a window or a live view. sink_factory.h opens one,
// queued_sink.h puts it on a worker thread of its own.
#ifndef BOARD_SRC_FRAME_SINK_H
#define BOARD_SRC_FRAME_SINK_H

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "frame_rate.h"

namespace board {

enum class SinkContent {
  picture,  // CV_8UC2 frames, YUYV
  plane,    // CV_8UC1 frames
  results,  // one ResultsRecord per frame, as a single CV_8UC1 row
};

// The size of one frame of `content` (a results record is one row of its bytes).
cv::Size frame_size(SinkContent content);

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Called once before the first frame with the rate the frames are stamped at. Throws
  // ConfigError when the sink cannot record at all.
  virtual void start(FrameRate) {}
  // One displayed frame; may have any row step. Throws std::runtime_error when the
  // frame cannot be written.
  virtual void write(const cv::Mat &frame) = 0;
  // Completes the file; nothing is written after. Throws std::runtime_error when the
  // file cannot be completed.
  virtual void finish() {}
  // Whether the sink is written on a worker thread of its own; one that is not is
  // written on the display path itself.
  virtual bool own_thread() const { return true; }
  // Whether the sink shows only the newest picture, as a live view does: its queue drops
  // frames rather than hold the display back, under either clock.
  virtual bool live() const { return false; }
  // A sink may take each picture converted as the display hands it over, into a queue
  // buffer, instead of a copy of the store it converts later: that saves a pass over
  // the frame. The bytes a converted frame takes, 0 for a sink that takes the packed
  // rows; asked once, after start().
  virtual std::size_t converted_bytes() const { return 0; }
  // On the display path, beside write_converted() of an earlier frame: the picture
  // (rows `stride` apart) into `buffer` of converted_bytes().
  virtual void convert(const uint8_t *, std::size_t, uint8_t *) const {}
  // One displayed frame as convert() left it, in place of write().
  virtual void write_converted(uint8_t *) {}
  uint64_t frames() const { return frames_; }
  const std::string &path() const { return path_; }
  // The display frame number of the next frame written; gaps are frames dropped.
  void set_frame_index(uint64_t index) { index_ = index; }
  // Set before start(): the same run must give the same file on any machine (lockstep),
  // so nothing the file holds may follow the number of cores.
  void set_repeatable(bool repeatable) { repeatable_ = repeatable; }

 protected:
  explicit FrameSink(const std::string &path) : path_(path) {}
  uint64_t frames_ = 0;
  uint64_t index_ = 0;  // counts the frames written unless the queue sets it
  bool repeatable_ = false;

 private:
  std::string path_;
};

}  // namespace board

#endif

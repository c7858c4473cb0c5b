// Where displayed frames go: the HDMI picture (1280 x 1024 YCbCr 4:2:2) and the video
// memory plane (1280 x 720, 8 bits), each to a raw file, a video file, a directory of
// PNG files or a window.
#ifndef BOARD_SRC_FRAME_SINK_H
#define BOARD_SRC_FRAME_SINK_H

#include <chrono>
#include <condition_variable>
#include <exception>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_rate.h"
#include "settings.h"

namespace board {

enum class SinkContent {
  picture,  // CV_8UC2 frames, YUYV
  plane,    // CV_8UC1 frames
  results,  // one ResultsRecord per frame, as a single CV_8UC1 row
};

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

// Checks that the sink can be opened without creating, opening or truncating anything,
// so a refused run leaves every existing file as it was; `variable` names the setting
// in messages. Throws ConfigError. A window is tried here (in a child process, so call
// it before any thread starts).
void check_sink(const char *variable, const SinkSetting &setting);

// Opens the sink, creating or truncating its file or directory, after check_sink; null
// for SinkKind::none. Throws ConfigError when it cannot be written after all, and
// SwitchedOff when the board is switched off while a pipe waits for its reader.
std::unique_ptr<FrameSink> open_sink(const char *variable, const SinkSetting &setting, SinkContent content);

class SwitchedOff : public std::exception {};

// Whether SIGINT or SIGTERM has asked the board to switch off (set by the board model).
bool switch_off_requested();

// As `mkdir -p`: every directory `path` names before its last '/' that is missing is
// created. "" or the first that could not be, with why.
std::string make_directories(const std::string &path);

// Opens a sink's file for writing, created or truncated, its missing directories
// created first. A pipe waits for its reader
// until the board is switched off (then throws SwitchedOff). -1 and errno on failure.
int open_sink_file(const std::string &path);

// Writes all of `data`, going on after a short write. A pipe whose reader has gone gives
// EPIPE instead of the signal that would end the program. 0, or the errno of the failure.
int write_fully(int fd, const uint8_t *data, std::size_t size);

// Writes one whole record (a frame, a line) at the end of a file whose first `whole`
// bytes are whole records, as write_fully does, and adds it to `whole`. One cut short
// (a full disk) is taken off again, so the file ends with the last whole record.
int write_whole(int fd, const uint8_t *data, std::size_t size, uint64_t &whole);

// The one line about a failed write to the sink `where` (BOARD_X=path).
std::string write_failure(const std::string &where, int error);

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

// The picture as BGR for sinks that show it (into `bgr`); a plane stays grey unless
// `colour`.
const cv::Mat &viewable(const cv::Mat &frame, SinkContent content, bool colour, cv::Mat &bgr);

// The window sink, once check_sink has found that a window can be opened.
std::unique_ptr<FrameSink> open_window_sink(const char *variable, SinkContent content);

// Whether a window can be opened here; empty when it can, otherwise why not.
std::string window_unavailable();

// The HTTP sink's check (it takes its listening address, so nothing else can before the
// run) and the sink itself. In a build without the HTTP library both refuse it.
void check_http_sink(const char *variable, const SinkSetting &setting);
std::unique_ptr<FrameSink> open_http_sink(const char *variable, const SinkSetting &setting,
                                          SinkContent content);

// The video file sink (.avi, .mp4, .mkv); `h264` is for the H.264 of .mp4 and .mkv.
std::unique_ptr<FrameSink> open_video_sink(const std::string &variable, const std::string &path,
                                           SinkContent content, const H264Setting &h264 = {});

// The results file (.jsonl, or .csv when `csv`).
std::unique_ptr<FrameSink> open_results_sink(const std::string &variable, const std::string &path, bool csv);

}  // namespace board

#endif

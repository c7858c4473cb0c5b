// The display: at each of the read channel's frame starts it shows the frame store the
// channel reads, as far as the channel transfers it (what it does not deliver stays
// dark), and the video memory window, each to its sink, which writes on a thread of its
// own (queued_sink.h).
#ifndef BOARD_SRC_DISPLAY_H
#define BOARD_SRC_DISPLAY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "queued_sink.h"
#include "settings.h"

namespace board {

// A sink as the power-off line names it: its path and the frames (or `what`) in its
// file, or why there is none.
std::string sink_summary(const QueuedSink *sink, const SinkSetting &setting, const char *what = "frames");

class Display {
 public:
  // What the read channel transfers of a store: `lines` lines of `bytes` from `rows`,
  // `stride` apart (lines past the memory already left out).
  struct Picture {
    const uint8_t *rows;
    std::size_t stride;
    uint32_t lines, bytes;
  };

  // Either sink may be null.
  Display(std::unique_ptr<QueuedSink> hdmi, std::unique_ptr<QueuedSink> vmem)
      : hdmi_(std::move(hdmi)), vmem_(std::move(vmem)) {}

  // Whether the HDMI picture goes anywhere: its transfer is read only then.
  bool shows_picture() const { return hdmi_ != nullptr; }
  // One displayed frame: the picture (when shows_picture()) and the video memory window,
  // kVideoMemoryRows rows kVideoMemoryStride apart at `video_memory`.
  void show(const Picture &picture, const uint8_t *video_memory);
  // Frames shown so far; read from any thread.
  uint64_t shown() const { return shown_.load(); }

  // Why a sink failed while running; empty while both work.
  std::string failure() const;
  // Every frame shown has been written.
  bool idle() const;
  // The board is being switched off: a display waiting for a sink's room goes on.
  void stop_waiting();
  // Completes both files; false when one has failed, after one line on each.
  bool finish();
  // "HDMI: ...; video memory: ..." for the power-off line.
  std::string summary(const SinkSetting &hdmi, const SinkSetting &vmem) const;

 private:
  std::unique_ptr<QueuedSink> hdmi_, vmem_;
  std::atomic<uint64_t> shown_{0};
  std::vector<uint8_t> partial_;  // a transfer that is not the whole picture, dark around it
  bool vmem_drawn_ = false;
};

}  // namespace board

#endif

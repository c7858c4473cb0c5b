#include "display.h"

#include <string.h>

#include "board_registers.h"
#include "progress_line.h"

namespace board {
namespace {

// Whether the window holds anything but the zeros the shell cleared it to. Asked until
// the first time it does, so a program that draws there pays once.
bool drawn(const uint8_t *video_memory) {
  for (uint32_t y = 0; y < kVideoMemoryRows; y++) {
    const uint8_t *row = video_memory + y * kVideoMemoryStride;
    uint64_t any = 0;
    for (uint32_t x = 0; x < kVideoMemoryCols; x += 8) {
      uint64_t word;
      memcpy(&word, row + x, sizeof word);
      any |= word;
    }
    if (any) return true;
  }
  return false;
}

}  // namespace

std::string sink_summary(const QueuedSink *sink, const SinkSetting &setting, const char *what) {
  if (!sink) return setting.kind == SinkKind::none ? "none" : setting.path + " (not opened)";
  return sink->path() + " (" + std::to_string(sink->written()) + " " + what +
         (sink->drops() ? ", " + std::to_string(sink->dropped()) + " dropped" : "") + ")";
}

// The sinks get a copy each (the HDMI picture converted for its encoder, where that
// takes it so) and write it on their own threads.
void Display::show(const Picture &picture, const uint8_t *video_memory) {
  shown_++;
  if (hdmi_) {
    const uint8_t *rows = picture.rows;
    std::size_t stride = picture.stride;
    if (picture.lines < kPictureHeight || picture.bytes < kPictureLineBytes || stride < kPictureLineBytes) {
      partial_.assign(kPictureBytes, 0);
      for (uint32_t y = 0; y < picture.lines; y++)
        memcpy(partial_.data() + y * kPictureLineBytes, rows + y * stride, picture.bytes);
      rows = partial_.data();
      stride = kPictureLineBytes;
    }
    hdmi_->hand_over(rows, stride);
  }
  if (vmem_) {
    if (!vmem_drawn_) vmem_drawn_ = drawn(video_memory);
    if (uint8_t *plane = vmem_->acquire()) {
      for (uint32_t y = 0; y < kVideoMemoryRows; y++)
        memcpy(plane + y * kVideoMemoryCols, video_memory + y * kVideoMemoryStride, kVideoMemoryCols);
      vmem_->commit();
    }
  }
}

std::string Display::failure() const {
  for (const auto *sink : {&hdmi_, &vmem_})
    if (*sink) {
      std::string failed = (*sink)->failure();
      if (!failed.empty()) return failed;
    }
  return "";
}

bool Display::idle() const {
  for (const auto *sink : {&hdmi_, &vmem_})
    if (*sink && !(*sink)->idle()) return false;
  return true;
}

void Display::stop_waiting() {
  for (auto *sink : {&hdmi_, &vmem_})
    if (*sink) (*sink)->stop_waiting();
}

bool Display::finish() {
  bool ok = true;
  for (auto *sink : {&hdmi_, &vmem_}) {
    if (!*sink) continue;
    const std::string failure = (*sink)->finish();
    if (failure.empty()) continue;
    stderr_line("board: " + failure + "\n");
    ok = false;
  }
  return ok;
}

std::string Display::summary(const SinkSetting &hdmi, const SinkSetting &vmem) const {
  // A recording of a window the program never draws in is all black; say why.
  const char *undrawn = vmem_ && shown() > 0 && !vmem_drawn_ ? ", nothing was ever drawn in it" : "";
  return "HDMI: " + sink_summary(hdmi_.get(), hdmi) + "; video memory: " + sink_summary(vmem_.get(), vmem) +
         undrawn;
}

}  // namespace board

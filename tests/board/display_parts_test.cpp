// The display on sinks of the test's own: the picture as far as the read channel
// transfers it (dark around it), the video memory window, the power-off line's words for
// both, and a sink that fails.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_registers.h"
#include "display.h"

namespace {

using board::Display;
using board::kPictureBytes;
using board::kPictureHeight;
using board::kPictureLineBytes;
using board::kVideoMemoryCols;
using board::kVideoMemoryRows;
using board::kVideoMemoryStride;

// Keeps every frame it is given, on the display's own thread; fails on request.
class KeptFrames : public board::FrameSink {
 public:
  // The frames go into the caller's vector, because the sink itself is handed over to the display
  // and the test keeps no pointer to it. The vector has to outlive the display.
  KeptFrames(std::vector<std::vector<uint8_t>> &kept, bool fail)
      : FrameSink("kept"), kept_(kept), fail_(fail) {}
  void write(const cv::Mat &frame) override {
    if (fail_) throw std::runtime_error("BOARD_HDMI=kept: cannot write");
    // The bytes are copied as one run, which takes a frame whose rows follow each other without
    // gaps.
    kept_.emplace_back(frame.data, frame.data + frame.total() * frame.elemSize());
    frames_++;
  }
  // The tests look at the kept frames straight after show(), with no wait, so write() must have
  // run by then.
  bool own_thread() const override { return false; }

 private:
  std::vector<std::vector<uint8_t>> &kept_;
  bool fail_;
};

// Wraps a KeptFrames in the queued sink the display takes. With fail set, each write throws, and
// the text that reaches the display is the exception's, not the label given here.
std::unique_ptr<board::QueuedSink> kept(std::vector<std::vector<uint8_t>> &frames, board::SinkContent content,
                                        bool fail = false) {
  return std::make_unique<board::QueuedSink>(std::make_unique<KeptFrames>(frames, fail), content, true,
                                             "BOARD_X=kept");
}

TEST(DisplayParts, ShowsWhatTheReadChannelTransfersAndTheVideoMemory) {
  struct Row {
    const char *name;
    std::size_t stride;
    uint32_t lines, bytes;
  };
  // Each row departs from the plain picture in one value. At a stride of 2000 the 2560-byte lines
  // overlap in memory, so the end of one line is shown again as the start of the next.
  const Row rows[] = {
      {"the whole picture", kPictureLineBytes, kPictureHeight, kPictureLineBytes},
      {"lines further apart", 4096, kPictureHeight, kPictureLineBytes},
      {"lines closer than a line", 2000, kPictureHeight, kPictureLineBytes},
      {"fewer lines", kPictureLineBytes, 1000, kPictureLineBytes},
      {"shorter lines", kPictureLineBytes, kPictureHeight, 2000},
  };
  std::vector<uint8_t> video_memory(std::size_t{kVideoMemoryRows} * kVideoMemoryStride);
  // i * 3 alone repeats every 256 bytes and would make all 2048-byte blocks alike; i / 2048 makes
  // neighbouring blocks differ, so a wrong row is noticed.
  for (std::size_t i = 0; i < video_memory.size(); i++)
    video_memory[i] = static_cast<uint8_t>(i * 3 + i / 2048);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The last line can run past stride * lines: at stride 2000 it ends at 1023 * 2000 + 2560,
    // which is 560 bytes beyond 1024 * 2000. The extra line keeps that read inside the store.
    std::vector<uint8_t> store(row.stride * row.lines + kPictureLineBytes);
    for (std::size_t i = 0; i < store.size(); i++) store[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    std::vector<std::vector<uint8_t>> pictures, planes;
    Display display(kept(pictures, board::SinkContent::picture), kept(planes, board::SinkContent::plane));
    ASSERT_TRUE(display.shows_picture());
    display.show({store.data(), row.stride, row.lines, row.bytes}, video_memory.data());
    EXPECT_EQ(display.shown(), 1u);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_EQ(pictures[0].size(), kPictureBytes);
    for (uint32_t y = 0; y < kPictureHeight; y++)
      for (uint32_t x = 0; x < kPictureLineBytes; x++) {
        // The output always has the full picture size; what the channel does not transfer, below
        // its last line or right of its last byte, is zero.
        const uint8_t expected = y < row.lines && x < row.bytes ? store[y * row.stride + x] : 0;
        ASSERT_EQ(pictures[0][y * kPictureLineBytes + x], expected) << "line " << y << " byte " << x;
      }
    ASSERT_EQ(planes.size(), 1u);
    for (uint32_t y = 0; y < kVideoMemoryRows; y++)
      for (uint32_t x = 0; x < kVideoMemoryCols; x++)
        ASSERT_EQ(planes[0][y * kVideoMemoryCols + x], video_memory[y * kVideoMemoryStride + x])
            << y << "," << x;
    EXPECT_TRUE(display.idle());
    EXPECT_TRUE(display.failure().empty());
  }
}

// The power-off line's words: each sink's file and frames, "none" or "(not opened)", and
// a video memory window the program never drew in named as such.
TEST(DisplayParts, SaysWhatEachSinkWroteAndWhetherTheWindowWasEverDrawn) {
  // The settings' paths appear in the summary only when there is no sink object; with one, the
  // sink's own name, "kept", is printed instead.
  const board::SinkSetting none{}, hdmi{board::SinkKind::raw, "h.yuv", {}},
      vmem{board::SinkKind::raw, "v.gray", {}};
  struct Row {
    const char *name;
    bool with_sinks, drawn;
    int frames;
    const char *says;
  };
  // The remark about the window needs at least one shown frame: with none shown, nothing is said
  // about drawing.
  const Row rows[] = {
      {"no sinks", false, false, 1, "HDMI: none; video memory: none"},
      {"drawn", true, true, 2, "HDMI: kept (2 frames); video memory: kept (2 frames)"},
      {"never drawn", true, false, 1,
       "HDMI: kept (1 frames); video memory: kept (1 frames), nothing was ever drawn in it"},
      {"nothing shown", true, false, 0, "HDMI: kept (0 frames); video memory: kept (0 frames)"},
  };
  std::vector<uint8_t> store(kPictureBytes);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> video_memory(std::size_t{kVideoMemoryRows} * kVideoMemoryStride);
    std::vector<std::vector<uint8_t>> pictures, planes;
    Display display(row.with_sinks ? kept(pictures, board::SinkContent::picture) : nullptr,
                    row.with_sinks ? kept(planes, board::SinkContent::plane) : nullptr);
    for (int k = 0; k < row.frames; k++) {
      // Drawn in from the last frame on.
      if (row.drawn && k == row.frames - 1) video_memory[kVideoMemoryStride * 719 + 1279] = 1;
      display.show({store.data(), kPictureLineBytes, kPictureHeight, kPictureLineBytes}, video_memory.data());
    }
    EXPECT_TRUE(display.finish());
    EXPECT_EQ(display.summary(row.with_sinks ? hdmi : none, row.with_sinks ? vmem : none), row.says);
  }
  // A sink that was asked for but never made is named by its path, unlike one that was not asked
  // for.
  EXPECT_EQ(Display(nullptr, nullptr).summary(hdmi, none), "HDMI: h.yuv (not opened); video memory: none");
}

TEST(DisplayParts, ASinkThatFailsIsTheDisplaysFailure) {
  std::vector<std::vector<uint8_t>> pictures;
  Display display(kept(pictures, board::SinkContent::picture, true), nullptr);
  std::vector<uint8_t> store(kPictureBytes), video_memory(std::size_t{kVideoMemoryRows} * kVideoMemoryStride);
  EXPECT_TRUE(display.failure().empty());
  // The sink's exception does not leave show(); its text is kept and failure() returns it.
  display.show({store.data(), kPictureLineBytes, kPictureHeight, kPictureLineBytes}, video_memory.data());
  EXPECT_EQ(display.failure(), "BOARD_HDMI=kept: cannot write");
  // Capture starts after the failing show(), so the one line expected below has to come from
  // finish().
  testing::internal::CaptureStderr();
  EXPECT_FALSE(display.finish());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "board: BOARD_HDMI=kept: cannot write\n");
}

}  // namespace

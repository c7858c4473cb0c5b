// The display shows what the read channel is programmed to read: its start address and
// stride decide the picture, and the video memory goes out as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "board_registers.h"
#include "temp_dir_test.h"

namespace {

using testsupport::kGrayFrameBytes;
using testsupport::kYuvFrameBytes;

class Display : public testsupport::TempDirTest {};

TEST_F(Display, TheReadChannelsStartAddressAndStrideMakeThePicture) {
  struct Row {
    // Stride and offset are bytes; the offset moves the start address into the store.
    int stride, offset;
  };
  for (const Row &row : {Row{4096, 0}, Row{3072, 0}, Row{4096, 1024}, Row{2560, 6}}) {
    SCOPED_TRACE(testing::Message() << "stride " << row.stride << " offset " << row.offset);
    const std::string hdmi = dir_ + "/hdmi.yuv", vmem = dir_ + "/vmem.gray";
    // The probe runs as a separate program, so its two output files are all the test sees of the
    // display.
    const auto r =
        testsupport::run_program(BOARD_PROBE, {{"BOARD_HDMI", hdmi}, {"BOARD_VMEM", vmem}}, 60,
                                 {"display", std::to_string(row.stride), std::to_string(row.offset)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pictures = testsupport::read_frames(hdmi, kYuvFrameBytes);
    // Each run reuses the same paths, so one frame here also means the file was started afresh.
    ASSERT_EQ(pictures.size(), 1u);
    for (uint32_t line = 0; line < 1024; line++)
      for (uint32_t b = 0; b < 2560; b++) {
        const uint32_t i = static_cast<uint32_t>(row.offset) + line * static_cast<uint32_t>(row.stride) + b;
        ASSERT_EQ(pictures[0][line * 2560 + b], static_cast<unsigned char>(i * 7 + i / 4096))
            << "line " << line << " byte " << b;
      }
    const auto planes = testsupport::read_frames(vmem, kGrayFrameBytes);
    ASSERT_EQ(planes.size(), 1u);
    for (uint32_t y = 0; y < 720; y++)
      for (uint32_t x = 0; x < 1280; x++) {
        // Rows lie 2048 bytes apart, of which 1280 go out.
        const uint32_t i = y * 2048 + x;
        ASSERT_EQ(planes[0][y * 1280 + x], static_cast<unsigned char>(i * 3 + i / 2048)) << y << "," << x;
      }
  }
}

}  // namespace

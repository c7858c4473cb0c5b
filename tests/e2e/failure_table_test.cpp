// Every bring-up failure, made by the board model's hardware on the real program: the
// console up to the failing step, its message, and the exit status.
#include <gtest/gtest.h>

#include "program_run.h"
#include "bring_up_console.h"

namespace {

using namespace e2e;
using testsupport::run_program;

const Piece kCantMap = lit("Can't map the memory to user space.\n");

struct Row {
  const char *fault;
  Console console;
  int status;
};

std::vector<Row> failure_table() {
  return {
      // The missing device ends with 1: a failure never reports success.
      {"memory-device", banner() + Console{lit("Can't open /dev/mem.\n")}, 1},
      {"map-vmem", opened() + Console{kCantMap, lit("Video Memory: mapping to userspace failed\r\n")}, 10},
      {"map-iic", video_memory() + Console{kCantMap, lit("IIC mapping to userspace failed\r\n")}, 1},
      {"iic-init", iic_window() + Console{lit("IIC-IMAGEON Initialization ... FAILED\n\r")}, 1},
      {"card-init", iic_window() + Console{lit("IIC-IMAGEON Initialization ... FAILED\n\r")}, 1},
      {"hdmi-init", card() + Console{lit("HDMIO Initialization ... FAILED\n\r")}, 1},
      {"vtc-config",
       hdmi_output() + Console{lit("Initialize Timing Controller ... Failed to get VTC config\n\r")}, 1},
      {"map-vtc",
       hdmi_output() + Console{lit("Initialize Timing Controller ... "), kCantMap,
                               lit("VTC mapping to userspace failed\r\n")},
       1},
      {"vtc-init",
       hdmi_output() + Console{lit("Initialize Timing Controller ... "), mapped(), lit("Failed to init VTC")},
       1},
      {"map-framestore",
       // The board fails the window of frame store 3, after three good ones.
       timing_controller() + Console{lit("Initialize Framebuffers ... ")} + mapped_lines(3) +
           Console{kCantMap, lit("VDMA FB mapping to userspace failed\r\n")},
       1},
      {"vdma-config", frame_stores() + Console{lit("Common Init ... No video DMA found for ID 1\n\r")}, 1},
      {"map-vdma",
       frame_stores() +
           Console{lit("Common Init ... "), kCantMap, lit("VDMA mapping to userspace failed\r\n")},
       1},
      {"vdma-init",
       frame_stores() + Console{lit("Common Init ... "), mapped(), lit("Initialization failed 2\n\r")}, 1},
      {"tx-config", vdma() + Console{lit("TX Init ... FAILED\n\r")}, 1},
      {"tx-start",
       vdma() + Console{lit("TX Init ... "), lit("Start read transfer failed 1\n\r"), lit("FAILED\n\r")}, 1},
      {"rx-config", vdma() + Console{lit("TX Init ... RX Init ... FAILED\n\r")}, 1},
      {"rx-start",
       vdma() + Console{lit("TX Init ... RX Init ... "), lit("Start Write transfer failed 1\r\n"),
                        lit("FAILED\n\r")},
       1},
      {"rx-fsync", vdma() + Console{lit("TX Init ... RX Init ... FAILED\n\r")}, 1},
      {"map-spi", channels() + Console{kCantMap, lit("Onsemi mapping to userspace failed\r\n")}, 1},
      {"map-receiver",
       channels() + Console{mapped(), kCantMap, lit("Python mapping to userspace failed\r\n")}, 1},
      {"camera-absent",
       camera_windows() + Console{lit("Python 1300 camera module Init ... FAILED (onsemi_python_init)\n\r")},
       1},
      // The enable step failing is not hidden by a successful stream-on.
      {"sensor-enable",
       camera_windows() + Console{lit("Python 1300 camera module Init ... FAILED (p1300_init)\n\r")}, 1},
      {"sensor-streamon",
       camera_windows() + Console{lit("Python 1300 camera module Init ... FAILED (p1300_init)\n\r")}, 1},
  };
}

TEST(FailureTable, EveryFailingStepPrintsItsMessageAndEndsWithItsStatus) {
  for (const Row &row : failure_table()) {
    SCOPED_TRACE(row.fault);
    const auto r = run_program("emptycam", {{"BOARD_FAULT", row.fault}}, 120);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(console_mismatch(r.out, row.console), "");
  }
}

// A program whose own set-up cannot get its shared buffers stops before parking.
TEST(FailureTable, ExhaustedSharedMemoryStopsAProgramsSetUpBeforeParking) {
  const struct {
    const char *program;
    const char *message;
  } rows[] = {
      {"facecam", "Shared buffer allocation failed: hw_sum (40736 bytes)\n\r"},
      {"blobcam", "MoG_Init: cannot allocate 2324256 bytes of shared memory for the model weights\n\r"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.program);
    const auto r = run_program(row.program, {{"BOARD_FAULT", "shared-alloc"}}, 120);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(console_mismatch(r.out, camera() + Console{lit(row.message)}), "");
  }
}

// A program whose set-up takes no shared memory never meets the fault: the run is refused
// once its set-up is over, rather than passing a test it never took.
TEST(FailureTable, AFaultTheProgramNeverReachesIsRefused) {
  for (const char *program : {"emptycam", "movecam"}) {
    SCOPED_TRACE(program);
    const auto r = run_program(program, {{"BOARD_FAULT", "shared-alloc"}}, 120);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("board: BOARD_FAULT=shared-alloc: ") + program +
                         " never reaches that step (its set-up takes no shared memory)\n");
    EXPECT_EQ(console_mismatch(r.out, camera() + Console{lit("Starting VDMA parking mode ...\r\n")}), "");
  }
}

}  // namespace

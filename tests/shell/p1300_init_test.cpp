/*
 * Runs p1300_init against the board model and judges it by the registers it leaves behind:
 * expander, bus multiplexer, supplies and sensor state. The fixture maps three register windows
 * and initialises the I2C driver, the card and the camera in that order, since the card takes the
 * I2C instance. These init functions and p1300_init return 1 on success, whereas map returns 0.
 */
#include "p1300_init.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board_registers.h"
#include "fmc_iic.h"
#include "fmc_imageon.h"
#include "map.h"
#include "memory_device.h"
#include "xil_io.h"
#include "xparameters.h"

namespace {

namespace iic = board::iic;
namespace spi = board::spi;

// The card's I2C chain and the camera's two cores on the board model, brought up as
// main does before it calls p1300_init.
class CameraBringUp : public ::testing::Test {
 protected:
  void SetUp() override {
    memfd_ = open(MEMORY_DEVICE_PATH, O_RDWR | O_SYNC);
    ASSERT_GE(memfd_, 0);
    testing::internal::CaptureStdout();
    // The results are joined with a bitwise or, so all three maps run and the sum is zero only
    // when each succeeded.
    const unsigned failed = map(memfd_, XPAR_FMC_IMAGEON_IIC_BASEADDR, &iic_map_) |
                            map(memfd_, XPAR_ONSEMI_SPI_BASEADDR, &spi_map_) |
                            map(memfd_, XPAR_PYTHON_RECEIVER_BASEADDR, &receiver_map_);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failed, 0u);
    char bus_name[] = "bus", card_name[] = "card", camera_name[] = "camera";
    ASSERT_EQ(fmc_iic_axi_init(&board_.fmc_imageon_iic, bus_name, iic_base()), 1);
    ASSERT_EQ(fmc_imageon_init(&board_.fmc_imageon, card_name, &board_.fmc_imageon_iic), 1);
    ASSERT_EQ(onsemi_vita_init(&camera_, camera_name, spi_base(),
                               reinterpret_cast<UINTPTR>(receiver_map_.dev_base)),
              1);
    // Starts from all pins as inputs, so a later change of direction can be put down to
    // p1300_init.
    Xil_Out32(iic_base() + iic::kExpanderConfig, iic::kExpanderAllInputs);
  }
  void TearDown() override {
    // One test zeroes the sensor id, so it is put back here for whichever test runs next.
    Xil_Out32(spi_base() + spi::kSensorId, spi::kSensorIdValue);
    close(memfd_);
  }

  UINTPTR iic_base() const { return reinterpret_cast<UINTPTR>(iic_map_.dev_base); }
  UINTPTR spi_base() const { return reinterpret_cast<UINTPTR>(spi_map_.dev_base); }

  int memfd_ = -1;
  mem_map_t iic_map_{}, spi_map_{}, receiver_map_{};
  struct_fmc_imageon_hdmi_framebuffer_t board_{};
  struct_onsemi_vita_t camera_{};
};

TEST_F(CameraBringUp, PowerCyclesTheModuleAndStartsTheSensor) {
  struct Case {
    u8 cat9554_init;
    u32 expander_config;  // the expander's pin directions afterwards
  } cases[] = {
      {1, 0},                        // initialised: every pin an output
      {0, iic::kExpanderAllInputs},  // bit 0 clear: left as it was, the power cycle still runs
      {2, iic::kExpanderAllInputs},  // only bit 0 counts
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("cat9554_init " + std::to_string(c.cat9554_init));
    // Row one turns all pins into outputs; without this reset the rows expecting inputs would
    // fail.
    Xil_Out32(iic_base() + iic::kExpanderConfig, iic::kExpanderAllInputs);
    // The counter keeps growing over the rows, so each run is measured against its own starting
    // value.
    const u32 cycles = Xil_In32(iic_base() + iic::kPowerCycles);

    EXPECT_EQ(p1300_init(&board_, &camera_, c.cat9554_init), 1);
    EXPECT_EQ(Xil_In32(iic_base() + iic::kExpanderConfig), c.expander_config);
    EXPECT_EQ(Xil_In32(iic_base() + iic::kMuxSelect), static_cast<u32>(FMC_IMAGEON_I2C_SELECT_CAM));
    EXPECT_EQ(Xil_In32(iic_base() + iic::kPowerCycles), cycles + 1);
    // The mask leaves other output pins out of the comparison.
    EXPECT_EQ(Xil_In32(iic_base() + iic::kExpanderOutput) & iic::kSupplyAll, iic::kSupplyAll);
    const u32 sensor = Xil_In32(spi_base() + spi::kSensorState);
    EXPECT_TRUE(sensor & spi::kSensorEnabled);
    EXPECT_TRUE(sensor & spi::kSensorStreaming);
    // The same 104 is expected after every row, so this count has to start over with each
    // bring-up, unlike the power cycles.
    EXPECT_EQ(Xil_In32(spi_base() + spi::kCdsWrites), 104u);
  }
}

TEST_F(CameraBringUp, AnAbsentSensorIsAFailureEvenThoughStreamOnAnswers) {
  Xil_Out32(spi_base() + spi::kSensorId, 0);
  EXPECT_EQ(p1300_init(&board_, &camera_, 1), 0);
  // The enable bit must stay clear as well, so the failure is visible in the sensor and not just
  // in the return value.
  EXPECT_FALSE(Xil_In32(spi_base() + spi::kSensorState) & spi::kSensorEnabled);
}

}  // namespace

// The image sensor, reached through its SPI controller, and the camera receiver core.
// The sensor's and the receiver's state is kept in their pages.
#include "onsemi_vita.h"

#include <string.h>

#include "board_registers.h"
#include "model_hooks.h"
#include "xil_io.h"

using namespace board;

namespace {

// Register writes of the enable sequence (reset release, clocking, required settings,
// power-up) and of the CDS sequence.
constexpr u32 kEnableWrites = 86;
constexpr u32 kCdsWrites = 104;

u32 spi_in(const onsemi_vita_t *p, u32 offset) { return Xil_In32(p->uBaseAddr_SPI + offset); }
void spi_out(const onsemi_vita_t *p, u32 offset, u32 value) { Xil_Out32(p->uBaseAddr_SPI + offset, value); }
u32 cam_in(const onsemi_vita_t *p, u32 offset) { return Xil_In32(p->uBaseAddr_CAM + offset); }
void cam_out(const onsemi_vita_t *p, u32 offset, u32 value) { Xil_Out32(p->uBaseAddr_CAM + offset, value); }

// Keeps a running total: an enable, a CDS run and a stream-on together add 86 + 104 + 1 = 191.
void count_writes(const onsemi_vita_t *p, u32 n) {
  spi_out(p, spi::kRegisterWrites, spi_in(p, spi::kRegisterWrites) + n);
}

// Tests only that both addresses are non-zero; whether the cores answer there is checked once, in
// onsemi_vita_init().
bool usable(const onsemi_vita_t *p) { return p && p->uBaseAddr_SPI && p->uBaseAddr_CAM; }

// Releases the sensor from reset before reading its id. On a wrong id it returns with the sensor
// out of reset, nothing counted and the receiver untouched. The state is written whole, so
// enabling a streaming sensor also drops its streaming flag.
int enable(onsemi_vita_t *p) {
  spi_out(p, spi::kSensorState, spi::kSensorOutOfReset);
  if (spi_in(p, spi::kSensorId) != spi::kSensorIdValue) return 0;
  count_writes(p, kEnableWrites);
  spi_out(p, spi::kSensorState, spi::kSensorOutOfReset | spi::kSensorEnabled);
  // Train the serial inputs at the manual tap, then decode sync codes and generate a
  // 1280 x 1024 picture.
  cam_out(p, receiver::kControl, receiver::kControlReset);
  // The tap is loaded while the receiver is held in reset, and the next write lets it go.
  cam_out(p, receiver::kManualTap, p->uManualTap);
  cam_out(p, receiver::kControl, 0);
  cam_out(p, receiver::kStatus, receiver::kStatusAligned);
  cam_out(p, receiver::kActivePixels, 1280);
  cam_out(p, receiver::kActiveLines, 1024);
  // The decoder is switched on last, when the picture size is already set.
  cam_out(p, receiver::kControl, receiver::kControlDecoderEnabled);
  return 1;
}

}  // namespace

extern "C" {

// Fills in the addresses and default settings before probing the cores. A failed probe leaves the
// context filled, and the later calls check only the addresses, so the caller must go by the
// result.
int onsemi_vita_init(onsemi_vita_t *pContext, char szName[], UINTPTR uBaseAddr_SPI, UINTPTR uBaseAddr_CAM) {
  if (!pContext) return 0;
  memset(pContext, 0, sizeof *pContext);
  pContext->uVersion = 1;
  if (szName) strncpy(pContext->szName, szName, sizeof pContext->szName - 1);
  pContext->uBaseAddr_SPI = uBaseAddr_SPI;
  pContext->uBaseAddr_CAM = uBaseAddr_CAM;
  pContext->uManualTap = 25;
  pContext->uAnalogGain = 0;
  pContext->uDigitalGain = 128;
  pContext->uExposureTime = 90;
  if (!usable(pContext)) return 0;
  const bool spi_core = spi_in(pContext, spi::kCoreId) == spi::kCoreIdValue;
  const bool receiver_core = cam_in(pContext, receiver::kCoreId) == receiver::kCoreIdValue;
  return spi_core && receiver_core ? 1 : 0;
}

int onsemi_vita_spi_config(onsemi_vita_t *pContext, u32 uConfig) {
  if (!usable(pContext)) return 0;
  spi_out(pContext, spi::kConfig, uConfig);
  return 1;
}

// Each step works on the state register rather than on a flag in the context. Stream-on and
// stream-off change just the streaming flag in the value read here and keep the rest.
int onsemi_vita_sensor_initialize(onsemi_vita_t *pContext, int initType, int bVerbose) {
  (void)bVerbose;  // progress goes nowhere: stdout is the program's console
  if (!usable(pContext)) return 0;
  const u32 state = spi_in(pContext, spi::kSensorState);
  switch (initType) {
    case SENSOR_INIT_ENABLE:
      return enable(pContext);
    case SENSOR_INIT_STREAMON:
      // Tested before anything is written, so a failed stream-on leaves the count and the state as
      // they were.
      if (fault_active(Fault::sensor_streamon)) return 0;
      count_writes(pContext, 1);
      spi_out(pContext, spi::kSensorState, state | spi::kSensorStreaming);
      return 1;
    case SENSOR_INIT_STREAMOFF:
      count_writes(pContext, 1);
      spi_out(pContext, spi::kSensorState, state & ~spi::kSensorStreaming);
      return 1;
    case SENSOR_INIT_DISABLE:
      // Clears the enabled and streaming flags together and puts the receiver back in reset with
      // its alignment gone, so a new enable has to train it again.
      spi_out(pContext, spi::kSensorState, 0);
      cam_out(pContext, receiver::kControl, receiver::kControlReset);
      cam_out(pContext, receiver::kStatus, 0);
      return 1;
    default:
      return 0;
  }
}

int onsemi_vita_sensor_cds(onsemi_vita_t *pContext, int bVerbose) {
  (void)bVerbose;
  if (!usable(pContext)) return 0;
  count_writes(pContext, kCdsWrites);
  // Set, not added to: after two runs this register still reads 104, while the running total has
  // grown by 208.
  spi_out(pContext, spi::kCdsWrites, kCdsWrites);
  return 1;
}

}  // extern "C"

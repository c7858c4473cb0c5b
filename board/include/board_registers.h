// The physical address map of the board and the register layout of each core, as the
// driver stand-ins program them and the board model reads them. Host-only: the shell
// and the programs know only the driver interfaces.
#ifndef BOARD_REGISTERS_H
#define BOARD_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "xaxivdma.h"

namespace board {

// Physical address map.
constexpr uint32_t kFrameStoreBase = 0x2D000000;
constexpr uint32_t kFrameStoreSize = 0x400000;
constexpr uint32_t kFrameStoreCount = 8;
constexpr uint32_t kFrameStoreEnd = kFrameStoreBase + kFrameStoreCount * kFrameStoreSize;  // 0x2F000000
constexpr uint32_t kVideoMemoryBase = 0x2FC7C000;
constexpr uint32_t kVideoMemorySize = 0x168000;  // 720 rows of 2048 bytes
constexpr uint32_t kVideoMemoryRows = 720;
constexpr uint32_t kVideoMemoryStride = 2048;
constexpr uint32_t kVideoMemoryCols = 1280;
constexpr uint32_t kDdrEnd = 0x40000000;  // DDR below, peripherals above
constexpr uint32_t kIicBase = 0x41600000;
constexpr uint32_t kVdmaBase = 0x43000000;
constexpr uint32_t kVtcBase = 0x43C00000;
constexpr uint32_t kSpiBase = 0x43C10000;
constexpr uint32_t kReceiverBase = 0x43C20000;
constexpr uint32_t kRegisterPageSize = 4096;
// The memory device covers the map up to the end of the last register page.
constexpr std::size_t kMemoryDeviceSize = std::size_t{kReceiverBase} + kRegisterPageSize;

// The picture: 1280 x 1024 YCbCr 4:2:2 words, luma in the low byte, Cb in even and Cr
// in odd columns (YUYV in memory).
constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 1024;
constexpr int kPictureLineBytes = kPictureWidth * 2;
constexpr std::size_t kPictureBytes = std::size_t{kPictureLineBytes} * kPictureHeight;  // 2,621,440
constexpr std::size_t kVideoMemoryPlaneBytes = std::size_t{kVideoMemoryCols} * kVideoMemoryRows;

// AXI VDMA (offsets in its page). Control, status and park pointer as in xaxivdma.h.
namespace vdma {
constexpr uint32_t kMm2sControl = 0x00;
constexpr uint32_t kMm2sStatus = 0x04;
constexpr uint32_t kParkPointer = 0x28;
constexpr uint32_t kVersion = 0x2C;  // nonzero once the core is present
constexpr uint32_t kS2mmControl = 0x30;
constexpr uint32_t kS2mmStatus = 0x34;
constexpr uint32_t kFrameStores = 0x48;  // frame stores in the ring, both channels
constexpr uint32_t kMm2sVsize = 0x50;
constexpr uint32_t kMm2sHsize = 0x54;
constexpr uint32_t kMm2sStride = 0x58;  // stride in bits 15:0, frame delay in bits 28:24
constexpr uint32_t kMm2sStartAddress = 0x5C;
constexpr uint32_t kS2mmVsize = 0xA0;
constexpr uint32_t kS2mmHsize = 0xA4;
constexpr uint32_t kS2mmStride = 0xA8;
constexpr uint32_t kS2mmStartAddress = 0xAC;
constexpr uint32_t kMaxStartAddresses = 16;  // 16 words before the next block
constexpr uint32_t kStrideMask = 0xFFFF;
constexpr uint32_t kFrameDelayShift = 24;
constexpr uint32_t kVersionValue = 0x00010000;

// Where one channel's registers lie, and its fields of the park pointer: the park
// target the program writes and the store the channel currently transfers.
struct ChannelLayout {
  uint32_t control, vsize, hsize, stride, start_address;
  uint32_t target_mask, target_shift, current_mask, current_shift;
};
constexpr ChannelLayout kReadLayout = {kMm2sControl,
                                       kMm2sVsize,
                                       kMm2sHsize,
                                       kMm2sStride,
                                       kMm2sStartAddress,
                                       XAXIVDMA_PARKPTR_READREF_MASK,
                                       0,
                                       XAXIVDMA_PARKPTR_READSTR_MASK,
                                       XAXIVDMA_READSTR_SHIFT};
constexpr ChannelLayout kWriteLayout = {kS2mmControl,
                                        kS2mmVsize,
                                        kS2mmHsize,
                                        kS2mmStride,
                                        kS2mmStartAddress,
                                        XAXIVDMA_PARKPTR_WRTREF_MASK,
                                        XAXIVDMA_WRTREF_SHIFT,
                                        XAXIVDMA_PARKPTR_WRTSTR_MASK,
                                        XAXIVDMA_WRTSTR_SHIFT};
}  // namespace vdma

// Video timing controller. The generator registers hold the timing as programmed.
namespace vtc {
constexpr uint32_t kControl = 0x000;  // bits as XVTC_CTL_*_MASK
constexpr uint32_t kStatus = 0x004;
constexpr uint32_t kVersion = 0x010;
constexpr uint32_t kSource = 0x020;      // one bit per XVtc_SourceSelect field, in field order
constexpr uint32_t kActiveSize = 0x060;  // active pixels bits 15:0, active lines bits 31:16
constexpr uint32_t kFrameSize = 0x064;   // HTotal bits 15:0, V0Total bits 31:16
constexpr uint32_t kPolarity = 0x068;    // one bit per XVtc_Polarity field, in field order
constexpr uint32_t kHActive = 0x06C;     // HActiveStart | HFrontPorchStart << 16
constexpr uint32_t kHSync = 0x070;       // HSyncStart | HBackPorchStart << 16
constexpr uint32_t kV0Active = 0x074;    // V0ActiveStart | V0FrontPorchStart << 16
constexpr uint32_t kV0Sync = 0x078;      // V0SyncStart | V0BackPorchStart << 16
constexpr uint32_t kV0Chroma = 0x07C;    // V0ChromaStart
constexpr uint32_t kV1Active = 0x080;    // V1ActiveStart | V1FrontPorchStart << 16
constexpr uint32_t kV1Sync = 0x084;      // V1SyncStart | V1BackPorchStart << 16
constexpr uint32_t kV1Total = 0x088;     // V1Total | V1ChromaStart << 16
constexpr uint32_t kMode = 0x08C;        // OriginMode | Interlaced << 8
constexpr uint32_t kVersionValue = 0x00010000;
}  // namespace vtc

// The card's AXI IIC controller, and the state of the devices behind it as the card
// drivers leave it (the board model plays those devices).
namespace iic {
constexpr uint32_t kSoftReset = 0x040;
constexpr uint32_t kControl = 0x100;    // bit 0: controller enabled
constexpr uint32_t kStatus = 0x104;     // kStatusIdle once the controller is present
constexpr uint32_t kStatusIdle = 0xC0;  // both FIFOs empty, bus free
constexpr uint32_t kSoftResetKey = 0xA;
// Devices on the bus.
constexpr uint32_t kMuxPresent = 0x800;      // nonzero when the multiplexer acknowledges
constexpr uint32_t kMuxSelect = 0x804;       // channel routed through the multiplexer
constexpr uint32_t kHotPlug = 0x808;         // nonzero while a monitor is connected
constexpr uint32_t kHdmiState = 0x80C;       // kHdmi* bits
constexpr uint32_t kHdmiActiveSize = 0x810;  // HActiveVideo | VActiveVideo << 16
constexpr uint32_t kHdmiFrameSize = 0x814;   // total pixels | total lines << 16
constexpr uint32_t kHdmiPolarity = 0x818;    // HSyncPolarity | VSyncPolarity << 1
constexpr uint32_t kExpanderConfig = 0x820;  // CAT9554 pin directions: 0xFF inputs at power-on, 0 outputs
constexpr uint32_t kExpanderOutput = 0x824;  // CAT9554 output port: kSupply* bits
constexpr uint32_t kPowerCycles = 0x828;     // supply switch-ons with all three rails
constexpr uint32_t kHdmiPowered = 0x1;
constexpr uint32_t kHdmiDvi = 0x2;
constexpr uint32_t kHdmiTimingSet = 0x4;
constexpr uint32_t kSupplyVdd18 = 0x1;
constexpr uint32_t kSupplyVdd33 = 0x2;
constexpr uint32_t kSupplyVddPix = 0x4;
constexpr uint32_t kSupplyAll = kSupplyVdd18 | kSupplyVdd33 | kSupplyVddPix;
constexpr uint32_t kExpanderAllInputs = 0xFF;
}  // namespace iic

// The sensor's SPI controller, and the sensor's state behind it.
namespace spi {
constexpr uint32_t kCoreId = 0x000;          // kCoreIdValue once the core is present
constexpr uint32_t kConfig = 0x004;          // onsemi_vita_spi_config
constexpr uint32_t kSensorId = 0x010;        // the sensor's chip id, 0 when none answers
constexpr uint32_t kSensorState = 0x014;     // kSensor* bits
constexpr uint32_t kCdsWrites = 0x018;       // register writes of the last CDS sequence
constexpr uint32_t kRegisterWrites = 0x01C;  // sensor register writes since power-on
constexpr uint32_t kCoreIdValue = 0x53504931;
constexpr uint32_t kSensorIdValue = 0x1300;
constexpr uint32_t kSensorOutOfReset = 0x1;
constexpr uint32_t kSensorEnabled = 0x2;    // clocked, configured, powered up
constexpr uint32_t kSensorStreaming = 0x4;  // sequencer running
}  // namespace spi

// The camera receiver: serial inputs, sync decoder, sync generator.
namespace receiver {
constexpr uint32_t kCoreId = 0x000;
constexpr uint32_t kControl = 0x004;  // kControl* bits
constexpr uint32_t kStatus = 0x008;   // kStatusAligned once the serial inputs are trained
constexpr uint32_t kManualTap = 0x00C;
constexpr uint32_t kActivePixels = 0x010;
constexpr uint32_t kActiveLines = 0x014;
constexpr uint32_t kCoreIdValue = 0x56495441;
constexpr uint32_t kControlDecoderEnabled = 0x1;
constexpr uint32_t kControlReset = 0x2;
constexpr uint32_t kStatusAligned = 0x1;
}  // namespace receiver

}  // namespace board

#endif

// Bring-up steps the board model can make fail, one name per step (BOARD_FAULT=NAME).
// Host-only: the board build has real hardware to fail.
#ifndef BOARD_FAULTS_H
#define BOARD_FAULTS_H

#include <cstring>

namespace board {

// Names the bring-up steps that can be made to fail and turns a textual name into its enumerator.
// fault_by_name scans kFaults, whose rows pair each enumerator except none with a hyphenated name
// and a description of what the failure looks like. The enumerators group the mappings together
// while the table follows bring-up order, so an enumerator's value is no index into the table. A
// new fault needs both an enumerator and a row, or it cannot be found by name.
enum class Fault {
  none,
  memory_device,
  map_vmem,
  map_iic,
  map_vtc,
  map_framestore,
  map_vdma,
  map_spi,
  map_receiver,
  iic_init,
  card_init,
  hdmi_init,
  vtc_config,
  vtc_init,
  vdma_config,
  vdma_init,
  tx_config,
  tx_start,
  rx_config,
  rx_start,
  rx_fsync,
  camera_absent,
  sensor_enable,
  sensor_streamon,
  shared_alloc,
};

// One row of the table: the value handed back, the exact spelling that selects it, and a text on
// the resulting failure. Both strings are literals, so the pointers stay valid for the whole run
// and nobody frees them.
struct FaultInfo {
  Fault fault;
  const char *name;
  const char *effect;
};

// In bring-up order.
inline constexpr FaultInfo kFaults[] = {
    {Fault::memory_device, "memory-device", "the memory device is not created: opening it fails"},
    {Fault::map_vmem, "map-vmem", "mapping the video memory window (0x2FC7C000) fails"},
    {Fault::map_iic, "map-iic", "mapping the card's I2C controller page (0x41600000) fails"},
    {Fault::iic_init, "iic-init", "the I2C controller does not answer: fmc_iic_axi_init fails"},
    {Fault::card_init, "card-init", "the card's I2C multiplexer does not answer: fmc_imageon_init fails"},
    {Fault::hdmi_init, "hdmi-init", "no monitor hot-plug: fmc_imageon_hdmio_init times out (0)"},
    {Fault::vtc_config, "vtc-config", "timing controller 0 is not in the configuration table (null)"},
    {Fault::map_vtc, "map-vtc", "mapping the timing controller page (0x43C00000) fails"},
    {Fault::vtc_init, "vtc-init", "the timing controller does not identify itself: XVtc_CfgInitialize fails"},
    {Fault::map_framestore, "map-framestore", "mapping the window of frame store 3 (0x2DC00000) fails"},
    {Fault::vdma_config, "vdma-config", "VDMA 1 is not in the configuration table (null)"},
    {Fault::map_vdma, "map-vdma", "mapping the VDMA register page (0x43000000) fails"},
    {Fault::vdma_init, "vdma-init", "the VDMA does not identify itself: XAxiVdma_CfgInitialize returns 2"},
    {Fault::tx_config, "tx-config", "XAxiVdma_DmaConfig of the read channel fails"},
    {Fault::tx_start, "tx-start", "XAxiVdma_DmaStart of the read channel fails (1)"},
    {Fault::rx_config, "rx-config", "XAxiVdma_DmaConfig of the write channel fails"},
    {Fault::rx_start, "rx-start", "XAxiVdma_DmaStart of the write channel fails (1)"},
    {Fault::rx_fsync, "rx-fsync", "XAxiVdma_FsyncSrcSelect of the write channel fails"},
    {Fault::map_spi, "map-spi", "mapping the camera SPI controller page (0x43C10000) fails"},
    {Fault::map_receiver, "map-receiver", "mapping the camera receiver page (0x43C20000) fails"},
    {Fault::camera_absent, "camera-absent",
     "the camera cores do not identify themselves: onsemi_vita_init is 0"},
    {Fault::sensor_enable, "sensor-enable", "no sensor answers: the enable step is 0, stream-on still 1"},
    {Fault::sensor_streamon, "sensor-streamon", "the sensor's sequencer does not start: stream-on is 0"},
    {Fault::shared_alloc, "shared-alloc",
     "contiguous memory is exhausted: every sds_alloc* of the program's own set-up is null"},
};

// Fault::none for a name that is not in the table.
inline Fault fault_by_name(const char *name) {
  // The match is exact and case-sensitive: "map-vdma" is found, "map_vdma" is not. strcmp needs a
  // real string, so name must not be null.
  for (const FaultInfo &f : kFaults)
    if (std::strcmp(f.name, name) == 0) return f.fault;
  // A misspelt name gives the same result as asking for no fault, so a caller that wants to report
  // it must compare the result with none itself.
  return Fault::none;
}

}  // namespace board

#endif

// Inspection of the board model, for unit tests only: never used by the shell or the
// programs, which see the board through the driver interfaces alone.
#ifndef BOARD_MODEL_H
#define BOARD_MODEL_H

#include <cstdint>

#include "board_faults.h"
#include "board_registers.h"

namespace board {

// The model's own mapping of the whole memory device (offset = physical address), or
// null when the device was not created.
unsigned char *physical_memory();

// What the hardware holds at a physical address, through that mapping.
inline unsigned char *physical(uint32_t address) { return physical_memory() + address; }
uint32_t read_register(uint32_t physical_address);

// Camera frames written into frame stores (repeats while draining not counted), and
// frames the display has emitted.
uint64_t frames_captured();
uint64_t frames_displayed();

// The board's time since power-on. In lockstep it moves only when a display frame starts
// (a frame period each) and when the program or a driver waits (by the time waited, at
// once); in realtime it is the host's own monotonic time.
uint64_t model_time_ns();

Fault active_fault();

}  // namespace board

#endif

// What the driver stand-ins ask of the board model: which step the hardware fails, and
// the lockstep frame clock. Their state stays in the register pages.
#ifndef BOARD_SRC_MODEL_HOOKS_H
#define BOARD_SRC_MODEL_HOOKS_H

#include <cstdint>

#include "board_faults.h"

namespace board {

bool fault_active(Fault fault);

// Called before a channel's current frame store is read back: in lockstep, a channel
// that is behind its park target makes its frame start now. Direction as
// XAXIVDMA_WRITE / XAXIVDMA_READ.
void frame_store_poll(uint16_t direction);

}  // namespace board

#endif

// What the driver stand-ins ask of the board model: which step the hardware fails, the
// lockstep frame clock and the model's time. Their state stays in the register pages.
#ifndef BOARD_SRC_MODEL_HOOKS_H
#define BOARD_SRC_MODEL_HOOKS_H

#include <cstdint>

#include "board_faults.h"

namespace board {

bool fault_active(Fault fault);

// Called before a channel's current frame store is read back: in lockstep, a channel
// that is behind its park target makes its frame start now; in realtime, a read that
// cannot differ from the channel's last one waits for the next frame clock edge.
// Direction as XAXIVDMA_WRITE / XAXIVDMA_READ.
void frame_store_poll(uint16_t direction);

// A channel is parked: the first time, the program's bring-up and its own set-up are
// over, and with them every step a fault can name.
void parking_started();

// A wait of a driver or of the program (sleep, usleep). In lockstep it returns at once
// and the model's clock moves on by the time asked for; in realtime the caller sleeps.
void board_wait(uint64_t nanoseconds);

}  // namespace board

#endif

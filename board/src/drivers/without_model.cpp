// What the stand-ins ask of the hardware when no board model is linked: no step
// fails, no frame clock needs moving on, and a wait is a real one.
#include <time.h>

#include <cstdint>

#include "model_hooks.h"

namespace board {

bool fault_active(Fault) { return false; }

void frame_store_poll(uint16_t) {}

void parking_started() {}

void board_wait(uint64_t nanoseconds) {
  timespec left{static_cast<time_t>(nanoseconds / 1000000000ULL),
                static_cast<long>(nanoseconds % 1000000000ULL)};
  while (nanosleep(&left, &left) != 0) {
  }
}

}  // namespace board

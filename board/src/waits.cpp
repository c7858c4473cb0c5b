// Every sleep and usleep of the program passes here (the board library links with
// --wrap=sleep and --wrap=usleep): the bring-up's waits are for hardware to settle, and
// in lockstep the model's hardware has nothing to wait for, so only the model's clock
// moves on. In realtime they are real waits.
#include <unistd.h>

#include <cstdint>

#include "model_hooks.h"

extern "C" unsigned int __wrap_sleep(unsigned int seconds) {
  board::board_wait(uint64_t{seconds} * 1000000000ULL);
  return 0;
}

extern "C" int __wrap_usleep(useconds_t microseconds) {
  board::board_wait(uint64_t{microseconds} * 1000ULL);
  return 0;
}

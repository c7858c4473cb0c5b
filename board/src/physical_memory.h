// The simulated physical memory device: one sparse anonymous file covering the board's
// address map, kept open on MEMORY_DEVICE_FD so that the shell opens and maps it like
// the board's memory device.
#ifndef BOARD_SRC_PHYSICAL_MEMORY_H
#define BOARD_SRC_PHYSICAL_MEMORY_H

#include <cstdint>
#include <string>

#include "board_faults.h"

namespace board {

// Creates the device and the model's own mapping of it. Empty on success, otherwise
// what went wrong.
std::string create_memory_device();

// Makes sure nothing answers on the device's descriptor (the memory-device fault).
void remove_memory_device();

// The model's mapping (offset = physical address), or null without a device.
unsigned char *memory_base();

// The window that mmap refuses on the device, for a map-* fault.
void refuse_window(Fault fault);

inline volatile uint32_t *register_at(uint32_t physical_address) {
  return reinterpret_cast<volatile uint32_t *>(memory_base() + physical_address);
}
inline uint32_t load_register(uint32_t physical_address) {
  return __atomic_load_n(register_at(physical_address), __ATOMIC_ACQUIRE);
}
inline void store_register(uint32_t physical_address, uint32_t value) {
  __atomic_store_n(register_at(physical_address), value, __ATOMIC_RELEASE);
}

}  // namespace board

#endif

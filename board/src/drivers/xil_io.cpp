// Register access. The access is atomic so that the board model, which runs the
// hardware in another thread in realtime mode, never sees a torn word.
#include "xil_io.h"

extern "C" {

u32 Xil_In32(UINTPTR Addr) {
  return __atomic_load_n(reinterpret_cast<volatile u32 *>(Addr), __ATOMIC_ACQUIRE);
}

void Xil_Out32(UINTPTR Addr, u32 Value) {
  __atomic_store_n(reinterpret_cast<volatile u32 *>(Addr), Value, __ATOMIC_RELEASE);
}

}  // extern "C"

/*
 * Works out from the VDMA's registers what a channel moves, and advances its current store in the
 * park pointer. The registers are read afresh on each call, with no state kept here. behind only
 * looks, while frame_start commits the move and returns the new store's index.
 */
#include "vdma_channel.h"

#include <algorithm>

#include "physical_memory.h"
#include "xaxivdma.h"

namespace board {

uint32_t vdma_register(uint32_t offset) { return load_register(kVdmaBase + offset); }

Transfer transfer_of(const Channel &ch, uint32_t store) {
  Transfer t;
  // A store beyond the start-address registers gets address 0, so no unrelated register is read as
  // an address.
  t.address = store < vdma::kMaxStartAddresses ? vdma_register(ch.start_address + 4 * store) : 0;
  t.stride = vdma_register(ch.stride) & vdma::kStrideMask;
  t.lines = std::min<uint32_t>(vdma_register(ch.vsize), kPictureHeight);
  t.bytes = std::min<uint32_t>(vdma_register(ch.hsize), kPictureLineBytes);
  return t;
}

bool behind(const Channel &ch) {
  const uint32_t control = vdma_register(ch.control);
  if (!(control & XAXIVDMA_CR_RUNSTOP_MASK)) return false;
  // With this bit set, frame_start moves on without comparing target and current.
  if (control & XAXIVDMA_CR_TAIL_EN_MASK) return true;
  const uint32_t park = load_register(kVdmaBase + vdma::kParkPointer);
  return (park & ch.target_mask) >> ch.target_shift != (park & ch.current_mask) >> ch.current_shift;
}

int frame_start(const Channel &ch, bool only_when_behind) {
  const uint32_t control = vdma_register(ch.control);
  if (!(control & XAXIVDMA_CR_RUNSTOP_MASK)) return -1;
  volatile uint32_t *park = register_at(kVdmaBase + vdma::kParkPointer);
  uint32_t old = __atomic_load_n(park, __ATOMIC_ACQUIRE);
  for (;;) {
    const uint32_t current = (old & ch.current_mask) >> ch.current_shift;
    uint32_t next;
    if (control & XAXIVDMA_CR_TAIL_EN_MASK) {
      // At least 1, so the modulo never divides by zero; with 3 stores, current 2 wraps to 0.
      const uint32_t stores = std::max<uint32_t>(vdma_register(vdma::kFrameStores), 1);
      next = (current + 1) % stores;
    } else {
      next = (old & ch.target_mask) >> ch.target_shift;
      if (only_when_behind && next == current) return -1;
    }
    const uint32_t updated = (old & ~ch.current_mask) | ((next << ch.current_shift) & ch.current_mask);
    // A failed exchange reloads old, so next is worked out again from the newer value.
    if (__atomic_compare_exchange_n(park, &old, updated, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      return static_cast<int>(next);
  }
}

}  // namespace board

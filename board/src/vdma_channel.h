// The VDMA's two channels as the board model plays them from their registers: where a
// channel moves a frame, whether it would make a frame start, and the frame start
// itself, in which the channel's current store moves on.
#ifndef BOARD_SRC_VDMA_CHANNEL_H
#define BOARD_SRC_VDMA_CHANNEL_H

#include <cstdint>

#include "board_registers.h"

namespace board {

// One VDMA channel as its registers describe it.
struct Channel : vdma::ChannelLayout {
  const char *name;
};

constexpr Channel kWriteChannel = {vdma::kWriteLayout, "write"};
constexpr Channel kReadChannel = {vdma::kReadLayout, "read"};

// Where a channel moves a frame: `lines` lines of `bytes` at `stride` from `address`.
struct Transfer {
  uint32_t address, stride, lines, bytes;
  bool whole_picture() const { return lines == kPictureHeight && bytes == kPictureLineBytes; }
  // Lines that lie whole inside DDR.
  uint32_t lines_in_memory() const {
    uint32_t n = 0;
    while (n < lines && uint64_t{address} + uint64_t{n} * stride + bytes <= kDdrEnd) n++;
    return n;
  }
};

uint32_t vdma_register(uint32_t offset);

// What the channel moves for `store`, as its registers say now.
Transfer transfer_of(const Channel &ch, uint32_t store);

// Whether the channel would make a frame start now (as frame_start below).
bool behind(const Channel &ch);

// The channel's frame start, if it makes one: the store it now transfers, else -1.
// Only the current-store bits of the park pointer belong to the hardware; they are
// swapped in atomically so a target the program writes meanwhile is never lost.
int frame_start(const Channel &ch, bool only_when_behind);

}  // namespace board

#endif

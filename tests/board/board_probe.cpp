// Fixture program for the board's own tests: links the board library and nothing of the
// shell. Without arguments it only says that main ran, so every settings check that
// ends the process before main can be seen. With "windows" it opens the memory device
// and maps each window of the board's address map, as the shell would, and prints
// which mappings succeed. With "display STRIDE OFFSET" it fills frame store 0 and the
// video memory with known bytes, points the read channel at frame store 0 plus OFFSET
// with STRIDE, and lets the display show one frame. With "sleep S" or "usleep US" it
// waits as the bring-up does and prints how far the model's clock and the host's
// monotonic clock moved meanwhile, in nanoseconds. With "polls N" it polls the read
// channel's current store until N more frames were shown and prints how many polls
// that took.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <stdlib.h>

#include "board_model.h"
#include "board_registers.h"
#include "memory_device.h"
#include "xaxivdma.h"

namespace {

void *map_window(int fd, off_t address, size_t length) {
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, address);
  if (p == MAP_FAILED) exit(3);
  return p;
}

// The read channel running and parked on store 1, every store at frame store 0 plus
// `offset` with `stride`.
int start_display(int fd, int stride, int offset, XAxiVdma &vdma) {
  XAxiVdma_Config cfg = *XAxiVdma_LookupConfig(1);
  cfg.BaseAddress = reinterpret_cast<UINTPTR>(map_window(fd, board::kVdmaBase, board::kRegisterPageSize));
  if (XAxiVdma_CfgInitialize(&vdma, &cfg, cfg.BaseAddress) != XST_SUCCESS) return 4;
  XAxiVdma_DmaSetup setup = {};
  setup.VertSizeInput = 1024;
  setup.HoriSizeInput = 2560;
  setup.Stride = stride;
  for (int i = 0; i < 8; i++)
    setup.FrameStoreStartAddr[i] = board::kFrameStoreBase + static_cast<UINTPTR>(offset);
  if (XAxiVdma_DmaConfig(&vdma, XAXIVDMA_READ, &setup) != XST_SUCCESS ||
      XAxiVdma_DmaSetBufferAddr(&vdma, XAXIVDMA_READ, setup.FrameStoreStartAddr) != XST_SUCCESS ||
      XAxiVdma_DmaStart(&vdma, XAXIVDMA_READ) != XST_SUCCESS ||
      XAxiVdma_StartParking(&vdma, 1, XAXIVDMA_READ) != XST_SUCCESS)
    return 5;
  return 0;
}

int show_one_frame(int fd, int stride, int offset) {
  auto *store = static_cast<unsigned char *>(map_window(fd, board::kFrameStoreBase, board::kFrameStoreSize));
  auto *vmem = static_cast<unsigned char *>(map_window(fd, board::kVideoMemoryBase, board::kVideoMemorySize));
  for (uint32_t i = 0; i < board::kFrameStoreSize; i++)
    store[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  for (uint32_t i = 0; i < board::kVideoMemorySize; i++)
    vmem[i] = static_cast<unsigned char>(i * 3 + i / 2048);

  XAxiVdma vdma = {};
  const int status = start_display(fd, stride, offset, vdma);
  if (status != 0) return status;
  return XAxiVdma_CurrFrameStore(&vdma, XAXIVDMA_READ) == 1 ? 0 : 6;
}

uint64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ULL + uint64_t(t.tv_nsec);
}

// Polls the read channel's current store, as the frame loop does, until the display has
// shown `frames` more frames; prints how many polls that took.
int count_polls(int fd, unsigned frames) {
  XAxiVdma vdma = {};
  const int status = start_display(fd, board::kPictureLineBytes, 0, vdma);
  if (status != 0) return status;
  const uint64_t until = board::frames_displayed() + frames, give_up = monotonic_ns() + 10000000000ULL;
  unsigned long long polls = 0;
  while (board::frames_displayed() < until) {
    if (monotonic_ns() > give_up) return 7;
    XAxiVdma_CurrFrameStore(&vdma, XAXIVDMA_READ);
    polls++;
  }
  printf("polls %llu\n", polls);
  return 0;
}

int wait_as_the_bring_up_does(const char *call, unsigned amount) {
  const uint64_t model = board::model_time_ns(), real = monotonic_ns();
  if (strcmp(call, "sleep") == 0)
    sleep(amount);
  else if (strcmp(call, "usleep") == 0)
    usleep(amount);
  else
    return 64;
  printf("model %llu real %llu\n", static_cast<unsigned long long>(board::model_time_ns() - model),
         static_cast<unsigned long long>(monotonic_ns() - real));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    puts("main ran");
    return 0;
  }
  if (strcmp(argv[1], "wait") == 0 && argc == 4)
    return wait_as_the_bring_up_does(argv[2], static_cast<unsigned>(strtoul(argv[3], nullptr, 10)));
  const int fd = open(MEMORY_DEVICE_PATH, O_RDWR | O_SYNC);
  if (fd < 0) {
    puts("open failed");
    return 1;
  }
  if (strcmp(argv[1], "display") == 0 && argc == 4) return show_one_frame(fd, atoi(argv[2]), atoi(argv[3]));
  if (strcmp(argv[1], "polls") == 0 && argc == 3)
    return count_polls(fd, static_cast<unsigned>(strtoul(argv[2], nullptr, 10)));
  if (strcmp(argv[1], "windows") != 0) return 64;
  struct Window {
    const char *name;
    off_t address;
    size_t length;
  };
  const Window windows[] = {
      {"vmem", board::kVideoMemoryBase, board::kVideoMemorySize},
      {"iic", board::kIicBase, board::kRegisterPageSize},
      {"vtc", board::kVtcBase, board::kRegisterPageSize},
      {"framestore0", board::kFrameStoreBase, board::kFrameStoreSize},
      {"framestore3", board::kFrameStoreBase + 3 * board::kFrameStoreSize, board::kFrameStoreSize},
      {"framestore7", board::kFrameStoreBase + 7 * board::kFrameStoreSize, board::kFrameStoreSize},
      {"vdma", board::kVdmaBase, board::kRegisterPageSize},
      {"spi", board::kSpiBase, board::kRegisterPageSize},
      {"receiver", board::kReceiverBase, board::kRegisterPageSize},
  };
  for (const Window &w : windows) {
    void *p = mmap(nullptr, w.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, w.address);
    printf("%s %s\n", w.name, p == MAP_FAILED ? "refused" : "mapped");
  }
  // Another file mapped at a refused window's offset is never refused.
  const off_t offset = board::kFrameStoreBase + 3 * board::kFrameStoreSize;
  const int other = memfd_create("other", 0);
  if (other < 0 || ftruncate(other, offset + 4096) != 0) return 1;
  void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, other, offset);
  printf("other-file %s\n", p == MAP_FAILED ? "refused" : "mapped");
  return 0;
}

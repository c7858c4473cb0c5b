// Fixture program for the board's own tests: links the board library and nothing of the
// shell. Without arguments it only says that main ran, so every settings check that
// ends the process before main can be seen; with "windows" it opens the memory device
// and maps each window of the board's address map, as the shell would, and prints
// which mappings succeed.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "board_registers.h"
#include "memory_device.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    puts("main ran");
    return 0;
  }
  if (strcmp(argv[1], "windows") != 0) return 64;
  const int fd = open(MEMORY_DEVICE_PATH, O_RDWR | O_SYNC);
  if (fd < 0) {
    puts("open failed");
    return 1;
  }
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

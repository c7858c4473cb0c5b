#include "physical_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board_registers.h"
#include "memory_device.h"

namespace board {
namespace {

unsigned char *g_base = nullptr;
dev_t g_device = 0;
ino_t g_inode = 0;
bool g_refusing = false;
off_t g_refused_offset = 0;

std::string failure(const char *what) { return std::string(what) + ": " + strerror(errno); }

}  // namespace

std::string create_memory_device() {
  const int fd = memfd_create("board-physical-memory", MFD_CLOEXEC);
  if (fd < 0) return failure("memfd_create");
  // Sparse: only the pages the program and the model touch take memory.
  if (ftruncate(fd, static_cast<off_t>(kMemoryDeviceSize)) != 0) return failure("ftruncate");
  if (fd != MEMORY_DEVICE_FD) {
    if (dup2(fd, MEMORY_DEVICE_FD) < 0) return failure("dup2");
    close(fd);
  }
  // A program's children must not inherit the device.
  fcntl(MEMORY_DEVICE_FD, F_SETFD, FD_CLOEXEC);
  struct stat st;
  if (fstat(MEMORY_DEVICE_FD, &st) != 0) return failure("fstat");
  g_device = st.st_dev;
  g_inode = st.st_ino;
  void *base = mmap(nullptr, kMemoryDeviceSize, PROT_READ | PROT_WRITE, MAP_SHARED, MEMORY_DEVICE_FD, 0);
  if (base == MAP_FAILED) return failure("mmap");
  g_base = static_cast<unsigned char *>(base);
  return "";
}

void remove_memory_device() { close(MEMORY_DEVICE_FD); }

unsigned char *memory_base() { return g_base; }

void refuse_window(Fault fault) {
  switch (fault) {
    case Fault::map_vmem:
      g_refused_offset = kVideoMemoryBase;
      break;
    case Fault::map_iic:
      g_refused_offset = kIicBase;
      break;
    case Fault::map_vtc:
      g_refused_offset = kVtcBase;
      break;
    case Fault::map_framestore:
      g_refused_offset = kFrameStoreBase + 3 * kFrameStoreSize;
      break;
    case Fault::map_vdma:
      g_refused_offset = kVdmaBase;
      break;
    case Fault::map_spi:
      g_refused_offset = kSpiBase;
      break;
    case Fault::map_receiver:
      g_refused_offset = kReceiverBase;
      break;
    default:
      return;
  }
  g_refusing = true;
}

}  // namespace board

extern "C" void *__real_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);

// Every mmap of the program passes here (the board library links with --wrap=mmap), so
// a map-* fault can refuse one window of the device and nothing else.
extern "C" void *__wrap_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (board::g_refusing && offset == board::g_refused_offset && fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == board::g_device && st.st_ino == board::g_inode) {
      errno = EACCES;
      return MAP_FAILED;
    }
  }
  return __real_mmap(addr, length, prot, flags, fd, offset);
}

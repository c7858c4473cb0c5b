// Fuzz target of the picture-header reader: any bytes, as a file, give a size or none,
// and a refusal or none; anything else (a crash, a read past the bytes the file has, a
// hang) is a fault. The file is one in memory, rewritten for each input.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int fd = memfd_create("picture", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
  board::picture_refusal(board::picture_header_size(path));
  return 0;
}

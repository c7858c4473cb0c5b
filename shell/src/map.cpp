// Windows of physical memory through the memory device.
#include "map.h"

#include <stdio.h>
#include <sys/mman.h>

// Opens windows onto physical memory: map for a register block inside one page, maps for larger
// page-aligned blocks. Both report failure as 1 and leave dev_base unset then.
mem_map_t vmem_map;
unsigned char *video_mem;

unsigned int map(int memfd, off_t dev_base, mem_map_t *m) {
  // mmap needs a page-aligned offset, so 0x12345678 maps page 0x12345000 and the remaining 0x678
  // is added to dev_base below.
  m->base = mmap(0, MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, dev_base & ~MAP_MASK);
  if (m->base == MAP_FAILED) {
    puts("Can't map the memory to user space.");
    return 1;
  }
  printf("Memory mapped at address %p.\n", m->base);
  m->dev_base = (unsigned char *)m->base + (dev_base & MAP_MASK);
  return 0;
}

unsigned int maps(int memfd, off_t base, mem_map_t *m, unsigned long map_size) {
  if (base & MAP_MASK) {
    puts("Start of memory block must be aligned to 4096 bytes\r");
    return 1;
  }
  m->base = mmap(0, map_size, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, base);
  if (m->base == MAP_FAILED) {
    puts("Can't map the memory to user space.");
    return 1;
  }
  printf("Memory mapped at address %p.\n", m->base);
  m->dev_base = m->base;
  return 0;
}

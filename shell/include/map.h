// Windows of physical memory, mapped from the memory device.
#ifndef MAP_H
#define MAP_H

#include <sys/types.h>

#define MAP_SIZE 4096UL
#define MAP_MASK (MAP_SIZE - 1)

// Video memory: 720 rows of 2048 bytes, an 8-bit picture in the first 1280 of each.
#define VMEM_BASE 0x2FC7C000
#define VMEM_ROWS 720
#define VMEM_STRIDE 2048
#define VMEM_COLS 1280
#define VMEM_SIZE (VMEM_STRIDE * VMEM_ROWS)

typedef struct {
  void *base;      // start of the mapping (page aligned), or the failure value
  void *dev_base;  // user-space address of the requested physical address
} mem_map_t;

// Maps the one page that holds physical address dev_base. 0 on success, 1 on failure.
unsigned int map(int memfd, off_t dev_base, mem_map_t *m);
// Maps map_size bytes from the page-aligned physical address base. 0 or 1.
unsigned int maps(int memfd, off_t base, mem_map_t *m, unsigned long map_size);

extern mem_map_t vmem_map;
extern unsigned char *video_mem;

#endif

// Path of the physical memory device. On the board it is "/dev/mem"; on the host it
// names the simulated device that the board model creates before main runs.
#ifndef MEMORY_DEVICE_H
#define MEMORY_DEVICE_H

#ifdef BOARD_TARGET
#define MEMORY_DEVICE_PATH "/dev/mem"
#else
// The board model keeps its simulated device open on this descriptor number.
#define MEMORY_DEVICE_FD 987
#define MEMORY_DEVICE_PATH "/proc/self/fd/987"
#endif

#endif

// Basic types of the board's standalone drivers, written for this project.
#ifndef XIL_TYPES_H
#define XIL_TYPES_H

#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
// An address as wide as a pointer: 32 bits on the board, 64 on the host.
typedef uintptr_t UINTPTR;

#define XST_SUCCESS 0
#define XST_FAILURE 1
#define XST_DEVICE_NOT_FOUND 2
#define XST_INVALID_PARAM 15

#endif

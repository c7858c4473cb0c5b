// Hardware-function runtime: shared memory, joins and the cycle counter.
// The same calls exist on the board; the host build implements them in software.
#ifndef SDS_LIB_H
#define SDS_LIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Physically contiguous memory that transfers may reach; null on failure.
void *sds_alloc(size_t size);
void *sds_alloc_cacheable(size_t size);
void *sds_alloc_non_cacheable(size_t size);
void sds_free(void *memptr);

// Declares that `virtual_addr`, mapped through the memory device, holds `size`
// bytes at `physical_addr`, so transfers can use it in place. Returns virtual_addr.
void *sds_mmap(void *physical_addr, size_t size, void *virtual_addr);

// Takes the oldest registration under `id` and blocks until it has completed.
void sds_wait(int id);

// Processor clock cycles (666,666,687 Hz) from an arbitrary origin.
unsigned long long sds_clock_counter(void);

#ifdef __cplusplus
}
#endif

#endif

// Host-only controls of the software runtime, for the board model and tests.
#ifndef HOST_RUNTIME_H
#define HOST_RUNTIME_H

#include <cstddef>

namespace accel {

// From now on every sds_alloc* returns null, as a board whose contiguous memory is
// exhausted would.
void refuse_allocations(bool refuse);

// Blocks until every queued body has run.
void wait_idle();

// Whether [buffer, buffer + bytes) lies whole inside one region from sds_alloc* or sds_mmap.
bool is_shared(const void *buffer, std::size_t bytes);

}  // namespace accel

#endif

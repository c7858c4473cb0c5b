// Host-only controls of the software runtime, for the board model and tests.
#ifndef HOST_RUNTIME_H
#define HOST_RUNTIME_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hw_stub.h"

namespace accel {

// From now on every sds_alloc* returns null, as a board whose contiguous memory is
// exhausted would.
void refuse_allocations(bool refuse);
// How many sds_alloc* calls were refused so.
uint64_t refused_allocations();

// Blocks until every queued body has run.
void wait_idle();

// Whether [buffer, buffer + bytes) lies whole inside one region from sds_alloc* or sds_mmap.
bool is_shared(const void *buffer, std::size_t bytes);

// A stub's call as the runtime saw it: the id it registered and the transfers it
// started, in its order.
struct recorded_call {
  int id;
  std::vector<transfer> transfers;
};

// While on, every call a stub makes is also recorded, so tests can hold each call
// site to its id, byte counts and directions whatever body it runs.
void record_calls(bool on);

// The calls recorded since the last take, in call order; forgets them.
std::vector<recorded_call> take_recorded_calls();

}  // namespace accel

#endif

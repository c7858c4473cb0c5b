// What a generated stub `_p0_<f>_<n>` does, so each stub is one line:
//
//   void _p0_pad_0(unsigned short* in, unsigned short* out) {
//     accel::call(1, {accel::send(in, 4194304)}, pad, in, out);
//   }
//
// The arrays a call moves through memory are listed with their byte counts; arrays
// streamed between two hardware functions and scalars passed in the accelerator's
// registers are not listed. Every listed array must lie whole inside memory from
// sds_alloc* or sds_mmap, or the process ends with the runtime's DMASIMPLE error.
#ifndef HW_STUB_H
#define HW_STUB_H

#include <cstddef>
#include <functional>
#include <initializer_list>

namespace accel {

enum class transfer_dir { send, receive };

struct transfer {
  const void *buffer;
  std::size_t bytes;
  transfer_dir dir;
};

inline transfer send(const void *buffer, std::size_t bytes) { return {buffer, bytes, transfer_dir::send}; }
inline transfer receive(const void *buffer, std::size_t bytes) {
  return {buffer, bytes, transfer_dir::receive};
}

// Checks the transfers, queues `body` on the accelerator behind every earlier call
// and registers the call under `id` for sds_wait. Returns without waiting for it.
void start(int id, std::initializer_list<transfer> transfers, std::function<void()> body);

// Arguments are captured by value: the stub returns before the body runs.
template <class F, class... A>
void call(int id, std::initializer_list<transfer> transfers, F fn, A... args) {
  start(id, transfers, [=] { fn(args...); });
}

}  // namespace accel

#endif

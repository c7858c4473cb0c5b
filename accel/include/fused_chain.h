// One host schedule for a whole chain of hardware calls, in place of their bodies run
// one by one, while every stub keeps its id, its transfers and its sds_wait behaviour:
//
//   using MotionCalls = accel::chain_calls<decltype(pad), ..., decltype(ext)>;
//   bool motion_fused(const MotionCalls &calls);  // false: not linked as it expects
//   accel::fused_chain<MotionCalls> motion(motion_fused);
//   void _p0_pad_0(unsigned short *in, unsigned short *out) {
//     motion.call<0>(1, {accel::send(in, 4194304)}, pad_fast, in, out);
//   }
//
// A call site checks its transfers and registers under its id at once, as accel::call
// does, and its body is held back. Once the last site has been called, every site in
// order, one body is queued: the fused schedule over all the sites' arguments, or, when
// it declines, the held bodies one by one. Every registration of the run completes when
// that body is done. Anything else first -- another call, an sds_wait that joins a held
// call, a site out of order -- queues the held bodies one by one, as plain stubs would.
#ifndef FUSED_CHAIN_H
#define FUSED_CHAIN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <tuple>

#include "hw_stub.h"

namespace accel {

// Checks the transfers and registers under `id`. Holds `alone` back and returns true
// when this is site 0 or the next site of `chain`'s held calls; otherwise first queues
// any held calls, then queues `alone` as a plain call and returns false.
bool hold(const void *chain, std::size_t site, int id, std::initializer_list<transfer> transfers,
          std::function<void()> alone);

// Queues `chain`'s held calls as one body that runs `fused`, and the held bodies in
// order if it returns false.
void release(const void *chain, std::function<bool()> fused);

// Whether [a, a + a_bytes) and [b, b + b_bytes) share no byte: a schedule that skips
// the stage buffers gives the bodies' bytes only when what it writes lies apart.
inline bool apart(const void *a, std::size_t a_bytes, const void *b, std::size_t b_bytes) {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x + a_bytes <= y || y + b_bytes <= x;
}

namespace detail {
template <class Fn>
struct args_of;
template <class R, class... A>
struct args_of<R(A...)> {
  using type = std::tuple<A...>;
};
template <class R, class... A>
struct args_of<R (*)(A...)> : args_of<R(A...)> {};
}  // namespace detail

// The arguments of each call site of a chain, from the functions called, in call order.
template <class... Fn>
using chain_calls = std::tuple<typename detail::args_of<Fn>::type...>;

template <class Calls>
class fused_chain {
 public:
  // `fused` does the work of every site from their arguments, or returns false before
  // writing anything when they are not linked as it expects.
  using Schedule = bool (*)(const Calls &);

  explicit fused_chain(Schedule fused) : fused_(fused) {}

  // Call site `Site` (0 = first in call order): as accel::call(id, transfers, fn, args...).
  template <std::size_t Site, class F, class... A>
  void call(int id, std::initializer_list<transfer> transfers, F fn, A... args) {
    if (!hold(this, Site, id, transfers, [=] { fn(args...); })) return;
    std::get<Site>(calls_) = std::tuple_element_t<Site, Calls>(args...);
    if (Site + 1 == std::tuple_size<Calls>::value)
      release(this, [fused = fused_, calls = calls_] { return fused(calls); });
  }

 private:
  Schedule fused_;
  Calls calls_{};
};

}  // namespace accel

#endif

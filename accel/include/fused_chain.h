// One host schedule for a whole chain of hardware calls, in place of their bodies run
// one by one, while every stub keeps its id, its transfers and its sds_wait behaviour:
//
//   using motion_sites = accel::chain_sites<_p0_pad_0, ..., _p0_ext_0>;  // chain_sites.h
//   bool motion_fused(const motion_sites::calls &calls);  // false: not linked as it expects
//   accel::fused_sites<motion_sites> motion(motion_fused);
//   void _p0_pad_0(unsigned short *in, unsigned short *out) {
//     motion.call<_p0_pad_0>(1, {accel::send(in, 4194304)}, pad_fast, in, out);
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

#include "chain_sites.h"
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

// Runs part(1) on the runtime's second worker thread and part(0) on the calling one,
// and returns when both are done: a schedule's work over both of the processor's cores.
// The parts are two on any number of cores, so what they compute never depends on it;
// each must write apart from the other. The caller sleeps while it waits.
void in_two_parts(const std::function<void(int part)> &part);

// Whether the schedules split their work so: on the board's processor, where they are
// bound by arithmetic. On x86-64 one thread already moves a schedule's bytes at about the
// memory's copy rate, and a second would add only its handoff.
#if defined(__x86_64__)
constexpr bool kSplitSchedules = false;
#else
constexpr bool kSplitSchedules = true;
#endif

// Whether [a, a + a_bytes) and [b, b + b_bytes) share no byte: a schedule that skips
// the stage buffers gives the bodies' bytes only when what it writes lies apart.
inline bool apart(const void *a, std::size_t a_bytes, const void *b, std::size_t b_bytes) {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x + a_bytes <= y || y + b_bytes <= x;
}

// A buffer from outside a chain (a frame store, the model, a mask, a list, a count).
struct span {
  const void *start;
  std::size_t bytes;
};

// The placement a schedule needs when it writes the outside buffers `written` straight
// from the ones it reads, `read`, and leaves the stage buffers `stages` as they are or
// forms them itself: each written buffer apart from every other outside buffer, and
// every outside buffer apart from every stage buffer. The stage buffers are the
// program's own globals, apart from one another.
inline bool outside_apart(std::initializer_list<span> written, std::initializer_list<span> read,
                          std::initializer_list<span> stages) {
  for (const span &w : written) {
    for (const span &o : written)
      if (&o != &w && !apart(w.start, w.bytes, o.start, o.bytes)) return false;
    for (const span &o : read)
      if (!apart(w.start, w.bytes, o.start, o.bytes)) return false;
  }
  for (const std::initializer_list<span> *outside : {&written, &read})
    for (const span &o : *outside)
      for (const span &s : stages)
        if (!apart(o.start, o.bytes, s.start, s.bytes)) return false;
  return true;
}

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

// A fused chain whose sites are known by their stubs: each stub names itself, and its
// place in the call order comes from `Sites` (accel::chain_sites).
template <class Sites>
class fused_sites : public fused_chain<typename Sites::calls> {
 public:
  using fused_chain<typename Sites::calls>::fused_chain;

  template <auto Stub, class F, class... A>
  void call(int id, std::initializer_list<transfer> transfers, F fn, A... args) {
    static_assert(Sites::template site<Stub> < Sites::count,
                  "not a site of this chain, or a stub of two sites");
    fused_chain<typename Sites::calls>::template call<Sites::template site<Stub>>(id, transfers, fn, args...);
  }
};

}  // namespace accel

#endif

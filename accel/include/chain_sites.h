// A chain of hardware calls by its call sites, in call order: the one place that order
// is written. A program's chain unit names its stubs once,
//
//   using motion_sites = accel::chain_sites<_p0_pad_0, _p0_pad_1, ..., _p0_ext_0>;
//
// and states in one function how it links them (`motion_sites::calls`, one tuple of
// arguments per site); img_process calls every site with those arguments, and the
// host's fused schedule compares what the sites were called with against the same
// function.
#ifndef CHAIN_SITES_H
#define CHAIN_SITES_H

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace accel {

namespace detail {
template <class Fn>
struct args_of;
template <class R, class... A>
struct args_of<R(A...)> {
  using type = std::tuple<A...>;
};
template <class R, class... A>
struct args_of<R (*)(A...)> : args_of<R(A...)> {};

template <auto A, auto B>
constexpr bool same_stub() {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>)
    return A == B;
  else
    return false;
}

template <auto Stub, auto... Stubs>
constexpr std::size_t site_of() {
  constexpr bool match[] = {same_stub<Stub, Stubs>()...};
  for (std::size_t i = 0; i < sizeof...(Stubs); i++)
    if (match[i]) return i;
  return sizeof...(Stubs);
}

// How many sites `Stub` names: a stub that names two cannot tell the fused chain which
// one called it.
template <auto Stub, auto... Stubs>
constexpr std::size_t sites_named() {
  return (std::size_t{0} + ... + (same_stub<Stub, Stubs>() ? 1 : 0));
}
}  // namespace detail

// The arguments of each call site of a chain, from the functions called, in call order.
template <class... Fn>
using chain_calls = std::tuple<typename detail::args_of<Fn>::type...>;

template <auto... Stubs>
struct chain_sites {
  using calls = std::tuple<typename detail::args_of<decltype(Stubs)>::type...>;
  static constexpr std::size_t count = sizeof...(Stubs);

  // The place of `Stub` in the call order; `count` when it names no site or two.
  template <auto Stub>
  static constexpr std::size_t site = detail::sites_named<Stub, Stubs...>() == 1
                                          ? detail::site_of<Stub, Stubs...>()
                                          : sizeof...(Stubs);

  // Calls every site in order with its arguments.
  static void call_all(const calls &c) { call_all(c, std::index_sequence_for<decltype(Stubs)...>{}); }

  // Calls site `n` alone with its arguments of `c`.
  static void call_one(std::size_t n, const calls &c) {
    call_one(n, c, std::index_sequence_for<decltype(Stubs)...>{});
  }

 private:
  template <std::size_t... I>
  static void call_all(const calls &c, std::index_sequence<I...>) {
    (std::apply(Stubs, std::get<I>(c)), ...);
  }
  template <std::size_t... I>
  static void call_one(std::size_t n, const calls &c, std::index_sequence<I...>) {
    ((n == I ? std::apply(Stubs, std::get<I>(c)) : void()), ...);
  }
};

}  // namespace accel

#endif

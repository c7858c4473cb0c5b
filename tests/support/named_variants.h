// Parameterised suites over the variants of one kernel (its body and its twins), each
// test named after its variant ("body", "fast", "sse2", ...) rather than an address.
#ifndef TESTS_SUPPORT_NAMED_VARIANTS_H
#define TESTS_SUPPORT_NAMED_VARIANTS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

template <class Fn>
struct Variant {
  const char *name;
  Fn fn;
};

template <class Fn, std::size_t N>
auto variant_values(const Variant<Fn> (&variants)[N]) {
  std::vector<Fn> fns;
  for (const Variant<Fn> &v : variants) fns.push_back(v.fn);
  return ::testing::ValuesIn(fns);
}

// The name generator of such a suite; every variant of `variants` must be distinct.
template <class Fn, std::size_t N>
auto variant_names(const Variant<Fn> (&variants)[N]) {
  return [&variants](const ::testing::TestParamInfo<Fn> &info) {
    for (const Variant<Fn> &v : variants)
      if (v.fn == info.param) return std::string(v.name);
    return "variant" + std::to_string(info.index);
  };
}

}  // namespace testsupport

#endif

// The first element of an array that differs in its bytes from the expected one.
#ifndef TESTS_SUPPORT_ELEMENT_DIFFERENCE_H
#define TESTS_SUPPORT_ELEMENT_DIFFERENCE_H

#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// "" when the first want.size() elements of `got` hold the bytes of `want`. Bytes, not
// values: a float model must match to the bit, signed zeros and all.
template <class T>
std::string element_difference(const T *got, const std::vector<T> &want) {
  for (size_t i = 0; i < want.size(); i++)
    if (memcmp(&got[i], &want[i], sizeof(T)) != 0)
      return "element " + std::to_string(i) + " is " + std::to_string(got[i]) + ", expected " +
             std::to_string(want[i]);
  return "";
}

template <class T>
std::string element_difference(const std::vector<T> &got, const std::vector<T> &want) {
  if (got.size() != want.size())
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  return element_difference(got.data(), want);
}

}  // namespace testsupport

#endif

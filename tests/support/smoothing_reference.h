// The programs' 3x3 smoothing worked out from its definition, for tests of the kernels
// that call the vision library for it: Gaussian weights of sigma 0.7956, and outside
// the picture the picture mirrored about its edge pixel, which is not repeated.
#ifndef TESTS_SUPPORT_SMOOTHING_REFERENCE_H
#define TESTS_SUPPORT_SMOOTHING_REFERENCE_H

#include <cmath>
#include <functional>

namespace testsupport {

// The one-dimensional weights in 1/256: the library's 8-bit smoothing is bit-exact
// fixed point, the weights rounded to 8 fraction bits with their sum kept at 256
// (0.2379, 0.5242, 0.2379 become 61, 134, 61).
struct SmoothingWeights {
  int outer, centre;
};

inline SmoothingWeights smoothing_weights(double sigma = 0.7956) {
  const double side = std::exp(-1.0 / (2.0 * sigma * sigma));
  const int outer = static_cast<int>(std::lround(256.0 * side / (1.0 + 2.0 * side)));
  return {outer, 256 - 2 * outer};
}

// Index `i` of a line of `n` pixels after mirroring about the edge pixel.
inline int mirrored(int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; }

// The smoothed pixel (r, c) of a rows x cols picture: the products of the weights
// summed exactly, rounded half up once, from 16 fraction bits.
inline int smoothed_pixel(const std::function<int(int, int)> &pixel, int rows, int cols, int r, int c) {
  const SmoothingWeights w = smoothing_weights();
  const int k[3] = {w.outer, w.centre, w.outer};
  long sum = 0;
  for (int dr = -1; dr <= 1; dr++)
    for (int dc = -1; dc <= 1; dc++)
      sum += static_cast<long>(k[dr + 1]) * k[dc + 1] * pixel(mirrored(r + dr, rows), mirrored(c + dc, cols));
  return static_cast<int>((sum + 32768) >> 16);
}

}  // namespace testsupport

#endif

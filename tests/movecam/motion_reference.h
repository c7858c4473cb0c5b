// Pictures for the motion kernels' tests, and a plain whole-image formulation of every
// kernel, written from what each output pixel means rather than how the stream
// produces it.
#ifndef TESTS_MOVECAM_MOTION_REFERENCE_H
#define TESTS_MOVECAM_MOTION_REFERENCE_H

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frame_size.h"

namespace motiontest {

constexpr int kRows = NUMROWS;
constexpr int kCols = NUMCOLS;
constexpr int kStoreCols = NUMPADCOLS;

using Picture = std::vector<uint16_t>;  // kRows x kCols
using Mask = std::vector<uint8_t>;      // kRows x kCols
using Store = std::vector<uint16_t>;    // kRows x kStoreCols

inline int at(int r, int c) { return r * kCols + c; }
inline uint8_t luma(const Picture &p, int r, int c) { return p[at(r, c)] & 0xFF; }

inline Picture picture_of(uint16_t value) { return Picture(kRows * kCols, value); }
inline Mask mask_of(uint8_t value) { return Mask(kRows * kCols, value); }

// Luma `left` in columns < k, `right` from k on; chroma 0x80.
inline Picture vertical_step(int k, uint8_t left, uint8_t right) {
  Picture p(kRows * kCols);
  for (int r = 0; r < kRows; r++)
    for (int c = 0; c < kCols; c++) p[at(r, c)] = 0x8000 | (c < k ? left : right);
  return p;
}

// Kinds of random pictures: full-range noise; gentle ramps with a little noise, so
// that gradient sums land on both sides of the edge threshold; flat blocks with
// steps of every height.
enum class PictureKind { noise, ramps, blocks };

inline Picture random_picture(unsigned seed, PictureKind kind) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Picture p(kRows * kCols);
  if (kind == PictureKind::noise) {
    for (auto &v : p) v = static_cast<uint16_t>(rng());
  } else if (kind == PictureKind::ramps) {
    const int sx = std::uniform_int_distribution<int>(0, 200)(rng);
    const int sy = std::uniform_int_distribution<int>(0, 200)(rng);
    const int noise = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int r = 0; r < kRows; r++)
      for (int c = 0; c < kCols; c++) {
        const int y = ((c * sx + r * sy) / 64 + byte(rng) % (noise + 1)) % 256;
        p[at(r, c)] = static_cast<uint16_t>((byte(rng) << 8) | y);
      }
  } else {
    for (auto &v : p) v = static_cast<uint16_t>(byte(rng) << 8 | 128);
    for (int n = 0; n < 300; n++) {
      const int r0 = byte(rng) * 4, c0 = byte(rng) * 5;
      const int h = 1 + byte(rng) / 2, w = 1 + byte(rng) / 2;
      const int y = 128 + std::uniform_int_distribution<int>(-40, 40)(rng);
      for (int r = r0; r < std::min(kRows, r0 + h); r++)
        for (int c = c0; c < std::min(kCols, c0 + w); c++) p[at(r, c)] = (p[at(r, c)] & 0xFF00) | y;
    }
  }
  return p;
}

// A 120x120 textured square on a still blocky background, its left side at `left`:
// two of them 20 apart make a frame pair in which only the square's new edges move.
inline Picture moving_square(int left) {
  Picture p = random_picture(17, PictureKind::blocks);
  const Picture texture = random_picture(18, PictureKind::noise);
  for (int r = 300; r < 420; r++)
    for (int c = left; c < left + 120; c++) p[at(r, c)] = texture[at(r, c - left)];
  return p;
}

// Kinds of random masks: 0/255 with a density that changes from one 8x8 tile to the
// next, so that the majority filter sees every count of set cells; any bytes; and
// bytes below 64, whose ring sums of 16 cells land on both sides of 509.
enum class MaskKind { clumps, any_bytes, small_bytes };

inline Mask random_mask(unsigned seed, MaskKind kind = MaskKind::clumps) {
  std::mt19937 rng(seed);
  Mask m(kRows * kCols);
  if (kind != MaskKind::clumps) {
    for (auto &v : m) v = static_cast<uint8_t>(kind == MaskKind::any_bytes ? rng() : rng() % 64);
    return m;
  }
  std::uniform_int_distribution<int> pct(0, 99);
  std::vector<int> tile_percent((kRows / 8) * (kCols / 8));
  for (auto &t : tile_percent) t = pct(rng) + 1;
  for (int r = 0; r < kRows; r++)
    for (int c = 0; c < kCols; c++)
      m[at(r, c)] = pct(rng) < tile_percent[(r / 8) * (kCols / 8) + c / 8] ? 255 : 0;
  return m;
}

inline Store frame_store_of(const Picture &p, uint16_t rest_of_row) {
  Store s(kRows * kStoreCols, rest_of_row);
  for (int r = 0; r < kRows; r++)
    for (int c = 0; c < kCols; c++) s[r * kStoreCols + c] = p[at(r, c)];
  return s;
}

// Edge image: 0 on the one-pixel frame, else 255 when |gx| + |gy| > 100 over the
// 3x3 luma neighbourhood centred on the pixel.
inline Mask sobel_reference(const Picture &p) {
  Mask e(kRows * kCols, 0);
  for (int r = 1; r < kRows - 1; r++)
    for (int c = 1; c < kCols - 1; c++) {
      auto L = [&](int dr, int dc) { return static_cast<int>(luma(p, r + dr, c + dc)); };
      const int gx = -L(-1, -1) + L(-1, 1) - 2 * L(0, -1) + 2 * L(0, 1) - L(1, -1) + L(1, 1);
      const int gy = L(-1, -1) + 2 * L(-1, 0) + L(-1, 1) - L(1, -1) - 2 * L(1, 0) - L(1, 1);
      e[at(r, c)] = std::abs(gx) + std::abs(gy) > 100 ? 255 : 0;
    }
  return e;
}

inline Mask diff_reference(const Mask &current, const Mask &previous) {
  Mask m(kRows * kCols);
  for (size_t i = 0; i < m.size(); i++) m[i] = current[i] != previous[i] && current[i] > 253 ? 255 : 0;
  return m;
}

struct MedianResult {
  Mask mask;
  unsigned count = 0;
};

// Inside the two-pixel frame: the window sum / 32 when the centre is set and the 16
// ring cells sum above 509, compared with the threshold; threshold 0 keeps the mask.
inline MedianResult median_reference(uint8_t threshold, const Mask &in) {
  MedianResult out{Mask(kRows * kCols, 0), 0};
  for (int r = 2; r < kRows - 2; r++)
    for (int c = 2; c < kCols - 2; c++) {
      int sum = 0, ring = 0;
      for (int dr = -2; dr <= 2; dr++)
        for (int dc = -2; dc <= 2; dc++) {
          const int v = in[at(r + dr, c + dc)];
          sum += v;
          if (std::abs(dr) == 2 || std::abs(dc) == 2) ring += v;
        }
      const int value = in[at(r, c)] != 0 && ring > 509 ? sum / 32 : 0;
      const bool hit = value >= threshold;
      out.mask[at(r, c)] = threshold == 0 ? in[at(r, c)] : (hit ? 255 : 0);
      out.count += hit;
    }
  return out;
}

inline Picture combo_reference(uint8_t pass_through, const Mask &motion, const Picture &original) {
  Picture out(original);
  if (pass_through == 1) return out;
  for (int r = 0; r < kRows; r++)
    for (int c = 0; c < kCols; c++)
      if (motion[at(r, c)] == 255) out[at(r, c)] = c % 2 ? 0xFF4C : 0x544C;
  return out;
}

// What the whole chain writes into the output frame store, and its count.
struct ChainResult {
  Store store;
  unsigned count = 0;
};

inline ChainResult chain_reference(const Picture &previous, const Picture &current) {
  const MedianResult median =
      median_reference(100, diff_reference(sobel_reference(current), sobel_reference(previous)));
  return {frame_store_of(combo_reference(0, median.mask, current), 0), median.count};
}

// First (row, column) where two images differ, for a readable failure.
template <class Image>
std::string first_difference(const Image &got, const Image &want) {
  for (int r = 0; r < kRows; r++)
    for (int c = 0; c < kCols; c++)
      if (got[at(r, c)] != want[at(r, c)])
        return "(" + std::to_string(r) + ", " + std::to_string(c) + "): got " +
               std::to_string(got[at(r, c)]) + ", want " + std::to_string(want[at(r, c)]);
  return "none";
}

}  // namespace motiontest

#endif

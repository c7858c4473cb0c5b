// MogColor on a group of pixels at once, one pixel per lane: the same bytes as the body.
//
// Each lane runs the body's single-precision operations in the body's order; the
// body's branches become masks. The sequential choices stay sequential across the
// four components: the hit is taken by k when k matches and either nothing was hit
// yet or its weight is strictly greater than the hit's, the replaced component by k
// when its weight is strictly below the smallest so far, so the lowest index wins
// ties in both. Then only the one changing component takes the new values.
//
// Included by one file per instruction set, each built for its own; everything here
// has internal linkage, so no copy built for one set can stand in for another.
#ifndef BLOBCAM_CHAIN_SCHEDULE_MOG_LANES_H
#define BLOBCAM_CHAIN_SCHEDULE_MOG_LANES_H

#include <cstdint>

#include "image_cores.h"

namespace {

// A byte 255 or 0 per bit of an 8-bit lane mask. Built at compile time: no code of
// these files may run before the processor is known to have their instruction set.
struct ByteMasks {
  uint64_t of[256];
  constexpr ByteMasks() : of{} {
    for (int m = 0; m < 256; m++)
      for (int i = 0; i < 8; i++)
        if (m >> i & 1) of[m] |= uint64_t(0xFF) << (8 * i);
  }
};
constexpr ByteMasks kByteMasks;

// Element e of pixel l in lane l of vector e, from the model's pixel-major arrays and
// back: L::gather takes four consecutive floats of pixels p, p + 4, ... into the
// 128-bit parts of a vector, and L::transpose4 transposes inside each part.
template <class L>
struct Layout {
  using V = typename L::V;
  static void load_block(const float *base, int stride, V *o) {
    for (int p = 0; p < 4; p++) o[p] = L::gather(base, stride, p);
    L::transpose4(o[0], o[1], o[2], o[3]);
  }
  static void store_block(float *base, int stride, V *o) {
    L::transpose4(o[0], o[1], o[2], o[3]);
    for (int p = 0; p < 4; p++) L::scatter(base, stride, p, o[p]);
  }
  static void load4(const float *base, V out[4]) { load_block(base, 4, out); }
  static void store4(float *base, V in[4]) { store_block(base, 4, in); }
  static void load12(const float *base, V out[12]) {
    for (int j = 0; j < 3; j++) load_block(base + 4 * j, 12, out + 4 * j);
  }
  static void store12(float *base, V in[12]) {
    for (int j = 0; j < 3; j++) store_block(base + 4 * j, 12, in + 4 * j);
  }
};

// L gives the lanes: a float vector V of L::N lanes and a lane mask M, the layout's
// gather, scatter and transpose, and the arithmetic, comparisons and selections
// named below.
template <class L>
inline void mog_lanes(const float *in_r, const float *in_g, const float *in_b, unsigned char *fg,
                      const float *win, const float *min, const float *vin, float *wout, float *mout,
                      float *vout) {
  using V = typename L::V;
  using M = typename L::M;
  V w[4], v[4], mean[12];
  Layout<L>::load4(win, w);
  Layout<L>::load4(vin, v);
  Layout<L>::load12(min, mean);
  const V in[3] = {L::load(in_r), L::load(in_g), L::load(in_b)};

  // The hit's weight, variance, means and distance follow it as it moves to a later k.
  M hit[4], any_hit = L::none();
  V hit_w = L::set1(0.0f), hit_v = hit_w, hit_d2 = hit_w, hit_m[3] = {hit_w, hit_w, hit_w};
  for (int k = 0; k < 4; k++) {
    V d[3];
    for (int c = 0; c < 3; c++) d[c] = L::sub(in[c], mean[3 * k + c]);
    const V d2 = L::add(L::add(L::mul(d[0], d[0]), L::mul(d[1], d[1])), L::mul(d[2], d[2]));
    const M match = L::lt(d2, L::mul(v[k], L::set1(c_varTh)));
    const M take = L::both(match, L::either(L::invert(any_hit), L::gt(w[k], hit_w)));
    for (int j = 0; j < k; j++) hit[j] = L::but_not(hit[j], take);
    hit[k] = take;
    hit_w = L::select(take, w[k], hit_w);
    hit_v = L::select(take, v[k], hit_v);
    hit_d2 = L::select(take, d2, hit_d2);
    for (int c = 0; c < 3; c++) hit_m[c] = L::select(take, mean[3 * k + c], hit_m[c]);
    any_hit = L::either(any_hit, take);
  }

  // Without a hit the lightest component is replaced.
  const M no_hit = L::invert(any_hit);
  M lightest[4];
  lightest[0] = L::invert(L::none());
  V min_w = w[0];
  for (int k = 1; k < 4; k++) {
    const M take = L::lt(w[k], min_w);
    for (int j = 0; j < k; j++) lightest[j] = L::but_not(lightest[j], take);
    lightest[k] = take;
    min_w = L::select(take, w[k], min_w);
  }

  // The one component that changes, updated or new. Its difference from the input is
  // formed again from the same operands: the same value as in the match.
  const V alpha = L::set1(c_alpha), keep = L::set1(1.0f - c_alpha), floor = L::set1(c_minVar);
  const V t = L::add(L::mul(keep, hit_v), L::mul(hit_d2, alpha));
  const V new_w = L::select(no_hit, L::set1(c_weightInit), L::add(L::mul(keep, hit_w), alpha));
  const V new_v = L::select(no_hit, L::set1(c_varInit), L::select(L::gt(t, floor), t, floor));
  V new_m[3];
  for (int c = 0; c < 3; c++)
    new_m[c] = L::select(no_hit, in[c], L::add(hit_m[c], L::mul(L::sub(in[c], hit_m[c]), alpha)));
  V wsum = L::set1(0.0f);
  for (int k = 0; k < 4; k++) {
    const M changes = L::either(hit[k], L::both(lightest[k], no_hit));
    w[k] = L::select(changes, new_w, w[k]);
    v[k] = L::select(changes, new_v, v[k]);
    for (int c = 0; c < 3; c++) mean[3 * k + c] = L::select(changes, new_m[c], mean[3 * k + c]);
    wsum = L::add(wsum, w[k]);
  }
  // The hit's weight is the new weight wherever there was a hit.
  L::store_bytes(fg, L::either(no_hit, L::lt(new_w, L::mul(L::set1(1.0f - c_bgTh), wsum))));

  Layout<L>::store4(wout, w);
  Layout<L>::store4(vout, v);
  Layout<L>::store12(mout, mean);
}

// Pixels 0 to n - 1 in groups of L::N, the model fetched a few groups ahead.
template <class L>
inline int mog_span(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                    const float *win, const float *min, const float *vin, float *wout, float *mout,
                    float *vout) {
  constexpr int N = L::N;
  int x = 0;
  for (; x + N <= n; x += N) {
    for (int b = 0; b < 16 * N; b += 64) {
      __builtin_prefetch(reinterpret_cast<const char *>(win + 4 * x + 512) + b);
      __builtin_prefetch(reinterpret_cast<const char *>(vin + 4 * x + 512) + b);
    }
    for (int b = 0; b < 48 * N; b += 64)
      __builtin_prefetch(reinterpret_cast<const char *>(min + 12 * x + 1536) + b);
    mog_lanes<L>(in_r + x, in_g + x, in_b + x, fg + x, win + 4 * x, min + 12 * x, vin + 4 * x, wout + 4 * x,
                 mout + 12 * x, vout + 4 * x);
  }
  return x;
}

}  // namespace

#endif

// Same bytes as MogColor. With SSE2 the four squared distances and match tests of a
// pixel are formed side by side, each lane with exactly the scalar operations in the
// scalar order; the choice of the hit and its update stay scalar.
#include "image_cores.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void MogColor_fast(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
                   float *vars_in, float *weights_out, float *means_out, float *vars_out) {
#if defined(__SSE2__)
  for (int x = 0; x < NUMPIXELS_SUB; x++) {
    // Working on local copies lets the in and out sets be the same buffers; the 16-byte alignment
    // is what _mm_load_ps and _mm_store_ps require.
    alignas(16) float weight[4], var[4], mean[12], d[3][4], d2[4];
    _mm_store_ps(weight, _mm_loadu_ps(weights_in + 4 * x));
    _mm_store_ps(var, _mm_loadu_ps(vars_in + 4 * x));
    for (int i = 0; i < 12; i += 4) _mm_store_ps(mean + i, _mm_loadu_ps(means_in + 12 * x + i));

    const unsigned int word = rgb_in[x];
    const float in[3] = {static_cast<float>((word >> 16) & 0xFF), static_cast<float>((word >> 8) & 0xFF),
                         static_cast<float>(word & 0xFF)};
    // Means lie as three channels per component, so channel c is gathered with stride 3: for c = 1
    // from mean[1], mean[4], mean[7] and mean[10]. d[c][k] is then the input minus the mean of
    // component k.
    for (int c = 0; c < 3; c++)
      _mm_store_ps(
          d[c], _mm_sub_ps(_mm_set1_ps(in[c]), _mm_setr_ps(mean[c], mean[3 + c], mean[6 + c], mean[9 + c])));
    const __m128 dR = _mm_load_ps(d[0]), dG = _mm_load_ps(d[1]), dB = _mm_load_ps(d[2]);
    const __m128 dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dR, dR), _mm_mul_ps(dG, dG)), _mm_mul_ps(dB, dB));
    _mm_store_ps(d2, dist);
    // Bit k is set when component k matches; the strict comparison leaves a zero variance
    // unmatched.
    const int matches =
        _mm_movemask_ps(_mm_cmplt_ps(dist, _mm_mul_ps(_mm_load_ps(var), _mm_set1_ps(c_varTh))));

    int hit = -1;
    // With matches 0b0110 and weights 1 and 2 equal, k = 1 is taken first and k = 2 fails the
    // strict test, so the lower index stays.
    for (int k = 0; k < 4; k++)
      if ((matches >> k & 1) && (hit < 0 || weight[k] > weight[hit])) hit = k;
    if (hit < 0) {
      int kMin = 0;
      for (int k = 1; k < 4; k++)
        if (weight[k] < weight[kMin]) kMin = k;
      weight[kMin] = c_weightInit;
      for (int c = 0; c < 3; c++) mean[3 * kMin + c] = in[c];
      var[kMin] = c_varInit;
    } else {
      weight[hit] = (1.0f - c_alpha) * weight[hit] + c_alpha;
      for (int c = 0; c < 3; c++) mean[3 * hit + c] = mean[3 * hit + c] + d[c][hit] * c_alpha;
      const float t = (1.0f - c_alpha) * var[hit] + d2[hit] * c_alpha;
      var[hit] = t > c_minVar ? t : c_minVar;
    }
    float wsum = 0;
    for (int k = 0; k < 4; k++) wsum = wsum + weight[k];
    // The conditional covers the whole || expression, and hit < 0 is tested first, so weight[hit]
    // is never read at index -1. Both weight[hit] and wsum are values after the update.
    output_FG[x] = hit < 0 || weight[hit] < (1.0f - c_bgTh) * wsum ? 255 : 0;

    for (int i = 0; i < 12; i += 4) _mm_storeu_ps(means_out + 12 * x + i, _mm_load_ps(mean + i));
    _mm_storeu_ps(vars_out + 4 * x, _mm_load_ps(var));
    _mm_storeu_ps(weights_out + 4 * x, _mm_load_ps(weight));
  }
#else
  MogColor(rgb_in, output_FG, weights_in, means_in, vars_in, weights_out, means_out, vars_out);
#endif
}

#include "image_cores.h"

// Every operation is rounded to single precision in the order written; the build
// forbids contraction and reassociation, so these lines are the arithmetic.
unsigned char mog_update_pixel(mog_model_c3_t model[MOG_COMPONENTS], unsigned int rgb) {
  const float inR = static_cast<float>((rgb >> 16) & 0xFF);
  const float inG = static_cast<float>((rgb >> 8) & 0xFF);
  const float inB = static_cast<float>(rgb & 0xFF);

  int st_kHit = -1;
  int st_inmodel = 0;
  float hit_dR = 0, hit_dG = 0, hit_dB = 0, hit_d2 = 0;
  for (int k = 0; k < MOG_COMPONENTS; k++) {
    const float dR = inR - model[k].mean[0];
    const float dG = inG - model[k].mean[1];
    const float dB = inB - model[k].mean[2];
    const float d2 = (dR * dR + dG * dG) + dB * dB;
    // Strict comparisons: a zero variance matches nothing, and of equal weights the
    // lowest index keeps the hit.
    if (d2 < model[k].varsum * c_varTh && (st_kHit < 0 || model[k].weight > model[st_kHit].weight)) {
      st_kHit = k;
      hit_dR = dR;
      hit_dG = dG;
      hit_dB = dB;
      hit_d2 = d2;
    }
  }

  if (st_kHit < 0) {
    int kMin = 0;
    for (int k = 1; k < MOG_COMPONENTS; k++)
      if (model[k].weight < model[kMin].weight) kMin = k;
    model[kMin].weight = c_weightInit;
    model[kMin].mean[0] = inR;
    model[kMin].mean[1] = inG;
    model[kMin].mean[2] = inB;
    model[kMin].varsum = c_varInit;
  } else {
    // Only the hit learns; the other weights neither decay nor get normalised.
    mog_model_c3_t &hit = model[st_kHit];
    hit.weight = (1.0f - c_alpha) * hit.weight + c_alpha;
    hit.mean[0] = hit.mean[0] + hit_dR * c_alpha;
    hit.mean[1] = hit.mean[1] + hit_dG * c_alpha;
    hit.mean[2] = hit.mean[2] + hit_dB * c_alpha;
    const float t = (1.0f - c_alpha) * hit.varsum + hit_d2 * c_alpha;
    hit.varsum = t > c_minVar ? t : c_minVar;
    st_inmodel = 1;
  }

  float wsum = 0;
  for (int k = 0; k < MOG_COMPONENTS; k++) wsum = wsum + model[k].weight;

  const bool foreground = st_inmodel == 0 || model[st_kHit].weight < (1.0f - c_bgTh) * wsum;
  return foreground ? 255 : 0;
}

void MogColor(unsigned int *rgb_in, unsigned char *output_FG, float *weights_in, float *means_in,
              float *vars_in, float *weights_out, float *means_out, float *vars_out) {
  for (int x = 0; x < NUMPIXELS_SUB; x++) {
    // All four components are read before any is written: the in and out sets may
    // be the same buffers.
    mog_model_c3_t model[MOG_COMPONENTS];
    for (int k = 0; k < MOG_COMPONENTS; k++) {
      const int i = x * MOG_COMPONENTS + k;
      for (int c = 0; c < MOG_CHANNELS; c++) model[k].mean[c] = means_in[i * MOG_CHANNELS + c];
      model[k].varsum = vars_in[i];
      model[k].weight = weights_in[i];
    }

    output_FG[x] = mog_update_pixel(model, rgb_in[x]);

    for (int k = 0; k < MOG_COMPONENTS; k++) {
      const int i = x * MOG_COMPONENTS + k;
      for (int c = 0; c < MOG_CHANNELS; c++) means_out[i * MOG_CHANNELS + c] = model[k].mean[c];
      vars_out[i] = model[k].varsum;
      weights_out[i] = model[k].weight;
    }
  }
}

// Between the fused schedule and its vector parts, each built for its own target.
#ifndef BLOBCAM_CHAIN_SCHEDULE_INTERNAL_H
#define BLOBCAM_CHAIN_SCHEDULE_INTERNAL_H

// MogColor on pixels 0 to n - 1 (n a multiple of 8) of a span whose colours arrive as
// three float planes; the model pointers point at the span's first pixel. AVX2 only.
void mog_span_avx2(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                   const float *win, const float *min, const float *vin, float *wout, float *mout,
                   float *vout);

#endif

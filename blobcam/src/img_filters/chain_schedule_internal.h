// Between the fused schedule and its vector parts, each built for its own target.
#ifndef BLOBCAM_CHAIN_SCHEDULE_INTERNAL_H
#define BLOBCAM_CHAIN_SCHEDULE_INTERNAL_H

// MogColor on the first pixels of a span: whole groups of 8 (AVX2) or 16 (AVX-512) of
// the n given, or (NEON) groups of four, the last one short, up to the first group its
// lanes cannot take exactly; returns how many pixels it did. The colours arrive as three float planes of
// whole numbers from 0 to 255, and the model pointers point at the span's first pixel. Only where the
// processor has the instruction set.
int mog_span_avx2(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                  const float *win, const float *min, const float *vin, float *wout, float *mout,
                  float *vout);
int mog_span_avx512(const float *in_r, const float *in_g, const float *in_b, int n, unsigned char *fg,
                    const float *win, const float *min, const float *vin, float *wout, float *mout,
                    float *vout);
// NEON takes the red plane's pointer, green and blue lying NUMCOLS_SUB floats on.
int mog_span_neon(const float *in, int n, unsigned char *fg, const float *win, const float *min,
                  const float *vin, float *wout, float *mout, float *vout);

#endif

// The host's schedule of the chain and the passes it is made of, for the stubs, the
// schedule's own parts and their tests.
#ifndef FACECAM_PREPROCESSING_FUSED_H
#define FACECAM_PREPROCESSING_FUSED_H

// What the chain leaves behind on frame store `in`, computed in one host schedule: the
// small image, the smoothed small image, both integral images and the candidate list,
// the same bytes as the six bodies run one after another.
void preprocessing_fused(unsigned short *in, unsigned char *small, unsigned char *smooth, int *sum,
                         float *sqsum, unsigned int *points);

// The first three stages as the chain's later kernels see them, without forming the luma
// or the equalised luma: one pass over the frame store for the histogram of its luma and
// the luma subsample keeps (`kept`, 89 x 71), equalize_hist's table from the histogram,
// and the table applied to the kept pixels in place.
void luma_histogram(const unsigned short *yc_in, unsigned int hist[256], unsigned char *kept);
// The same for frame rows first .. last - 1 alone: their histogram, and the kept luma of
// those of them that subsample keeps (at their own places in `kept`).
void luma_histogram_rows(const unsigned short *yc_in, int first, int last, unsigned int hist[256],
                         unsigned char *kept);
void equalize_table(const unsigned int hist[256], unsigned char lut[256]);
void apply_table(const unsigned char lut[256], unsigned char *small);

#endif

#include "face_kernels.h"

// The row sums of squares are exact; adding them to the entry above rounds to single
// precision once the total passes 2^24, and that rounding is part of the result.
void integralf(unsigned char *src, int *sum, float *sqsum) {
  for (int x = 0; x < SUM_COLS; x++) {
    sum[x] = 0;
    sqsum[x] = 0.0f;
  }
  for (int y = 0; y < SMALL_ROWS; y++) {
    sum[(y + 1) * SUM_COLS] = 0;
    sqsum[(y + 1) * SUM_COLS] = 0.0f;
    int s = 0;
    float sq = 0.0f;
    for (int x = 0; x < SMALL_COLS; x++) {
      const unsigned char t = src[y * SMALL_COLS + x];
      s = s + t;
      sq = sq + (float)t * (float)t;
      sum[(y + 1) * SUM_COLS + x + 1] = sum[y * SUM_COLS + x + 1] + s;
      sqsum[(y + 1) * SUM_COLS + x + 1] = sqsum[y * SUM_COLS + x + 1] + sq;
    }
  }
}

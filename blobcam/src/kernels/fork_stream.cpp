/*
 * Copies one mask into two buffers, reading each byte once.
 */
#include "image_cores.h"

void fork_stream(unsigned char *in, unsigned char *out1, unsigned char *out2) {
  for (int i = 0; i < NUMPIXELS_SUB; i++) {
    const unsigned char v = in[i];
    out1[i] = v;
    out2[i] = v;
  }
}

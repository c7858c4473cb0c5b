#include "image_cores.h"

namespace {

short clamp_byte(short v) { return v > 255 ? 255 : (v < 0 ? 0 : v); }

}  // namespace

void ycbcr_pad2rgb(unsigned short *yc_in, unsigned int *rgb_out) {
  for (int row = 0; row < NUMROWS; row++) {
    for (int col = 0; col < NUMPADCOLS; col++) {
      const unsigned short p = yc_in[row * NUMPADCOLS + col];
      // The padding is consumed so the stream keeps its fixed length.
      if (col >= NUMCOLS) continue;
      const int y = p & 0xFF;
      const int chroma = p >> 8;
      // Each pixel uses only its own chroma byte: Cb in even columns, Cr in odd.
      const int c = y - 16;
      const int d = (col & 1) == 0 ? chroma - 128 : 0;
      const int e = (col & 1) == 1 ? chroma - 128 : 0;
      // Arithmetic shifts round toward minus infinity; green has no rounding term.
      const short r = static_cast<short>((298 * c + 409 * e + 128) >> 8);
      const short g = static_cast<short>((298 * c - 100 * d - 208 * e) >> 8);
      const short b = static_cast<short>((298 * c + 516 * d + 128) >> 8);
      rgb_out[row * NUMCOLS + col] = 0xFF000000u | static_cast<unsigned>(clamp_byte(r)) << 16 |
                                     static_cast<unsigned>(clamp_byte(g)) << 8 |
                                     static_cast<unsigned>(clamp_byte(b));
    }
  }
}

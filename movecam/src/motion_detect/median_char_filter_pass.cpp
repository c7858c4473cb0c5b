/*
 * Slides a 5x5 window over the mask and emits each result two rows and two columns after the
 * window's newest input, together with the picture pixel of that same position. median_operator2
 * scores the window; the filter compares the score with the threshold and counts the hits, storing
 * the total once at the end.
 */
#include "frame_size.h"
#include "hw_motion_detect.h"
#include "image_cores.h"

unsigned char median_operator2(X_MEDIAN_WINDOW window) {
  unsigned int approx_median = 0;
  unsigned short border = 0;
  for (int i = 0; i < 5; i++) {
    for (int j = 0; j < 5; j++) {
      unsigned char v = window.getval(i, j);
      approx_median += v;
      if (i == 0 || i == 4 || j == 0 || j == 4) border += v;
    }
  }
  unsigned char mid = window.getval(2, 2);
  // Dividing by 32 keeps a full window at 6375 >> 5 = 199, within a byte. At threshold 100, 12
  // cells of 255 give 95 and fail, while 13 give 103 and pass.
  approx_median = approx_median >> 5;
  return (mid != 0 && border > 509) ? (unsigned char)(approx_median & 0xFF) : 0;
}

// Two rows and two columns of run-out emit the outputs delayed by the window. On the
// first rows the window still holds cells no input has reached; only the two-pixel
// frame sees them, and it is written as 0.
void median_char_filter_pass(unsigned char threshold, unsigned char *input_edge, unsigned short *input_pix,
                             unsigned char *median_pix, unsigned short *original_pix, unsigned int *mpixels) {
  // Cleared only so that no indeterminate value is ever read.
  X_MEDIAN_Y_BUFFER buff_A{};
  X_MEDIAN_YUV_BUFFER buff_BO{};
  X_MEDIAN_WINDOW buff_C{};
  unsigned char temp[4] = {0, 0, 0, 0};
  unsigned char tempx = 0;
  unsigned char shiftA0 = 0, shiftA1 = 0, shiftA2 = 0;
  unsigned int motion_pixels = 0;

  for (int row = 0; row < NUMROWS + 2; row++) {
    for (int col = 0; col < NUMCOLS + 2; col++) {
      if (col < NUMCOLS) {
        buff_A.shift_up(col);
        buff_BO.shift_up(col);
        for (int k = 1; k <= 4; k++) temp[k - 1] = buff_A.getval(k, col);
      }
      // Oldest first, or values would be overwritten: shiftA2 must trail by two columns to be the
      // unfiltered mask value at pos.
      shiftA2 = shiftA1;
      shiftA1 = shiftA0;
      shiftA0 = temp[1];
      if (row < NUMROWS && col < NUMCOLS) {
        unsigned short new_pix = input_pix[row * NUMCOLS + col];
        unsigned char new_edge = input_edge[row * NUMCOLS + col];
        buff_BO.insert_bottom(new_pix, col);
        buff_A.insert_bottom(new_edge, col);
        tempx = new_edge;
      }
      buff_C.shift_right();
      if (col < NUMCOLS) {
        buff_C.insert(temp[3], 4, 4);
        buff_C.insert(temp[2], 3, 4);
        buff_C.insert(temp[1], 2, 4);
        buff_C.insert(temp[0], 1, 4);
        buff_C.insert(tempx, 0, 4);
      }
      unsigned char edge = median_operator2(buff_C);
      if (row > 1 && col > 1) {
        int pos = (row - 2) * NUMCOLS + (col - 2);
        if (row > 3 && col > 3 && row < NUMROWS && col < NUMCOLS) {
          if (threshold != 0)
            median_pix[pos] = edge >= threshold ? 255 : 0;
          else
            median_pix[pos] = shiftA2;
          // Threshold 0 counts every interior position, 1020 x 1276 in all, whatever the mask
          // holds.
          if (edge >= threshold) motion_pixels++;
        } else {
          median_pix[pos] = 0;
        }
        original_pix[pos] = buff_BO.getval(2, col - 2);
      }
    }
  }
  *mpixels = motion_pixels;
}

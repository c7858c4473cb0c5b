#include "frame_size.h"
#include "hw_motion_detect.h"
#include "image_cores.h"

// The same pass as sobel_filter; buff_B delays the full pixels so that the picture
// leaves in step with its edges, one row and one column behind the input.
void sobel_filter_pass(unsigned short *inter_pix, unsigned char *output_edge, unsigned short *original_pix) {
  // Cleared only so that no indeterminate value is ever read (see sobel_filter).
  Y_BUFFER buff_A{};
  YUV_BUFFER buff_B{};
  WINDOW buff_C{};
  unsigned char temp = 0;
  unsigned char tempx = 0;

  for (int row = 0; row < NUMROWS + 1; row++) {
    for (int col = 0; col < NUMCOLS + 1; col++) {
      if (col < NUMCOLS) {
        buff_A.shift_up(col);
        buff_B.shift_up(col);
        temp = buff_A.getval(0, col);
      }
      if (col < NUMCOLS && row < NUMROWS) {
        unsigned short p = inter_pix[row * NUMCOLS + col];
        buff_B.insert_bottom(p, col);
        tempx = p & 0xFF;
        buff_A.insert_bottom(tempx, col);
      }
      buff_C.shift_right();
      if (col < NUMCOLS) {
        buff_C.insert(buff_A.getval(2, col), 0, 2);
        buff_C.insert(temp, 1, 2);
        buff_C.insert(tempx, 2, 2);
      }
      unsigned char edge;
      if (row < 2 || col < 2 || row >= NUMROWS || col >= NUMCOLS)
        edge = 0;
      else
        edge = sobel_operator2(&buff_C);
      if (row > 0 && col > 0) {
        output_edge[(row - 1) * NUMCOLS + (col - 1)] = edge;
        original_pix[(row - 1) * NUMCOLS + (col - 1)] = buff_B.getval(1, col - 1);
      }
    }
  }
}

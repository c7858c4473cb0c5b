#include "frame_size.h"
#include "hw_motion_detect.h"
#include "image_cores.h"

const short x_op[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
const short y_op[3][3] = {{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}};

unsigned char sobel_operator(WINDOW *window) {
  short x_weight = 0;
  short y_weight = 0;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      x_weight = x_weight + window->getval(i, j) * x_op[i][j];
      y_weight = y_weight + window->getval(i, j) * y_op[i][j];
    }
  }
  short edge_weight = (x_weight < 0 ? -x_weight : x_weight) + (y_weight < 0 ? -y_weight : y_weight);
  return edge_weight > SOBEL_EDGE_THRESHOLD ? 255 : 0;
}

// One row and one column of run-out emit the outputs delayed by the window.
void sobel_filter(unsigned short *inter_pix, unsigned char *output_edge) {
  // Cleared only so that no indeterminate value is ever read: the cells the first
  // rows see before any input reaches them feed only the zero frame.
  Y_BUFFER buff_A{};
  WINDOW buff_C{};
  unsigned char temp = 0;
  unsigned char tempx = 0;

  for (int row = 0; row < NUMROWS + 1; row++) {
    for (int col = 0; col < NUMCOLS + 1; col++) {
      if (col < NUMCOLS) {
        buff_A.shift_up(col);
        temp = buff_A.getval(0, col);
      }
      if (col < NUMCOLS && row < NUMROWS) {
        unsigned short p = inter_pix[row * NUMCOLS + col];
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
        edge = sobel_operator(&buff_C);
      if (row > 0 && col > 0) output_edge[(row - 1) * NUMCOLS + (col - 1)] = edge;
    }
  }
}

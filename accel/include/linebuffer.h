// Line buffers fed from the top, one pixel at a time, with a running column index.
// Row LROW-1 is the top (newest row), row 0 the oldest.
#ifndef LINEBUFFER_H
#define LINEBUFFER_H

#include "ap_video.h"

// Line buffer with a square window that always shows the LROW x LROW block ending
// at the pixel last inserted, in image orientation.
template <typename T, int LROW, int LCOL>
class ap_linebuffer_win : public ap_linebuffer<T, LROW, LCOL> {
 public:
  ap_window<T, LROW, LROW> win;
  int col = 0;

  // Column `col` moves one row toward row 0 (bottom to top, as source and
  // destination overlap); each moved value also enters the window's newest column.
  void shift_down() {
    for (int r = 0; r < LROW - 1; r++) {
      this->M[r][col] = this->M[r + 1][col];
      win.insert(this->M[r + 1][col], r, LROW - 1);
    }
  }
  void insert_top(T value) {
    win.shift_right();
    shift_down();
    this->M[LROW - 1][col] = value;
    win.insert(value, LROW - 1, LROW - 1);
    ff();
  }
  void ff() { col = col + 1; }
  void lf() { col = 0; }
};

// The same buffer without a window.
template <typename T, int LROW, int LCOL>
class ap_linebuffer_col : public ap_linebuffer<T, LROW, LCOL> {
 public:
  int col = 0;

  void shift_down() {
    for (int r = 0; r < LROW - 1; r++) this->M[r][col] = this->M[r + 1][col];
  }
  void insert_top(T value) {
    shift_down();
    this->M[LROW - 1][col] = value;
    ff();
  }
  void ff() { col = col + 1; }
  void lf() { col = 0; }
};

#endif

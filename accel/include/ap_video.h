// Generic line-buffer and window primitives of the streaming kernels.
// Header-only value types: construction leaves the storage uninitialised, exactly
// as on the fabric, so no kernel may read a cell it has not written.
#ifndef AP_VIDEO_H
#define AP_VIDEO_H

// LROW x LCOL neighbourhood; column LCOL-1 holds the newest image column.
template <typename T, int LROW, int LCOL>
class ap_window {
 public:
  T M[LROW][LCOL];

  T getval(int row, int col) const { return M[row][col]; }
  void insert(T value, int row, int col) { M[row][col] = value; }

  // Slides the window one pixel right over the image: every row moves one place
  // toward column 0 in increasing column order; column LCOL-1 keeps its old value.
  void shift_right() {
    for (int r = 0; r < LROW; r++)
      for (int c = 0; c < LCOL - 1; c++) M[r][c] = M[r][c + 1];
  }
};

// LROW image rows; one buffer column per image column. Row 0 is the bottom (newest).
template <typename T, int LROW, int LCOL>
class ap_linebuffer {
 public:
  T M[LROW][LCOL];

  // Moves column `col` one place toward the top, top to bottom so that no value is
  // overwritten before it has moved; row 0 keeps its value until replaced.
  void shift_up(int col) {
    for (int r = LROW - 1; r > 0; r--) M[r][col] = M[r - 1][col];
  }
  void insert_bottom(T value, int col) { M[0][col] = value; }
  T getval(int row, int col) const { return M[row][col]; }
};

#endif

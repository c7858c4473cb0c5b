// The reference path's debug record of every window it evaluates, which the comparison of
// the two normalisations reads back: the window with top-left corner (x, y) has [y][x][0]
// the software model's mean and variance normalisation factor, [y][x][1] the library
// evaluation's. Windows beyond the arrays are evaluated but not recorded or compared.
#ifndef FACECAM_HAAR_DEBUG_H
#define FACECAM_HAAR_DEBUG_H

#define DEBUG_ROWS 1080
#define DEBUG_COLS 2024
extern float dmean[DEBUG_ROWS][DEBUG_COLS][2];
extern float dvnf[DEBUG_ROWS][DEBUG_COLS][2];

#endif

// Operators and local buffer types of the streaming motion kernels.
#ifndef IMAGE_CORES_H
#define IMAGE_CORES_H

#include "ap_video.h"
#include "frame_size.h"

typedef ap_window<unsigned char, 3, 3> WINDOW;
typedef ap_linebuffer<unsigned char, 3, NUMCOLS> Y_BUFFER;
typedef ap_linebuffer<unsigned short, 2, NUMCOLS> YUV_BUFFER;

typedef ap_window<unsigned char, 5, 5> X_MEDIAN_WINDOW;
typedef ap_linebuffer<unsigned char, 5, NUMCOLS> X_MEDIAN_Y_BUFFER;
typedef ap_linebuffer<unsigned short, 4, NUMCOLS> X_MEDIAN_YUV_BUFFER;

// An edge needs a gradient sum above this.
#define SOBEL_EDGE_THRESHOLD 100

// Motion marker (red): luma, and Cb for even and Cr for odd columns.
#define MOTION_Y 0x4C
#define MOTION_U 0x54
#define MOTION_V 0xFF

// Indexed [window row][window column]; row 0 is the oldest image row, column 0 the
// leftmost image column.
extern const short x_op[3][3];
extern const short y_op[3][3];

// 255 where |gx| + |gy| of the 3x3 luma window exceeds the edge threshold, else 0.
unsigned char sobel_operator(WINDOW *window);
// The same operator under the name sobel_filter_pass calls it by.
inline unsigned char sobel_operator2(WINDOW *window) { return sobel_operator(window); }

// Approximate 5x5 median of a mask: the window sum / 32 when the centre is set and
// the outer ring sums above 509, else 0.
unsigned char median_operator2(X_MEDIAN_WINDOW window);

#endif

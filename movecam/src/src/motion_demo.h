// movecam's processing step: the motion chain on the newest frame and, beside it on
// the processor, one step of the activity graph in the video memory window.
#ifndef MOTION_DEMO_H
#define MOTION_DEMO_H

#include <opencv2/core.hpp>

// Full scale of the graph, in motion pixels.
#define GRAPH_MAXVAL 9216

// The running chain writes mpix[outselect]; the graph reads the other half, the
// count of the frame before.
extern unsigned int mpix[2];
extern bool outselect;
// End of the last graph segment; x = NUMCOLS_SOUT - 1 makes the next step start a
// fresh sweep.
extern cv::Point lastPt;

// Right after the video memory window is cleared at start-up.
void reset_graph(void);

// One iteration: previous and current camera frame stores in, marked picture into
// the output frame store; prints the timing line of the previous iteration.
void motion_demo_processing(unsigned short *prev_buffer, unsigned short *in_buffer,
                            unsigned short *out_buffer);

// Plots count `val` on a scale of 0 to `maxval` as the next segment of the sweep.
void opencv_draw_graph(unsigned int val, unsigned int maxval);

#endif

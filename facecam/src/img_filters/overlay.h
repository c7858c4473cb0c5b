// The candidates drawn on the picture: their count, their rectangles, the outlines.
#ifndef FACECAM_OVERLAY_H
#define FACECAM_OVERLAY_H

#include <opencv2/core/types.hpp>

// How many windows of candidate list `pts` are drawn: its count, at most the 127 corners
// the list holds.
unsigned drawn_candidates(const unsigned int *pts);
// The rectangle drawn for the window whose packed corner is `corner` (x in the high,
// y in the low half, in the 89 x 71 image): the 20 x 20 window at frame scale.
cv::Rect candidate_window(unsigned corner);

// Draws the 287 x 288 outline of every window of candidate list `pts` onto frame
// store `in`, in place: luma and chroma 255.
void postprocessing(unsigned short *in, unsigned int *pts);

#endif

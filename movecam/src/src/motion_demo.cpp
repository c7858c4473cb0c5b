#include "motion_demo.h"

#include <string.h>

#include <opencv2/imgproc.hpp>

#include "frame_size.h"
#include "img_filters.h"
#include "map.h"
#include "sds_lib.h"
#include "time_stamp.h"

unsigned int mpix[2];
bool outselect;
cv::Point lastPt;

// Chain ids 0 to 7, joined in id order.
static const int kChainCalls = 8;

void reset_graph(void) { lastPt = cv::Point(NUMCOLS_SOUT - 1, NUMROWS_SOUT - 1); }

void opencv_draw_graph(unsigned int val, unsigned int maxval) {
  const int bottom = NUMROWS_SOUT - 1;
  // 64-bit product: in 32 bits it wraps from about 6 million counts on and would plot
  // a huge count near zero. Below that the result is the same.
  const unsigned long long scaled = (unsigned long long)val * bottom / maxval;
  const int y = scaled > (unsigned long long)bottom ? 0 : bottom - (int)scaled;

  cv::Mat graph(NUMROWS_SOUT, NUMCOLS_SOUT, CV_8UC1, video_mem, NUMPADCOLS_SOUT);
  if (lastPt.x == NUMCOLS_SOUT - 1) {
    memset(video_mem, 0, VMEM_SIZE);
    lastPt = cv::Point(0, bottom);
    // The frame's left side is column 1; column 0 is reached only by segments.
    cv::rectangle(graph, cv::Point(1, 0), cv::Point(NUMCOLS_SOUT - 1, bottom), cv::Scalar(255), 1, 8, 0);
  }
  const cv::Point next(lastPt.x + 1, y);
  cv::line(graph, lastPt, next, cv::Scalar(255), 2, 8, 0);
  lastPt = next;
}

void motion_demo_processing(unsigned short *prev_buffer, unsigned short *in_buffer,
                            unsigned short *out_buffer) {
  TIME_STAMP_2;
  TIME_STAMP_PRINT;
  TIME_STAMP_INIT;
  img_process(prev_buffer, in_buffer, out_buffer, &mpix[outselect]);
  // Runs while the chain does; it touches only the other count and the video memory.
  opencv_draw_graph(mpix[outselect ^ 1], GRAPH_MAXVAL);
  for (int id = 0; id < kChainCalls; id++) sds_wait(id);
  outselect = !outselect;
  TIME_STAMP_1;
}

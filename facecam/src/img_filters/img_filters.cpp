/*
 * Starts the detection chain over global stage buffers, then outlines its candidates on the frame
 * store. Frames must take turns, since a second would overwrite those buffers. Drawing reads the
 * list, so the chain must have finished.
 */
#include "img_filters.h"
#include "overlay.h"

#include <opencv2/imgproc.hpp>

unsigned char left[NUMROWS * NUMCOLS];
unsigned char eqLeft[NUMROWS * NUMCOLS];
unsigned char sLeft[SMALL_ROWS * SMALL_COLS];
unsigned char sLeftgb[SMALL_ROWS * SMALL_COLS];
int sumf[SUM_ROWS * SUM_COLS];
float sqsumf[SUM_ROWS * SUM_COLS];

// face_fusable compares calls against these links too, so relinking a stage here changes both.
face_sites::calls face_links(unsigned short *in, unsigned int *points) {
  return {{in, left},       {left, eqLeft},          {eqLeft, sLeft},
          {sLeft, sLeftgb}, {sLeftgb, sumf, sqsumf}, {sumf, sqsumf, points}};
}

void preprocessing_detect(unsigned short *in, unsigned int *points) {
  face_sites::call_all(face_links(in, points));
}

unsigned drawn_candidates(const unsigned int *pts) {
  // A count beyond the list's 127 corners would read past its end.
  return pts[0] < MAX_CANDIDATES ? pts[0] : MAX_CANDIDATES;
}

cv::Rect candidate_window(unsigned corner) {
  // Multiplying first keeps precision: x 10 gives 12800 / 89 = 143, not 10 * 14 = 140.
  const unsigned x = (corner >> 16) * NUMCOLS / SMALL_COLS;
  const unsigned y = (corner & 0xFFFF) * NUMROWS / SMALL_ROWS;
  // 287.6 x 288.5, truncated.
  return cv::Rect((int)x, (int)y, 287, 288);
}

void postprocessing(unsigned short *in, unsigned int *pts) {
  // Two 8-bit channels per pixel word: the luma byte and the chroma byte.
  cv::Mat frame(NUMROWS, NUMCOLS, CV_8UC2, in, NUMPADCOLS * sizeof(unsigned short));
  const unsigned n = drawn_candidates(pts);
  // Word 0 is the count, so corners start at word 1.
  for (unsigned i = 0; i < n; i++)
    cv::rectangle(frame, candidate_window(pts[i + 1]), cv::Scalar(255, 255, 255, 0), 1, 8, 0);
}

// A picture's smoothed 89 x 71 small image, made by the chain's own bodies.
#ifndef TESTS_FACECAM_SMALL_IMAGE_H
#define TESTS_FACECAM_SMALL_IMAGE_H

#include <vector>

#include "face_kernels.h"
#include "face_pictures.h"
#include "frame_size.h"

namespace face_pictures {

inline std::vector<unsigned char> smoothed_small_image(const cv::Mat &picture) {
  static unsigned short store[NUMROWS * NUMPADCOLS];
  static unsigned char y[NUMROWS * NUMCOLS], eq[NUMROWS * NUMCOLS], s[SMALL_ROWS * SMALL_COLS];
  std::vector<unsigned char> g(SMALL_ROWS * SMALL_COLS);
  fill_frame_store(picture, store);
  ycbcr_pad2y(store, y);
  equalize_hist(y, eq);
  subsample(eq, s);
  gaussb(s, g.data());
  return g;
}

}  // namespace face_pictures

#endif

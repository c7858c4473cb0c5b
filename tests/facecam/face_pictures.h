// Real pictures with faces at the size facecam detects (a face about 288 pixels across
// the 1280 x 1024 frame, 20 pixels of the small image), as frame-store words.
#ifndef TESTS_FACECAM_FACE_PICTURES_H
#define TESTS_FACECAM_FACE_PICTURES_H

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frame_size.h"

namespace face_pictures {

// messi5.jpg: the face spans about 36 of its pixels around (246, 112). Enlarged 8 times, a
// 160 x 128 crop fills the frame with the face at the centre; (dx, dy) moves the face by
// that many source pixels (8 frame pixels each) toward the top-left.
inline cv::Mat messi(int dx = 0, int dy = 0) {
  const cv::Mat src = cv::imread(std::string(SAMPLE_DATA_DIR) + "/messi5.jpg");
  if (src.empty()) throw std::runtime_error("messi5.jpg not found");
  const cv::Rect crop(166 + dx, 48 + dy, NUMCOLS / 8, NUMROWS / 8);
  cv::Mat frame;
  cv::resize(src(crop & cv::Rect(0, 0, src.cols, src.rows)), frame, cv::Size(NUMCOLS, NUMROWS), 0, 0,
             cv::INTER_LINEAR);
  return frame;
}

// Every `step`-th frame of Megamind.avi, scaled to the frame's width and centred.
inline std::vector<cv::Mat> megamind(int step) {
  cv::VideoCapture clip(std::string(SAMPLE_DATA_DIR) + "/Megamind.avi");
  if (!clip.isOpened()) throw std::runtime_error("Megamind.avi not found");
  std::vector<cv::Mat> frames;
  cv::Mat f;
  for (int k = 0; clip.read(f); k++) {
    if (k % step) continue;
    const double scale = std::min((double)NUMCOLS / f.cols, (double)NUMROWS / f.rows);
    cv::Mat scaled, frame(NUMROWS, NUMCOLS, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::resize(f, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
    scaled.copyTo(
        frame(cv::Rect((NUMCOLS - scaled.cols) / 2, (NUMROWS - scaled.rows) / 2, scaled.cols, scaled.rows)));
    frames.push_back(frame);
  }
  return frames;
}

// The picture as YCbCr 4:2:2 bytes, YUYV: luma, then Cb in even and Cr in odd columns.
inline std::vector<unsigned char> yuyv(const cv::Mat &bgr) {
  cv::Mat ycrcb;
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<unsigned char> out(NUMROWS * NUMCOLS * 2);
  for (int r = 0; r < NUMROWS; r++)
    for (int c = 0; c < NUMCOLS; c++) {
      const cv::Vec3b p = ycrcb.at<cv::Vec3b>(r, c);
      out[2 * (r * NUMCOLS + c)] = p[0];
      out[2 * (r * NUMCOLS + c) + 1] = (c % 2 == 0) ? p[2] : p[1];
    }
  return out;
}

// Frame-store words of a picture (padding 0) into `store`, 1024 rows of 2048 words.
inline void fill_frame_store(const cv::Mat &bgr, unsigned short *store) {
  const std::vector<unsigned char> bytes = yuyv(bgr);
  for (int r = 0; r < NUMROWS; r++) {
    for (int c = 0; c < NUMCOLS; c++)
      store[r * NUMPADCOLS + c] =
          (unsigned short)(bytes[2 * (r * NUMCOLS + c)] | bytes[2 * (r * NUMCOLS + c) + 1] << 8);
    for (int c = NUMCOLS; c < NUMPADCOLS; c++) store[r * NUMPADCOLS + c] = 0;
  }
}

// A window's top-left corner as (y, x), so that windows sort in scan order.
using Window = std::pair<int, int>;

// The windows the library's own detector passes on a small image at the window's own
// scale. It scans every second position there; four crops shifted by one pixel cover
// every position.
inline std::set<Window> detector_windows(cv::CascadeClassifier &detector,
                                         const std::vector<unsigned char> &small) {
  const cv::Mat image(SMALL_ROWS, SMALL_COLS, CV_8UC1, const_cast<unsigned char *>(small.data()));
  std::set<Window> windows;
  for (int dy = 0; dy < 2; dy++)
    for (int dx = 0; dx < 2; dx++) {
      std::vector<cv::Rect> found;
      detector.detectMultiScale(image(cv::Rect(dx, dy, SMALL_COLS - dx, SMALL_ROWS - dy)).clone(), found, 1.1,
                                0, 0, cv::Size(WINDOW_SIZE, WINDOW_SIZE), cv::Size(WINDOW_SIZE, WINDOW_SIZE));
      for (const cv::Rect &r : found) windows.insert({r.y + dy, r.x + dx});
    }
  return windows;
}

}  // namespace face_pictures

#endif

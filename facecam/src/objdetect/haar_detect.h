// Legacy detection driver: the library's detection entry points, run as the development
// path of the candidate finder. For each scale the cascade is exported as the classifier
// tables, then the software model of the candidate finder and the library's own
// evaluation run over the same integral images, and their window normalisations are
// compared on the console.
#ifndef FACECAM_HAAR_DETECT_H
#define FACECAM_HAAR_DETECT_H

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <functional>
#include <string>
#include <vector>

#include "classifier_export.h"
#include "haar.h"

// Detection flags of the library's legacy interface. Only the scale-the-image mode
// examines any scale.
#define CV_HAAR_DO_CANNY_PRUNING 1
#define CV_HAAR_SCALE_IMAGE 2
#define CV_HAAR_FIND_BIGGEST_OBJECT 4
#define CV_HAAR_DO_ROUGH_SEARCH 8

// One grouped detection of the result sequence.
typedef struct CvAvgComp {
  CvRect rect;
  int neighbors;
} CvAvgComp;

// The integral images every scale reads, signed 32-bit and single precision: shared
// buffers of 40,736 bytes that the program running the path allocates and defines
// (facecam's set-up, or the reference tool). The path only reads them.
#define HW_SUM_BYTES 40736
#define HW_SQSUMF_BYTES 40736
extern int *hw_sum;
extern float *hw_sqsumf;

// Where each scale writes the classifier-table header: facecam's own path unless a tool
// names another.
extern const char *stage_classifier_rom_path;

namespace haar {

// What one scale of the path found. Window corners are in the scale's own picture (the
// integral images' size less one).
struct ReferenceScale {
  double factor = 0.0;
  cv::Size sum_size;
  bool model_ran = false;  // the cascade was exported and fits the model's window
  unsigned model_candidates = 0;
  std::vector<cv::Point> model_windows;
  cv::Size library_range;  // corners x < width, y < height, ystep apart
  int ystep = 1;
  std::vector<cv::Point> library_windows;
  int mean_lines = 0;
  int vnf_lines = 0;
  std::vector<std::string> errors;  // the scale's console errors, without "error: "
};

// What a detection call found, for a caller that asks: every scale examined, the grouped
// detections, and the error that stopped the driver. The driver's console lines go to
// `console` when it is set, else to stdout.
struct DetectionRecord {
  std::function<void(const std::string &)> console;
  int rounds = 0;  // scales whose console block began
  std::vector<ReferenceScale> scales;
  std::vector<CvAvgComp> detections;
  std::string stopped;  // empty when the driver ran through
};

}  // namespace haar

// The library's entry: the argument checks, grey conversion and hidden cascade, then the
// reference path at every scale (CV_HAAR_SCALE_IMAGE only) and the library's grouping of
// the rectangles the library evaluation found. Errors throw cv::Exception. A stage of
// more than 215 classifiers stops the driver: with a record it is returned there (and the
// result is null), without one it ends the process with status 1.
CvSeq *cvHaarDetectObjectsForROC(const CvArr *_img, CvHaarClassifierCascade *cascade, CvMemStorage *storage,
                                 std::vector<int> &rejectLevels, std::vector<double> &levelWeights,
                                 double scaleFactor, int minNeighbors, int flags, CvSize minSize,
                                 CvSize maxSize, bool outputRejectLevels,
                                 haar::DetectionRecord *record = nullptr);

CvSeq *cvHaarDetectObjects(const CvArr *image, CvHaarClassifierCascade *cascade, CvMemStorage *storage,
                           double scale_factor = 1.1, int min_neighbors = 3, int flags = 0,
                           CvSize min_size = cvSize(0, 0), CvSize max_size = cvSize(0, 0),
                           haar::DetectionRecord *record = nullptr);

// One scale: _sum and _sqsumf are the scale's integral images, _sqsum the squared one in
// double precision that the library's evaluation needs. The library evaluation's
// rectangles, at picture scale, go to _vec (with their levels and weights when
// _outputLevels asks for reject levels). _norm1, _mask1 and _equRect belong to the
// library's signature; the scale-the-image mode has no pruning, and the window's own
// equalised rectangle is used. What the scale found, the software model's windows among
// it, is added to `record` when given; a stop is returned there, and ends the process
// with status 1 without one.
void cvSetImagesAndInvoke(CvHaarClassifierCascade *_cascade, int _stripSize, double _factor,
                          const cv::Mat &_sum, const cv::Mat &_sqsum, const cv::Mat &_sqsumf,
                          const cv::Mat *_norm1, const cv::Mat *_mask1, cv::Rect _equRect,
                          std::vector<cv::Rect> &_vec, std::vector<int> &_levels,
                          std::vector<double> &_weights, bool _outputLevels,
                          haar::DetectionRecord *record = nullptr);

namespace cv {

// Software model of the candidate finder over the tables in pmem: every 20 x 20 window of
// the picture whose integral images (CV_32SC1 and CV_32FC1, at most 2048 columns) are
// given. Each passing window increments *candidates, without limit, and adds its
// rectangle in the picture to vec (when not null). Throws cv::Exception for images or
// tables it cannot scan.
void find_candidates_f(cv::Mat sum1, cv::Mat sqsum1, unsigned int *candidates, std::vector<cv::Rect> *vec);

}  // namespace cv

namespace haar {

// The first factor of every detection: 1280 x 1024 becomes the 89 x 71 small image.
constexpr double kFirstScaleFactor = 14.420994;

}  // namespace haar

#endif

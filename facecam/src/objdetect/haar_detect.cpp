/*
 * Runs cascade detection over a ladder of scales, evaluating the same integral images with the
 * library's code and, where the cascade fits, with the software model reading pmem.
 * cvHaarDetectObjects forwards to cvHaarDetectObjectsForROC, which picks the scales, lays matrix
 * headers over hw_sum and hw_sqsumf and calls cvSetImagesAndInvoke for each. Rectangles from the
 * library evaluation collect in one list that is grouped after the last scale; the model's windows
 * go to the record. Both buffers must be filled beforehand. pmem, dmean, dvnf and the hidden
 * cascade are shared and rewritten along the way, so two detections must not overlap in time.
 */
#include "haar_detect.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <string>

#include "haar_debug.h"
#include "sumpixels.h"

// The driver does not clear these arrays between scales. Slot 0 therefore means something after a
// model run at the current scale, and otherwise holds older values or the initial zeros. Each
// array takes 1080 * 2024 * 2 floats, about 17.5 MB of static storage.
float dmean[DEBUG_ROWS][DEBUG_COLS][2];
float dvnf[DEBUG_ROWS][DEBUG_COLS][2];

const char *stage_classifier_rom_path = "/mnt/stage_classifier_rom.h";

namespace {

// The grouping distance of the library's detection.
constexpr double kGroupEps = 0.2;

bool recorded(int x, int y) { return x >= 0 && y >= 0 && x < DEBUG_COLS && y < DEBUG_ROWS; }

// The driver's console: its lines as the legacy path prints them, on stdout or to the
// caller's record.
class Console {
 public:
  explicit Console(haar::DetectionRecord *record) : record_(record) {}

  // The implicit this counts as argument 1, so the format is argument 2 and the values start at 3.
  // A line for the record is formatted twice, first to learn its length and then into a string of
  // that size.
  __attribute__((format(printf, 2, 3))) void print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (record_ && record_->console) {
      // The measuring pass consumes the list it is given, so it works on a copy and args stays
      // fresh for the second pass.
      va_list again;
      va_copy(again, args);
      const int n = vsnprintf(nullptr, 0, format, again);
      va_end(again);
      // The count leaves out the terminating zero, hence size() + 1 below, whose last byte lands
      // on the string's own terminator. A negative count, meaning a formatting error, hands the
      // console an empty line.
      std::string line(n > 0 ? (size_t)n : 0, '\0');
      if (n > 0) vsnprintf(&line[0], line.size() + 1, format, args);
      record_->console(line);
    } else {
      vprintf(format, args);
    }
    va_end(args);
  }

  // An error line of the scale: "error: " and its text, kept in the scale's record.
  void error(haar::ReferenceScale &scale, const std::string &what) {
    print("error: %s\r\n", what.c_str());
    scale.errors.push_back(what);
  }

 private:
  haar::DetectionRecord *record_;
};

// The export and the model need a cascade the classifier tables can hold; an earlier
// check has named what they cannot, otherwise the export's reason is printed.
bool export_tables(const haar::HidHaarClassifierCascade &hid, Console &console, haar::ReferenceScale &scale) {
  try {
    haar::fill_classifier_params(hid, &pmem);
  } catch (const haar::CascadeError &e) {
    // The tables may be partly filled when the exception arrives; a stage count of zero keeps them
    // from being taken for a cascade.
    pmem.stagenum = 0;
    console.error(scale, e.what());
    return false;
  }
  if (!haar::write_classifier_header(pmem, stage_classifier_rom_path))
    console.error(scale, "header file not created");
  // A header that could not be written is reported but still counts as exported, because the model
  // works from pmem and not from the file.
  return true;
}

}  // namespace

// Most properties the tables cannot hold are reported and the library evaluation still runs. An
// oversized stage instead ends the call before either evaluation and leaves no entry in
// record->scales. The comparison comes last because it needs both slots of dmean and dvnf filled
// for this scale.
void cvSetImagesAndInvoke(CvHaarClassifierCascade *_cascade, int _stripSize, double _factor,
                          const cv::Mat &_sum, const cv::Mat &_sqsum, const cv::Mat &_sqsumf,
                          const cv::Mat * /*_norm1*/, const cv::Mat * /*_mask1*/, cv::Rect /*_equRect*/,
                          std::vector<cv::Rect> &_vec, std::vector<int> &_levels,
                          std::vector<double> &_weights, bool _outputLevels, haar::DetectionRecord *record) {
  if (!_cascade) CV_Error(cv::Error::StsNullPtr, "Invalid classifier cascade");
  if (_sqsumf.type() != CV_32FC1 || _sqsumf.size() != _sum.size())
    CV_Error(cv::Error::StsUnmatchedSizes,
             "The single-precision squared integral image must match the integral image");

  // 1. The cascade's images at scale 1, and the windows the library evaluates. A tilted
  // integral image is formed only for a cascade that has tilted features.
  haar::create_hidden_cascade(*_cascade);
  if (_sum.type() != CV_32SC1)
    CV_Error(cv::Error::StsUnsupportedFormat, "The integral image must be CV_32SC1");
  const cv::Mat tilted =
      _cascade->hid_cascade->has_tilted_features ? haar::tilted_integral_from_sum(_sum) : cv::Mat();
  // These headers share the matrices' memory and own none of it. The hidden cascade keeps views of
  // them after the call, while tilted is released on return, so images must be set again before
  // any later evaluation.
  CvMat c_sum = cvMat(_sum), c_sqsum = cvMat(_sqsum), c_tilted = cvMat(tilted);
  cvSetImagesForHaarClassifierCascade(_cascade, &c_sum, &c_sqsum, tilted.empty() ? nullptr : &c_tilted, 1.0);
  const haar::HidHaarClassifierCascade &hid = *_cascade->hid_cascade;
  const cv::Size win = _cascade->orig_window_size;
  const cv::Size winSize(cvRound(win.width * _factor), cvRound(win.height * _factor));
  const int ystep = _factor > 2 ? 1 : 2;
  // Both limits are exclusive. The 89 x 71 small image has 90 x 72 integral images, so a 20 x 20
  // window gives x2 = 90 - 1 - 20 = 69 and y2 = min(52, 51) = 51.
  const int y2 = std::min(_stripSize, _sum.rows - 1 - win.height);
  const int x2 = _sum.cols - 1 - win.width;
  // Returning here adds no scale to the record although the caller has already counted a round, so
  // scales can be shorter than rounds.
  if (y2 <= 0 || x2 <= 0) return;

  Console console(record);
  haar::ReferenceScale scale;
  scale.factor = _factor;
  scale.sum_size = _sum.size();
  scale.library_range = cv::Size(x2, y2);
  scale.ystep = ystep;

  // 2. What the classifier tables cannot hold.
  if (ystep != 1) console.error(scale, "ystep");
  if (!hid.is_stump_based) console.error(scale, "stump");
  if (_outputLevels) console.error(scale, "rejectlevels");
  for (const haar::HidHaarStageClassifier &stage : hid.stage_classifier) {
    const int nodes = (int)stage.classifier.size();
    if (nodes > STAGE_CLASSIFIER_MAXNODES) {
      const char kStop[] = "stage_classifier_maxnodes";
      console.print("error: %s\r\n", kStop);
      if (!record) {
        fflush(stdout);
        exit(1);
      }
      record->stopped = kStop;
      return;
    }
    console.print("stage_classifier_nodes %d\r\n", nodes);
  }
  console.print("sizeof node: %d\r\n", (int)sizeof(stage_t));
  console.print("sizeof params: %d\r\n", (int)sizeof(find_candidates_params_t));
  bool exported = false;
  if ((int)hid.stage_classifier.size() > STAGE_CLASSIFIER_MAXSTAGES) {
    console.error(scale, "stage count");
  } else {
    // 3. The classifier tables of this cascade, and their header.
    exported = export_tables(hid, console, scale);
  }

  // 4. The software model scans 20 x 20 windows only.
  if (exported && win != cv::Size(WINDOW_SIZE, WINDOW_SIZE)) console.error(scale, "window size");
  scale.model_ran = exported && win == cv::Size(WINDOW_SIZE, WINDOW_SIZE);
  if (scale.model_ran) {
    unsigned count = 0;
    std::vector<cv::Rect> windows;
    cv::find_candidates_f(_sum, _sqsumf, &count, &windows);
    console.print("candidates found: %d\r\n", (int)count);
    console.print("factor : %f\r\n", _factor);
    scale.model_candidates = count;
    for (const cv::Rect &r : windows) scale.model_windows.push_back(r.tl());
  }

  // 5. The library's own evaluation of the same windows.
  for (int y = 0; y < y2; y += ystep)
    for (int x = 0; x < x2; x += ystep) {
      const haar::WindowEvaluation e = haar::evaluate_window(*_cascade, cv::Point(x, y));
      if (recorded(x, y)) {
        dmean[y][x][1] = (float)e.mean;
        dvnf[y][x][1] = (float)e.variance_norm_factor;
      }
      // Corner and size are rounded separately. At factor 14.420994 the window at (10, 5) becomes
      // the 288 x 288 rectangle at (144, 72).
      const cv::Rect found(cvRound(x * _factor), cvRound(y * _factor), winSize.width, winSize.height);
      int result = e.result;
      if (_outputLevels) {
        // Windows that come within three stages of the end are kept with their level.
        if (result == 1) result = -(int)hid.stage_classifier.size();
        // A result of -i means stage i rejected the window. With 22 stages, a rejection at stage
        // 19 gives 22 - 19 = 3 and is kept with level 19, one at stage 18 gives 4 and is dropped,
        // and a full pass is kept with level 22.
        if ((int)hid.stage_classifier.size() + result < 4) {
          _vec.push_back(found);
          _levels.push_back(-result);
          _weights.push_back(e.stage_sum);
        }
      } else if (result > 0) {
        _vec.push_back(found);
      }
      // Tests e.result because the reject-level branch has turned a pass into a negative number in
      // result.
      if (e.result > 0) scale.library_windows.push_back(cv::Point(x, y));
    }

  // 6. Where the model's normalisation differs from the library's.
  if (scale.model_ran)
    for (int y = 0; y < y2; y += ystep)
      for (int x = 0; x < x2; x += ystep) {
        if (!recorded(x, y)) continue;
        const double dm = (double)dmean[y][x][0] - dmean[y][x][1];
        // The squared difference is compared, so a line appears once the two means are more than
        // about 0.032 apart: 0.03 gives 0.0009 and stays quiet, 0.04 gives 0.0016 and prints.
        if (dm * dm > 0.001) {
          console.print("mean2 mean(%d,%d): %f %f\r\n", x, y, dmean[y][x][0], dmean[y][x][1]);
          scale.mean_lines++;
        }
        const double dv = (double)dvnf[y][x][0] - dvnf[y][x][1];
        if (dv * dv > 0.001) {
          console.print("vnf2 vnf(%d,%d): %f %f\r\n", x, y, dvnf[y][x][0], dvnf[y][x][1]);
          scale.vnf_lines++;
        }
      }
  if (record) record->scales.push_back(std::move(scale));
}

CvSeq *cvHaarDetectObjectsForROC(const CvArr *_img, CvHaarClassifierCascade *cascade, CvMemStorage *storage,
                                 std::vector<int> &rejectLevels, std::vector<double> &levelWeights,
                                 double scaleFactor, int minNeighbors, int flags, CvSize minSize,
                                 CvSize maxSize, bool outputRejectLevels, haar::DetectionRecord *record) {
  if (!cascade) CV_Error(cv::Error::StsNullPtr, "Invalid classifier cascade");
  if (!storage) CV_Error(cv::Error::StsNullPtr, "Null storage pointer");
  CvMat stub;
  int coi = 0;
  const CvMat *img = cvGetMat(_img, &stub, &coi);
  if (coi) CV_Error(cv::Error::BadCOI, "COI is not supported");
  if (CV_MAT_DEPTH(img->type) != CV_8U)
    CV_Error(cv::Error::StsUnsupportedFormat, "Only 8-bit images are supported");
  // The factor is multiplied by this value each round; at 1 or below it would not grow and the
  // loop's size limits might not be reached.
  if (scaleFactor <= 1) CV_Error(cv::Error::StsOutOfRange, "scale factor must be > 1");

  const bool findBiggestObject = (flags & CV_HAAR_FIND_BIGGEST_OBJECT) != 0;
  if (findBiggestObject) flags &= ~CV_HAAR_SCALE_IMAGE;
  // A zero in either dimension lifts the limit to the whole picture, replacing both values.
  if (maxSize.height == 0 || maxSize.width == 0) {
    maxSize.height = img->rows;
    maxSize.width = img->cols;
  }
  haar::create_hidden_cascade(*cascade);
  CvSeq *result_seq = cvCreateSeq(0, sizeof(CvSeq), sizeof(CvAvgComp), storage);

  // The grey picture is not used further: the scales read the integral images as they are.
  const cv::Mat image = cv::cvarrToMat(img);
  cv::Mat grey = image;
  if (CV_MAT_CN(img->type) > 1) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);

  if (flags & (CV_HAAR_FIND_BIGGEST_OBJECT | CV_HAAR_DO_ROUGH_SEARCH))
    flags &= ~(CV_HAAR_SCALE_IMAGE | CV_HAAR_DO_CANNY_PRUNING);

  Console console(record);
  std::vector<cv::Rect> rectList;
  std::vector<int> rweights;
  if (flags & CV_HAAR_SCALE_IMAGE) {
    if (!hw_sum || !hw_sqsumf)
      CV_Error(cv::Error::StsNullPtr, "The integral images hw_sum and hw_sqsumf are not allocated");
    const cv::Size winSize0 = cascade->orig_window_size;
    for (double factor = haar::kFirstScaleFactor;; factor *= scaleFactor) {
      const cv::Size winSize(cvRound(winSize0.width * factor), cvRound(winSize0.height * factor));
      const cv::Size sz(cvRound(img->cols / factor), cvRound(img->rows / factor));
      const cv::Size sz1(sz.width - winSize0.width + 1, sz.height - winSize0.height + 1);
      const cv::Rect equRect(1, 1, winSize0.width - 2, winSize0.height - 2);
      // A smaller scaled image cannot hold one window, and later factors shrink it further, so the
      // loop ends. The same reasoning ends it at maxSize, whereas a window below minSize moves on
      // to the next factor.
      if (sz1.width <= 0 || sz1.height <= 0) break;
      if (winSize.width > maxSize.width || winSize.height > maxSize.height) break;
      if (winSize.width < minSize.width || winSize.height < minSize.height) continue;

      if (record) record->rounds++;
      console.print("Scale factor: %f\r\n", factor);
      console.print("Scaled image size: %d x %d\r\n", sz.width, sz.height);
      console.print("EquRect: %d x %d \r\n", equRect.width, equRect.height);
      console.print("sz1: %d x %d \r\n", sz1.width, sz1.height);

      // The scale's integral images are whatever the two buffers hold, seen at its size.
      const long long entries = (long long)(sz.height + 1) * (sz.width + 1);
      // The first scale of a 1280 x 1024 picture needs 72 * 90 = 6480 entries, or 25,920 bytes,
      // which fits. A scale that does not fit is skipped, and later, smaller ones may still run.
      if (entries * (long long)sizeof(int) > HW_SUM_BYTES ||
          entries * (long long)sizeof(float) > HW_SQSUMF_BYTES) {
        console.print("error: integral images exceed hw_sum\r\n");
        continue;
      }
      const cv::Mat sum1(sz.height + 1, sz.width + 1, CV_32SC1, hw_sum);
      const cv::Mat sqsumf1(sz.height + 1, sz.width + 1, CV_32FC1, hw_sqsumf);
      // The squared integral is rebuilt from sum1 in double precision rather than widened from
      // hw_sqsumf, so the library's normalisation does not depend on the single-precision buffer
      // that the model reads.
      const cv::Mat sqsum1 = haar::squared_integral_from_sum(sum1);

      const int ystep = factor > 2 ? 1 : 2;
      // Rounds the number of rows up to a multiple of ystep: 51 rows become 52 at a step of 2 and
      // stay 51 at a step of 1.
      const int stripSize = ((sz1.height + ystep - 1) / ystep) * ystep;
      console.print("Detect single scale: stripCount=%d, stripSize=%d, ystep=%d\r\n", 1, stripSize, ystep);
      cvSetImagesAndInvoke(cascade, stripSize, factor, sum1, sqsum1, sqsumf1, nullptr, nullptr, equRect,
                           rectList, rejectLevels, levelWeights, outputRejectLevels, record);
      if (record && !record->stopped.empty()) return nullptr;
      console.print("Found %d candidates so far ...\r\n", (int)rectList.size());
    }
  }
  console.print("Found total %d candidates\r\n", (int)rectList.size());

  if (minNeighbors != 0 || findBiggestObject) {
    // This overload groups the levels and weights along with the rectangles, so the three lists
    // must be of equal length; the caller's two vectors should arrive empty. rweights stays empty
    // here, which is why neighbors falls back to 0 below.
    if (outputRejectLevels)
      cv::groupRectangles(rectList, rejectLevels, levelWeights, minNeighbors, kGroupEps);
    else
      cv::groupRectangles(rectList, rweights, std::max(minNeighbors, 1), kGroupEps);
  } else {
    rweights.resize(rectList.size(), 0);
  }

  if (findBiggestObject && !rectList.empty()) {
    CvAvgComp result_comp = {cvRect(0, 0, 0, 0), 0};
    for (size_t i = 0; i < rectList.size(); i++) {
      const cv::Rect r = rectList[i];
      if (r.area() > result_comp.rect.width * result_comp.rect.height) {
        result_comp.rect = cvRect(r.x, r.y, r.width, r.height);
        result_comp.neighbors = rweights.empty() ? 0 : rweights[i];
      }
    }
    cvSeqPush(result_seq, &result_comp);
    if (record) record->detections.push_back(result_comp);
  } else {
    for (size_t i = 0; i < rectList.size(); i++) {
      const cv::Rect r = rectList[i];
      CvAvgComp c = {cvRect(r.x, r.y, r.width, r.height), rweights.empty() ? 0 : rweights[i]};
      cvSeqPush(result_seq, &c);
      if (record) record->detections.push_back(c);
    }
  }
  return result_seq;
}

// The two vectors merely satisfy the longer signature: with reject levels off, nothing is appended
// to them and grouping uses the neighbour counts.
CvSeq *cvHaarDetectObjects(const CvArr *image, CvHaarClassifierCascade *cascade, CvMemStorage *storage,
                           double scale_factor, int min_neighbors, int flags, CvSize min_size,
                           CvSize max_size, haar::DetectionRecord *record) {
  std::vector<int> fakeLevels;
  std::vector<double> fakeWeights;
  return cvHaarDetectObjectsForROC(image, cascade, storage, fakeLevels, fakeWeights, scale_factor,
                                   min_neighbors, flags, min_size, max_size, false, record);
}

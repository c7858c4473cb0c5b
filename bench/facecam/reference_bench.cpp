// ms per frame of the reference path's two evaluations of the first scale, the software
// model of the candidate finder and the library's evaluation of the hidden cascade,
// beside the candidate finder's body and the vision library's cascade detector covering
// the same 20 x 20 windows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "face_kernels.h"
#include "face_pictures.h"
#include "haar_detect.h"
#include "peer_table.h"
#include "sumpixels.h"

int *hw_sum;
float *hw_sqsumf;

namespace {

const std::string kCascade = std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml";

struct Inputs {
  std::vector<unsigned char> smooth = std::vector<unsigned char>(SMALL_ROWS * SMALL_COLS);
  std::vector<int> sum = std::vector<int>(SUM_ROWS * SUM_COLS);
  std::vector<float> sqsum = std::vector<float>(SUM_ROWS * SUM_COLS);
  std::vector<unsigned> pt = std::vector<unsigned>(CANDIDATE_WORDS);
  cv::Mat sum_mat, sqsumf_mat, sqsum_mat;
  CvHaarClassifierCascade cascade{haar::load_haar_classifier_cascade(kCascade)};
  cv::CascadeClassifier detector{kCascade};
  std::vector<cv::Mat> crops;

  Inputs() {
    // messi5.jpg with the face at the program's scale, through the chain's bodies.
    static unsigned short store[NUMROWS * NUMPADCOLS];
    static unsigned char y[NUMROWS * NUMCOLS], eq[NUMROWS * NUMCOLS], s[SMALL_ROWS * SMALL_COLS];
    face_pictures::fill_frame_store(face_pictures::messi(), store);
    ycbcr_pad2y(store, y);
    equalize_hist(y, eq);
    subsample(eq, s);
    gaussb(s, smooth.data());
    integralf(smooth.data(), sum.data(), sqsum.data());
    sum_mat = cv::Mat(SUM_ROWS, SUM_COLS, CV_32SC1, sum.data());
    sqsumf_mat = cv::Mat(SUM_ROWS, SUM_COLS, CV_32FC1, sqsum.data());
    sqsum_mat = haar::squared_integral_from_sum(sum_mat);
    haar::fill_classifier_params(haar::create_hid_haar_classifier_cascade(cascade), &pmem);
    CvMat s_arr = cvMat(sum_mat), q_arr = cvMat(sqsum_mat);
    cvSetImagesForHaarClassifierCascade(&cascade, &s_arr, &q_arr, nullptr, 1.0);
    // At the window's own scale the detector scans every second position; four crops
    // shifted by one pixel cover every window, as ours do.
    const cv::Mat image(SMALL_ROWS, SMALL_COLS, CV_8UC1, smooth.data());
    for (int dy = 0; dy < 2; dy++)
      for (int dx = 0; dx < 2; dx++)
        crops.push_back(image(cv::Rect(dx, dy, SMALL_COLS - dx, SMALL_ROWS - dy)).clone());
  }
};

Inputs &inputs() {
  static Inputs *in = new Inputs;
  return *in;
}

void BM_software_model(benchmark::State &state) {
  Inputs &in = inputs();
  for (auto _ : state) {
    unsigned count = 0;
    std::vector<cv::Rect> windows;
    cv::find_candidates_f(in.sum_mat, in.sqsumf_mat, &count, &windows);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_software_model)->Unit(benchmark::kMillisecond);

// The windows the driver evaluates at the first scale, x 0..68 and y 0..50.
void BM_library_evaluation(benchmark::State &state) {
  Inputs &in = inputs();
  for (auto _ : state) {
    int passing = 0;
    for (int y = 0; y < SUM_ROWS - 1 - WINDOW_SIZE; y++)
      for (int x = 0; x < SUM_COLS - 1 - WINDOW_SIZE; x++)
        passing += haar::evaluate_window(in.cascade, {x, y}).result > 0;
    benchmark::DoNotOptimize(passing);
  }
}
BENCHMARK(BM_library_evaluation)->Unit(benchmark::kMillisecond);

// What the library evaluation needs beyond the two integral images the path is given.
void BM_exact_squared_integral(benchmark::State &state) {
  Inputs &in = inputs();
  for (auto _ : state) benchmark::DoNotOptimize(haar::squared_integral_from_sum(in.sum_mat).data);
}
BENCHMARK(BM_exact_squared_integral)->Unit(benchmark::kMillisecond);

void BM_find_candidates_hls_body(benchmark::State &state) {
  Inputs &in = inputs();
  for (auto _ : state) {
    find_candidates_hls(in.sum.data(), in.sqsum.data(), in.pt.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_find_candidates_hls_body)->Unit(benchmark::kMillisecond);

void BM_cascade_opencv(benchmark::State &state) {
  Inputs &in = inputs();
  for (auto _ : state) {
    std::vector<cv::Rect> found;
    for (const cv::Mat &crop : in.crops)
      in.detector.detectMultiScale(crop, found, 1.1, 0, 0, cv::Size(WINDOW_SIZE, WINDOW_SIZE),
                                   cv::Size(WINDOW_SIZE, WINDOW_SIZE));
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_cascade_opencv)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  bench::run_on_one_core();
  printf("input: messi5.jpg at the program's scale, the first scale's windows of the frontal-face cascade\n");
  bench::PeerTableReporter reporter(
      {{"software model", "BM_software_model", "", "BM_cascade_opencv"},
       {"library evaluation", "BM_library_evaluation", "", "BM_cascade_opencv"},
       {"candidate finder", "BM_find_candidates_hls_body", "", "BM_cascade_opencv"}});
  return bench::run_benchmarks(argc, argv, reporter);
}

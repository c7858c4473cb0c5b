// ms per frame of every detection kernel (body and host variant), of the chain and of the
// processing step, beside the nearest vision-library calls in the same run. The process
// is held on one core, so the runtime's accelerator thread shares it with the processor,
// and the library runs single-threaded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "face_kernels.h"
#include "face_pictures.h"
#include "img_filters.h"
#include "peer_table.h"
#include "sds_lib.h"

namespace {

struct Buffers {
  unsigned short *store = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
  unsigned short *previous = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
  unsigned int *points[2] = {static_cast<unsigned int *>(sds_alloc(CANDIDATE_BYTES)),
                             static_cast<unsigned int *>(sds_alloc(CANDIDATE_BYTES))};
  std::vector<unsigned char> y = std::vector<unsigned char>(NUMROWS * NUMCOLS);
  std::vector<unsigned char> eq = std::vector<unsigned char>(NUMROWS * NUMCOLS);
  std::vector<unsigned char> small = std::vector<unsigned char>(SMALL_ROWS * SMALL_COLS);
  std::vector<unsigned char> smooth = std::vector<unsigned char>(SMALL_ROWS * SMALL_COLS);
  std::vector<int> sum = std::vector<int>(SUM_ROWS * SUM_COLS);
  std::vector<float> sqsum = std::vector<float>(SUM_ROWS * SUM_COLS);
  std::vector<unsigned> pt = std::vector<unsigned>(CANDIDATE_WORDS);
  cv::CascadeClassifier detector{std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml"};

  Buffers() {
    // messi5.jpg with the face at the program's scale, run once through the bodies.
    face_pictures::fill_frame_store(face_pictures::messi(), store);
    face_pictures::fill_frame_store(face_pictures::messi(3, 2), previous);
    ycbcr_pad2y(store, y.data());
    equalize_hist(y.data(), eq.data());
    subsample(eq.data(), small.data());
    gaussb(small.data(), smooth.data());
    integralf(smooth.data(), sum.data(), sqsum.data());
    find_candidates_hls(sum.data(), sqsum.data(), pt.data());
    points[1][0] = pt[0];
    for (unsigned i = 1; i <= pt[0]; i++) points[1][i] = pt[i];
  }
};

Buffers &buffers() {
  static Buffers *b = new Buffers;
  return *b;
}

cv::Mat frame_mat(unsigned short *store) { return cv::Mat(NUMROWS, NUMCOLS, CV_8UC2, store, NUMPADCOLS * 2); }
cv::Mat luma_mat(std::vector<unsigned char> &v) { return cv::Mat(NUMROWS, NUMCOLS, CV_8UC1, v.data()); }
cv::Mat small_mat(std::vector<unsigned char> &v) {
  return cv::Mat(SMALL_ROWS, SMALL_COLS, CV_8UC1, v.data());
}

#define KERNEL_BENCHMARK(name, ...)         \
  void BM_##name(benchmark::State &state) { \
    Buffers &b = buffers();                 \
    for (auto _ : state) {                  \
      __VA_ARGS__;                          \
      benchmark::ClobberMemory();           \
    }                                       \
  }                                         \
  BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)

KERNEL_BENCHMARK(ycbcr_pad2y_body, ycbcr_pad2y(b.store, b.y.data()));
KERNEL_BENCHMARK(ycbcr_pad2y_opencv, cv::Mat y = luma_mat(b.y); cv::extractChannel(frame_mat(b.store), y, 0));
KERNEL_BENCHMARK(equalize_hist_body, equalize_hist(b.y.data(), b.eq.data()));
KERNEL_BENCHMARK(equalize_hist_opencv, cv::Mat eq = luma_mat(b.eq); cv::equalizeHist(luma_mat(b.y), eq));
KERNEL_BENCHMARK(subsample_body, subsample(b.eq.data(), b.small.data()));
KERNEL_BENCHMARK(subsample_fast, subsample_fast(b.eq.data(), b.small.data()));
KERNEL_BENCHMARK(subsample_opencv, cv::Mat s = small_mat(b.small);
                 cv::resize(luma_mat(b.eq), s, s.size(), 0, 0, cv::INTER_NEAREST));
KERNEL_BENCHMARK(gaussb_body, gaussb(b.small.data(), b.smooth.data()));
KERNEL_BENCHMARK(gaussb_opencv, cv::Mat g = small_mat(b.smooth);
                 cv::GaussianBlur(small_mat(b.small), g, cv::Size(3, 3), 0.7956, 0, cv::BORDER_REFLECT_101));
KERNEL_BENCHMARK(integralf_body, integralf(b.smooth.data(), b.sum.data(), b.sqsum.data()));
KERNEL_BENCHMARK(integralf_opencv, cv::Mat sum(SUM_ROWS, SUM_COLS, CV_32SC1, b.sum.data());
                 cv::Mat sq(SUM_ROWS, SUM_COLS, CV_32FC1, b.sqsum.data());
                 cv::integral(small_mat(b.smooth), sum, sq, CV_32S, CV_32F));
KERNEL_BENCHMARK(find_candidates_hls_body, find_candidates_hls(b.sum.data(), b.sqsum.data(), b.pt.data()));
KERNEL_BENCHMARK(find_candidates_hls_fast,
                 find_candidates_hls_fast(b.sum.data(), b.sqsum.data(), b.pt.data()));
// The library scans every second position at the window's own scale: a quarter of ours.
KERNEL_BENCHMARK(find_candidates_hls_opencv, std::vector<cv::Rect> found;
                 b.detector.detectMultiScale(small_mat(b.smooth), found, 1.1, 0, 0, cv::Size(20, 20),
                                             cv::Size(20, 20)));

// The chain as the stubs run it, joined.
KERNEL_BENCHMARK(chain_body, preprocessing_detect(b.store, b.points[0]);
                 for (int id = 0; id <= 5; id++) sds_wait(id));
KERNEL_BENCHMARK(chain_opencv, cv::Mat y = luma_mat(b.y); cv::extractChannel(frame_mat(b.store), y, 0);
                 cv::Mat eq = luma_mat(b.eq); cv::equalizeHist(y, eq); cv::Mat s = small_mat(b.small);
                 cv::resize(eq, s, s.size(), 0, 0, cv::INTER_NEAREST); cv::Mat g = small_mat(b.smooth);
                 cv::GaussianBlur(s, g, cv::Size(3, 3), 0.7956, 0, cv::BORDER_REFLECT_101);
                 std::vector<cv::Rect> found;
                 b.detector.detectMultiScale(g, found, 1.1, 0, 0, cv::Size(20, 20), cv::Size(20, 20)));

// Steps 1 to 5 of the processing step without its console line: the chain on one frame
// store while the previous candidates are drawn on another.
void BM_processing_step(benchmark::State &state) {
  Buffers &b = buffers();
  bool ptbuf = 0;
  for (auto _ : state) {
    preprocessing_detect(b.store, b.points[ptbuf]);
    postprocessing(b.previous, b.points[ptbuf ^ 1]);
    for (int id = 0; id <= 5; id++) sds_wait(id);
    benchmark::DoNotOptimize(b.points[ptbuf][0]);
    ptbuf = !ptbuf;
  }
}
BENCHMARK(BM_processing_step)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  bench::run_on_one_core();
  printf("input: messi5.jpg at the program's scale, %u candidates\n", buffers().pt[0]);

  std::vector<bench::PeerRow> rows;
  for (const char *k :
       {"ycbcr_pad2y", "equalize_hist", "subsample", "gaussb", "integralf", "find_candidates_hls", "chain"}) {
    const std::string n = std::string("BM_") + k;
    rows.push_back({k, n + "_body", n + "_fast", n + "_opencv"});
  }
  bench::PeerTableReporter reporter(rows, [](const bench::PeerTableReporter &t) {
    const double step = t.ms("BM_processing_step");
    if (step > 0)
      printf("\nprocessing step %.3f ms (%.0f frames/s on one core); %.2f x the opencv chain\n", step,
             1000.0 / step, step / t.ms("BM_chain_opencv"));
  });
  return bench::run_benchmarks(argc, argv, reporter);
}

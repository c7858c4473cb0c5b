// ms per frame of every detection kernel (body and host variant), of the chain and of the
// processing step, beside the nearest vision-library calls in the same run. The process
// is held on one core, so the runtime's accelerator thread shares it with the processor,
// and the library runs single-threaded. The step runs on frame stores that are not in
// cache, as a fresh camera frame is not, beside the floor: a copy of the picture bytes
// the step must read, from the same cold stores.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "face_kernels.h"
#include "face_pictures.h"
#include "img_filters.h"
#include "overlay.h"
#include "preprocessing_fused.h"
#include "cold_pool.h"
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
KERNEL_BENCHMARK(find_candidates_hls_sse2,
                 find_candidates_hls_sse2(b.sum.data(), b.sqsum.data(), b.pt.data()));
// At the window's own scale the library scans every second position; four crops shifted
// by one pixel test every window, as the candidate finder does.
KERNEL_BENCHMARK(find_candidates_hls_opencv,
                 benchmark::DoNotOptimize(face_pictures::detector_windows(b.detector, b.smooth)));

// The six bodies one after another, as the chain defines them.
void bodies_one_by_one(Buffers &b, unsigned short *store, unsigned *pt) {
  ycbcr_pad2y(store, b.y.data());
  equalize_hist(b.y.data(), b.eq.data());
  subsample(b.eq.data(), b.small.data());
  gaussb(b.small.data(), b.smooth.data());
  integralf(b.smooth.data(), b.sum.data(), b.sqsum.data());
  find_candidates_hls(b.sum.data(), b.sqsum.data(), pt);
}

// The host twins one after another, where a kernel has one: the stubs' work before the
// chain was fused, with the candidate finder's twin as it now is.
void twins_one_by_one(Buffers &b, unsigned short *store, unsigned *pt) {
  ycbcr_pad2y(store, b.y.data());
  equalize_hist(b.y.data(), b.eq.data());
  subsample_fast(b.eq.data(), b.small.data());
  gaussb(b.small.data(), b.smooth.data());
  integralf(b.smooth.data(), b.sum.data(), b.sqsum.data());
  find_candidates_hls_fast(b.sum.data(), b.sqsum.data(), pt);
}

// What a user of the library would write instead; the detector forms its own integral
// images.
void opencv_chain(Buffers &b, unsigned short *store) {
  cv::Mat y = luma_mat(b.y);
  cv::extractChannel(frame_mat(store), y, 0);
  cv::Mat eq = luma_mat(b.eq);
  cv::equalizeHist(y, eq);
  cv::Mat s = small_mat(b.small);
  cv::resize(eq, s, s.size(), 0, 0, cv::INTER_NEAREST);
  cv::Mat g = small_mat(b.smooth);
  cv::GaussianBlur(s, g, cv::Size(3, 3), 0.7956, 0, cv::BORDER_REFLECT_101);
  benchmark::DoNotOptimize(face_pictures::detector_windows(b.detector, b.smooth));
}

// The chain as the program starts and joins it: through the stubs, fused.
void stubs_joined(unsigned short *store, unsigned *pt) {
  preprocessing_detect(store, pt);
  for (int id = 0; id <= 5; id++) sds_wait(id);
}

KERNEL_BENCHMARK(chain_body, bodies_one_by_one(b, b.store, b.pt.data()));
KERNEL_BENCHMARK(chain_twins, twins_one_by_one(b, b.store, b.pt.data()));
KERNEL_BENCHMARK(chain_fast, stubs_joined(b.store, b.points[0]));
KERNEL_BENCHMARK(chain_opencv, opencv_chain(b, b.store));

// Frame stores enough to span the cold pool, each holding the picture, taken in turn so
// that each step reads one that is not in cache.
struct ColdStores {
  std::vector<unsigned short *> store = std::vector<unsigned short *>(bench::cold_sets(FRAME_STORE_BYTES));
  std::vector<unsigned char> copy = std::vector<unsigned char>(NUMROWS * NUMCOLS * 2);
  std::size_t next = 0;
  ColdStores() {
    for (unsigned short *&s : store) {
      s = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
      memcpy(s, buffers().store, FRAME_STORE_BYTES);
    }
  }
  unsigned short *take() {
    next = (next + 1) % store.size();
    return store[next];
  }
};

ColdStores &cold() {
  static ColdStores *c = new ColdStores;
  return *c;
}

// Steps 1 to 5 of the processing step without its console line: the chain on a cold frame
// store while the previous candidates are drawn on another, joined.
template <class Chain>
void step(benchmark::State &state, Chain chain) {
  Buffers &b = buffers();
  ColdStores &c = cold();
  bool ptbuf = 0;
  for (auto _ : state) {
    unsigned short *store = c.take();
    chain(b, store, b.points[ptbuf]);
    benchmark::DoNotOptimize(b.points[ptbuf][0]);
    ptbuf = !ptbuf;
  }
}

void BM_step_fused(benchmark::State &state) {
  step(state, [](Buffers &b, unsigned short *store, unsigned *pt) {
    preprocessing_detect(store, pt);
    postprocessing(b.previous, b.points[pt == b.points[0]]);
    for (int id = 0; id <= 5; id++) sds_wait(id);
  });
}
void BM_step_bodies(benchmark::State &state) {
  step(state, [](Buffers &b, unsigned short *store, unsigned *pt) {
    bodies_one_by_one(b, store, pt);
    postprocessing(b.previous, b.points[pt == b.points[0]]);
  });
}
void BM_step_twins(benchmark::State &state) {
  step(state, [](Buffers &b, unsigned short *store, unsigned *pt) {
    twins_one_by_one(b, store, pt);
    postprocessing(b.previous, b.points[pt == b.points[0]]);
  });
}
void BM_step_opencv(benchmark::State &state) {
  step(state, [](Buffers &b, unsigned short *store, unsigned *pt) {
    opencv_chain(b, store);
    postprocessing(b.previous, b.points[pt == b.points[0]]);
  });
}
// What the step cannot go below: the frame store's picture, 1280 words of each row, read
// from memory, here copied out.
void BM_step_floor(benchmark::State &state) {
  ColdStores &c = cold();
  for (auto _ : state) {
    const unsigned short *store = c.take();
    for (int r = 0; r < NUMROWS; r++)
      memcpy(c.copy.data() + r * NUMCOLS * 2, store + r * NUMPADCOLS, NUMCOLS * 2);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_step_floor)->Unit(benchmark::kMillisecond);
// The fused schedule's one pass over the picture, on cold stores and on one in cache.
void BM_luma_histogram_cold(benchmark::State &state) {
  ColdStores &c = cold();
  unsigned hist[256];
  for (auto _ : state) {
    luma_histogram(c.take(), hist, buffers().small.data());
    benchmark::DoNotOptimize(hist[0]);
  }
}
void BM_luma_histogram_warm(benchmark::State &state) {
  unsigned hist[256];
  for (auto _ : state) {
    luma_histogram(buffers().store, hist, buffers().small.data());
    benchmark::DoNotOptimize(hist[0]);
  }
}
BENCHMARK(BM_luma_histogram_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_luma_histogram_warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_step_fused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_step_bodies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_step_twins)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_step_opencv)->Unit(benchmark::kMillisecond);

// The processing step on one frame store that stays in cache.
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
  rows.push_back({"find_candidates_hls sse2", "BM_find_candidates_hls_body", "BM_find_candidates_hls_sse2",
                  "BM_find_candidates_hls_opencv"});
  rows.push_back({"chain, twins one by one", "BM_chain_body", "BM_chain_twins", "BM_chain_opencv"});
  rows.push_back({"step, cold store: fused", "BM_step_bodies", "BM_step_fused", "BM_step_opencv"});
  rows.push_back({"step, cold store: twins", "BM_step_bodies", "BM_step_twins", "BM_step_opencv"});
  bench::PeerTableReporter reporter(rows, [](const bench::PeerTableReporter &t) {
    const double fused = t.ms("BM_step_fused"), floor = t.ms("BM_step_floor");
    if (fused > 0 && floor > 0 && t.has("BM_step_opencv"))
      printf(
          "\nstep on a cold frame store: fused %.3f ms, floor (cold copy of the picture) %.3f ms: %.2f x the "
          "floor (target 2), %.2f x the opencv chain (target 0.5); bodies %.2f x, twins %.2f x the fused\n",
          fused, floor, fused / floor, fused / t.ms("BM_step_opencv"), t.ms("BM_step_bodies") / fused,
          t.ms("BM_step_twins") / fused);
    if (fused > 0) bench::print_cold_pool();
    const double step = t.ms("BM_processing_step");
    if (step > 0)
      printf(
          "processing step, frame store in cache: %.3f ms (%.0f frames/s on one core); %.2f x the opencv "
          "chain\n",
          step, 1000.0 / step, step / t.ms("BM_chain_opencv"));
  });
  return bench::run_benchmarks(argc, argv, reporter);
}

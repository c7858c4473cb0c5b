// ms per frame of every motion kernel (body and host variant), of the whole chain and
// of the processing step, beside the same work built from vision-library calls. The
// whole-chain rows read and write frame stores that rotate through a pool measured to
// outgrow the caches (cold_pool.h), as a camera's fresh frames do, beside the floor: one cold
// pass that moves the bytes the step must move (two frame stores in, one out). The
// process is held on one core, so the runtime's accelerator thread shares it with the
// processor, and the library runs single-threaded.
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstdint>
#include <emmintrin.h>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "cold_pool.h"
#include "peer_table.h"
#include "frame_size.h"
#include "hw_motion_detect.h"
#include "img_filters.h"
#include "sds_lib.h"
#ifdef HAVE_PROCESSING_STEP
#include "map.h"
#include "motion_demo.h"
#endif

namespace {

using Picture = std::vector<unsigned short>;
using Mask = std::vector<unsigned char>;

// YUYV frame store of a BGR picture scaled to 1280x1024, in sds_alloc memory.
unsigned short *frame_store_from(const cv::Mat &bgr) {
  cv::Mat scaled, yuv;
  cv::resize(bgr, scaled, cv::Size(NUMCOLS, NUMROWS), 0, 0, cv::INTER_AREA);
  cv::cvtColor(scaled, yuv, cv::COLOR_BGR2YUV);
  auto *store = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
  for (int r = 0; r < NUMROWS; r++)
    for (int c = 0; c < NUMCOLS; c++) {
      const cv::Vec3b p = yuv.at<cv::Vec3b>(r, c);
      store[r * NUMPADCOLS + c] = static_cast<unsigned short>(p[0] | (p[c % 2 ? 2 : 1] << 8));
    }
  return store;
}

// Two successive frames of the walking-people clip, or a moving pattern without it,
// copied into enough sets of frame stores to span the cold pool, so that a pass over all
// of them leaves none in cache.
struct FrameSet {
  unsigned short *previous, *current, *output;
};

struct Frames {
  std::vector<FrameSet> sets = std::vector<FrameSet>(bench::cold_sets(3 * FRAME_STORE_BYTES));
  unsigned short *previous, *current, *output;  // set 0, for the single kernels
  Frames() {
    cv::VideoCapture clip(std::string(SAMPLE_DATA_DIR) + "/vtest.avi");
    cv::Mat a, b;
    if (!(clip.read(a) && clip.read(b) && clip.read(b))) {
      a = cv::Mat(480, 640, CV_8UC3);
      cv::randu(a, 0, 255);
      cv::warpAffine(a, b, cv::Mat_<double>({2, 3}, {1, 0, 3, 0, 1, 0}), a.size());
    }
    for (FrameSet &set : sets) {
      set.previous = frame_store_from(a);
      set.current = frame_store_from(b);
      set.output = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
    }
    previous = sets[0].previous;
    current = sets[0].current;
    output = sets[0].output;
  }
};

const Frames &frames() {
  static const Frames f;
  return f;
}

// The next set of frame stores, round robin.
const FrameSet &next_set() {
  static std::size_t k = 0;
  k = (k + 1) % frames().sets.size();
  return frames().sets[k];
}

// Stage images of one chain run, filled once so that each kernel sees real input.
struct Stages {
  Picture yc_prev, yc_in, pass1, pass2, pass3, combo;
  Mask edges_prev, edges_in, motion, median;
  unsigned count = 0;
  Stages()
      : yc_prev(PICTURE_PIXELS),
        yc_in(PICTURE_PIXELS),
        pass1(PICTURE_PIXELS),
        pass2(PICTURE_PIXELS),
        pass3(PICTURE_PIXELS),
        combo(PICTURE_PIXELS),
        edges_prev(PICTURE_PIXELS),
        edges_in(PICTURE_PIXELS),
        motion(PICTURE_PIXELS),
        median(PICTURE_PIXELS) {
    pad_fast(frames().previous, yc_prev.data());
    pad_fast(frames().current, yc_in.data());
    sobel_filter_pass_fast(yc_in.data(), edges_in.data(), pass1.data());
    sobel_filter_fast(yc_prev.data(), edges_prev.data());
    diff_image(edges_in.data(), edges_prev.data(), pass1.data(), pass2.data(), motion.data());
    median_char_filter_pass_fast(MOTION_MEDIAN_THRESHOLD, motion.data(), pass2.data(), median.data(),
                                 pass3.data(), &count);
    combo_image_fast(MOTION_PASS_THROUGH, median.data(), pass3.data(), combo.data());
  }
};

Stages &stages() {
  static Stages s;
  return s;
}

// ---- the same work from vision-library calls ----

cv::Mat picture_mat(unsigned short *p) { return cv::Mat(NUMROWS, NUMCOLS, CV_16UC1, p); }
cv::Mat mask_mat(unsigned char *m) { return cv::Mat(NUMROWS, NUMCOLS, CV_8UC1, m); }
cv::Mat store_mat(unsigned short *s) { return cv::Mat(NUMROWS, NUMPADCOLS, CV_16UC1, s); }

void zero_frame(cv::Mat &m, int width) {
  m.rowRange(0, width).setTo(0);
  m.rowRange(NUMROWS - width, NUMROWS).setTo(0);
  m.colRange(0, width).setTo(0);
  m.colRange(NUMCOLS - width, NUMCOLS).setTo(0);
}

void peer_pad(unsigned short *store, unsigned short *picture) {
  store_mat(store).colRange(0, NUMCOLS).copyTo(picture_mat(picture));
}

// Intermediate images live between calls, as in any pipeline that runs per frame:
// allocating them anew would time the page faults, not the library.
struct PeerWork {
  cv::Mat luma, gx, gy, ax, ay, sum, is_edge, changed, sum5, sum3, ring, centre, ring_ok, sum_ok;
};
PeerWork &work() {
  static PeerWork w;
  return w;
}

void peer_sobel(unsigned short *picture, unsigned char *edges) {
  cv::Mat &luma = work().luma, &gx = work().gx, &gy = work().gy, &ax = work().ax, &ay = work().ay,
          &sum = work().sum;
  cv::extractChannel(cv::Mat(NUMROWS, NUMCOLS, CV_8UC2, picture), luma, 0);
  cv::Sobel(luma, gx, CV_16S, 1, 0, 3);
  cv::Sobel(luma, gy, CV_16S, 0, 1, 3);
  // Saturating at 255 keeps the test "above 100" exact.
  cv::convertScaleAbs(gx, ax);
  cv::convertScaleAbs(gy, ay);
  cv::add(ax, ay, sum);
  cv::Mat out = mask_mat(edges);
  cv::threshold(sum, out, 100, 255, cv::THRESH_BINARY);
  zero_frame(out, 1);
}

void peer_sobel_pass(unsigned short *picture, unsigned char *edges, unsigned short *original) {
  peer_sobel(picture, edges);
  picture_mat(picture).copyTo(picture_mat(original));
}

void peer_diff(unsigned char *current, unsigned char *previous, unsigned short *original,
               unsigned short *original_output, unsigned char *motion) {
  cv::Mat &is_edge = work().is_edge, &changed = work().changed;
  cv::compare(mask_mat(current), 253, is_edge, cv::CMP_GT);
  cv::compare(mask_mat(current), mask_mat(previous), changed, cv::CMP_NE);
  cv::Mat out = mask_mat(motion);
  cv::bitwise_and(is_edge, changed, out);
  picture_mat(original).copyTo(picture_mat(original_output));
}

// Threshold 100: window sum / 32 >= 100 is a sum of at least 3200.
void peer_median(unsigned char *mask, unsigned short *pix, unsigned char *median, unsigned short *pix_out,
                 unsigned *count) {
  cv::Mat &sum5 = work().sum5, &sum3 = work().sum3, &ring = work().ring, &centre = work().centre,
          &ring_ok = work().ring_ok, &sum_ok = work().sum_ok;
  cv::boxFilter(mask_mat(mask), sum5, CV_16U, cv::Size(5, 5), cv::Point(-1, -1), false);
  cv::boxFilter(mask_mat(mask), sum3, CV_16U, cv::Size(3, 3), cv::Point(-1, -1), false);
  cv::subtract(sum5, sum3, ring);
  cv::compare(mask_mat(mask), 0, centre, cv::CMP_NE);
  cv::compare(ring, 509, ring_ok, cv::CMP_GT);
  cv::compare(sum5, 3199, sum_ok, cv::CMP_GT);
  cv::Mat out = mask_mat(median);
  cv::bitwise_and(centre, ring_ok, out);
  cv::bitwise_and(out, sum_ok, out);
  zero_frame(out, 2);
  *count = static_cast<unsigned>(cv::countNonZero(out));
  picture_mat(pix).copyTo(picture_mat(pix_out));
}

void peer_combo(unsigned char *motion, unsigned short *original, unsigned short *out) {
  static const cv::Mat red = [] {
    cv::Mat m(NUMROWS, NUMCOLS, CV_16UC1);
    for (int r = 0; r < NUMROWS; r++)
      for (int c = 0; c < NUMCOLS; c++) m.at<unsigned short>(r, c) = c % 2 ? 0xFF4C : 0x544C;
    return m;
  }();
  cv::Mat o = picture_mat(out);
  picture_mat(original).copyTo(o);
  red.copyTo(o, mask_mat(motion));
}

void peer_ext(unsigned short *picture, unsigned short *store) {
  cv::Mat s = store_mat(store);
  picture_mat(picture).copyTo(s.colRange(0, NUMCOLS));
  s.colRange(NUMCOLS, NUMPADCOLS).setTo(0);
}

void peer_chain(unsigned short *previous, unsigned short *current, unsigned short *output, unsigned *count) {
  Stages &s = stages();
  peer_pad(previous, s.yc_prev.data());
  peer_pad(current, s.yc_in.data());
  peer_sobel_pass(s.yc_in.data(), s.edges_in.data(), s.pass1.data());
  peer_sobel(s.yc_prev.data(), s.edges_prev.data());
  peer_diff(s.edges_in.data(), s.edges_prev.data(), s.pass1.data(), s.pass2.data(), s.motion.data());
  peer_median(s.motion.data(), s.pass2.data(), s.median.data(), s.pass3.data(), count);
  peer_combo(s.median.data(), s.pass3.data(), s.combo.data());
  peer_ext(s.combo.data(), output);
}

template <class Fn>
void chain_of(Fn pad_k, decltype(sobel_filter) *sobel_k, decltype(sobel_filter_pass) *sobel_pass_k,
              decltype(diff_image) *diff_k, decltype(median_char_filter_pass) *median_k,
              decltype(combo_image) *combo_k, Fn ext_k, unsigned short *previous, unsigned short *current,
              unsigned short *output, unsigned *count) {
  Stages &s = stages();
  pad_k(previous, s.yc_prev.data());
  pad_k(current, s.yc_in.data());
  sobel_pass_k(s.yc_in.data(), s.edges_in.data(), s.pass1.data());
  sobel_k(s.yc_prev.data(), s.edges_prev.data());
  diff_k(s.edges_in.data(), s.edges_prev.data(), s.pass1.data(), s.pass2.data(), s.motion.data());
  median_k(MOTION_MEDIAN_THRESHOLD, s.motion.data(), s.pass2.data(), s.median.data(), s.pass3.data(), count);
  combo_k(MOTION_PASS_THROUGH, s.median.data(), s.pass3.data(), s.combo.data());
  ext_k(s.combo.data(), output);
}

void body_chain(unsigned short *p, unsigned short *c, unsigned short *o, unsigned *n) {
  chain_of(pad, sobel_filter, sobel_filter_pass, diff_image, median_char_filter_pass, combo_image, ext, p, c,
           o, n);
}

void fast_chain(unsigned short *p, unsigned short *c, unsigned short *o, unsigned *n) {
  chain_of(pad_fast, sobel_filter_fast, sobel_filter_pass_fast, diff_image, median_char_filter_pass_fast,
           combo_image_fast, ext_fast, p, c, o, n);
}

// ---- benchmarks ----

#define KERNEL_BENCH(name, call)            \
  void BM_##name(benchmark::State &state) { \
    Stages &s = stages();                   \
    (void)s;                                \
    for (auto _ : state) {                  \
      call;                                 \
      benchmark::ClobberMemory();           \
    }                                       \
  }                                         \
  BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)

KERNEL_BENCH(pad_body, pad(frames().current, s.yc_in.data()));
KERNEL_BENCH(pad_fast, pad_fast(frames().current, s.yc_in.data()));
KERNEL_BENCH(pad_opencv, peer_pad(frames().current, s.yc_in.data()));
KERNEL_BENCH(sobel_filter_body, sobel_filter(s.yc_prev.data(), s.edges_prev.data()));
KERNEL_BENCH(sobel_filter_fast, sobel_filter_fast(s.yc_prev.data(), s.edges_prev.data()));
KERNEL_BENCH(sobel_filter_opencv, peer_sobel(s.yc_prev.data(), s.edges_prev.data()));
KERNEL_BENCH(sobel_filter_pass_body, sobel_filter_pass(s.yc_in.data(), s.edges_in.data(), s.pass1.data()));
KERNEL_BENCH(sobel_filter_pass_fast,
             sobel_filter_pass_fast(s.yc_in.data(), s.edges_in.data(), s.pass1.data()));
KERNEL_BENCH(sobel_filter_pass_opencv, peer_sobel_pass(s.yc_in.data(), s.edges_in.data(), s.pass1.data()));
KERNEL_BENCH(diff_image_body, diff_image(s.edges_in.data(), s.edges_prev.data(), s.pass1.data(),
                                         s.pass2.data(), s.motion.data()));
KERNEL_BENCH(diff_image_opencv, peer_diff(s.edges_in.data(), s.edges_prev.data(), s.pass1.data(),
                                          s.pass2.data(), s.motion.data()));
KERNEL_BENCH(median_char_filter_pass_body,
             median_char_filter_pass(100, s.motion.data(), s.pass2.data(), s.median.data(), s.pass3.data(),
                                     &s.count));
KERNEL_BENCH(median_char_filter_pass_fast,
             median_char_filter_pass_fast(100, s.motion.data(), s.pass2.data(), s.median.data(),
                                          s.pass3.data(), &s.count));
KERNEL_BENCH(median_char_filter_pass_opencv,
             peer_median(s.motion.data(), s.pass2.data(), s.median.data(), s.pass3.data(), &s.count));
KERNEL_BENCH(combo_image_body, combo_image(0, s.median.data(), s.pass3.data(), s.combo.data()));
KERNEL_BENCH(combo_image_fast, combo_image_fast(0, s.median.data(), s.pass3.data(), s.combo.data()));
KERNEL_BENCH(combo_image_opencv, peer_combo(s.median.data(), s.pass3.data(), s.combo.data()));
KERNEL_BENCH(ext_body, ext(s.combo.data(), frames().output));
KERNEL_BENCH(ext_fast, ext_fast(s.combo.data(), frames().output));
KERNEL_BENCH(ext_opencv, peer_ext(s.combo.data(), frames().output));

// Reads two frame stores and writes a third, each whole, in one pass; the writes go
// past the caches, as the fused pass's do, which spares reading the store first.
void floor_pass(const unsigned short *p, const unsigned short *c, unsigned short *o) {
  const __m128i *a = reinterpret_cast<const __m128i *>(p), *b = reinterpret_cast<const __m128i *>(c);
  __m128i *d = reinterpret_cast<__m128i *>(o);
  for (std::size_t i = 0; i < FRAME_STORE_BYTES / 16; i++)
    _mm_stream_si128(d + i, _mm_xor_si128(_mm_load_si128(a + i), _mm_load_si128(b + i)));
  _mm_sfence();
}

// The whole chain on cold frame stores.
#define CHAIN_BENCH(name, chain)                        \
  void BM_##name(benchmark::State &state) {             \
    Stages &s = stages();                               \
    for (auto _ : state) {                              \
      const FrameSet &f = next_set();                   \
      chain(f.previous, f.current, f.output, &s.count); \
      benchmark::ClobberMemory();                       \
    }                                                   \
  }                                                     \
  BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)

void fused_chain(unsigned short *p, unsigned short *c, unsigned short *o, unsigned *n) {
  motion_fused(p, c, o, MOTION_MEDIAN_THRESHOLD, MOTION_PASS_THROUGH, n);
}

CHAIN_BENCH(chain_body, body_chain);
CHAIN_BENCH(chain_fast, fast_chain);
CHAIN_BENCH(chain_fused, fused_chain);
CHAIN_BENCH(chain_opencv, peer_chain);

// The floor: every byte the step must move, moved once, cold -- both frame stores read
// whole, the output store written whole.
void move_bytes(unsigned short *p, unsigned short *c, unsigned short *o, unsigned *) { floor_pass(p, c, o); }
CHAIN_BENCH(floor_12MB, move_bytes);

// The step as the frame loop runs it, minus the timing line: the chain through the
// stubs on the accelerator thread, the graph on the processor, the join.
void BM_processing_step(benchmark::State &state) {
#ifdef HAVE_PROCESSING_STEP
  video_mem = static_cast<unsigned char *>(sds_alloc(VMEM_SIZE));
  reset_graph();
  for (auto _ : state) {
    const FrameSet &f = next_set();
    img_process(f.previous, f.current, f.output, &mpix[outselect]);
    opencv_draw_graph(mpix[outselect ^ 1], GRAPH_MAXVAL);
    for (int id = 0; id < 8; id++) sds_wait(id);
    outselect = !outselect;
  }
#else
  state.SkipWithError("built without the shell");
  for (auto _ : state) {
  }
#endif
}
BENCHMARK(BM_processing_step)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  bench::run_on_one_core();

  // The library chain and the fused pass must produce the program's bytes, or the
  // comparison means nothing.
  unsigned ours = 0, peers = 0, fused = 0;
  std::vector<unsigned short> a(FRAME_STORE_PIXELS), b(FRAME_STORE_PIXELS), c(FRAME_STORE_PIXELS);
  fast_chain(frames().previous, frames().current, frames().output, &ours);
  memcpy(a.data(), frames().output, FRAME_STORE_BYTES);
  peer_chain(frames().previous, frames().current, frames().output, &peers);
  memcpy(b.data(), frames().output, FRAME_STORE_BYTES);
  fused_chain(frames().previous, frames().current, frames().output, &fused);
  memcpy(c.data(), frames().output, FRAME_STORE_BYTES);
  if (a != b || ours != peers || a != c || ours != fused) {
    fprintf(stderr, "the library chain or the fused pass differs from the program's (counts %u, %u, %u)\n",
            ours, peers, fused);
    return 1;
  }
  printf("input: two vtest.avi frames; %u motion pixels\n", ours);
  bench::print_cold_pool();

  std::vector<bench::PeerRow> rows;
  for (const char *k : {"pad", "sobel_filter", "sobel_filter_pass", "diff_image", "median_char_filter_pass",
                        "combo_image", "ext"}) {
    const std::string n = std::string("BM_") + k;
    rows.push_back({k, n + "_body", n + "_fast", n + "_opencv"});
  }
  // The bodies column is always the bodies run one by one; what the program runs goes
  // in the fast column.
  rows.push_back({"chain, twins one by one", "BM_chain_body", "BM_chain_fast", "BM_chain_opencv"});
  rows.push_back({"chain, fused", "BM_chain_body", "BM_chain_fused", "BM_chain_opencv"});
  rows.push_back({"step through the stubs", "BM_chain_body", "BM_processing_step", "BM_chain_opencv"});
  bench::PeerTableReporter reporter(rows, [](const bench::PeerTableReporter &t) {
    const double step = t.ms("BM_processing_step"), floor = t.ms("BM_floor_12MB"),
                 opencv = t.ms("BM_chain_opencv");
    if (step <= 0 || floor <= 0 || opencv <= 0) return;
    printf(
        "\nprocessing step %.3f ms (%.0f frames/s): bodies %.3f, twins %.3f, fused pass %.3f, opencv %.3f, "
        "floor %.3f ms\n",
        step, 1000.0 / step, t.ms("BM_chain_body"), t.ms("BM_chain_fast"), t.ms("BM_chain_fused"), opencv,
        floor);
    printf("step / floor %.2f (target at most 2), step / opencv %.2f (target at most 0.4)\n", step / floor,
           step / opencv);
  });
  return bench::run_benchmarks(argc, argv, reporter);
}

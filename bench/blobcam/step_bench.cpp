// The processing step as the program runs it: the chain on the accelerator thread,
// labelling and drawing on the calling thread, joined once per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>

#include "map.h"
#include "scene.h"
#include "sds_lib.h"
#include "segmentation.h"

// The shell's video memory window, here a shared buffer of its size.
unsigned char *video_mem;

namespace {

void BM_segmentation_step(benchmark::State &state) {
  static Scene scene;
  static unsigned short *stores[8];
  static bool ready = false;
  if (!ready) {
    if (MoG_Init() != 0) {
      state.SkipWithError("no shared memory");
      return;
    }
    video_mem = static_cast<unsigned char *>(sds_alloc(VMEM_SIZE));
    for (auto &s : stores) s = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
    ready = true;
  }
  int k = 0;
  auto next = [&] {
    unsigned short *input = stores[k % 8];
    memcpy(input, scene.frame(k), FRAME_STORE_BYTES);
    unsigned short *next_output = stores[(k + 6) % 8];
    k++;
    return std::make_pair(input, next_output);
  };
  for (int i = 0; i < 60; i++) {
    auto f = next();
    segmentation_step(f.first, f.second);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto f = next();
    state.ResumeTiming();
    segmentation_step(f.first, f.second);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_segmentation_step)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  cv::setNumThreads(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

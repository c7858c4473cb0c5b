// A moving scene for the benchmarks: a textured still background with sensor noise
// and two blocks that move across it without ever repeating a position.
#ifndef BENCH_BLOBCAM_SCENE_H
#define BENCH_BLOBCAM_SCENE_H

#include <cstring>
#include <random>
#include <vector>

#include "frame_size.h"

class Scene {
 public:
  Scene() {
    std::mt19937 rng(5);
    for (auto &b : backgrounds_) {
      b.assign(NUMROWS * NUMPADCOLS, 0);
      for (int y = 0; y < NUMROWS; y++)
        for (int x = 0; x < NUMCOLS; x++) {
          const int luma = 60 + ((x / 40 + y / 40) % 2) * 60 + static_cast<int>(rng() % 5);
          b[y * NUMPADCOLS + x] = static_cast<unsigned short>((x % 2 ? 140 : 110) << 8 | luma);
        }
    }
    frame_.resize(NUMROWS * NUMPADCOLS);
  }

  // Frame k in frame-store format, valid until the next call.
  unsigned short *frame(int k) {
    memcpy(frame_.data(), backgrounds_[k % 2].data(), FRAME_STORE_BYTES);
    block(k * 7 % 1100, 300, 180, 260, 210);
    block(1100 - k * 5 % 1100, 600, 160, 160, 40);
    return frame_.data();
  }

 private:
  void block(int x0, int y0, int w, int h, int luma) {
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w && x < NUMCOLS; x++)
        frame_[y * NUMPADCOLS + x] =
            static_cast<unsigned short>((x % 2 ? 90 : 180) << 8 | (luma + (x ^ y) % 16));
  }

  std::vector<unsigned short> backgrounds_[2];  // two noise draws of the same background
  std::vector<unsigned short> frame_;
};

// Bytes the chain moves through memory per frame: the frame store in, the model in
// and out, the raw mask out and back in, the cleaned mask out and the video-memory rows.
constexpr double kModelTrafficBytes = double(FRAME_STORE_BYTES) +
                                      2.0 * (MOG_WEIGHT_BYTES + MOG_MEAN_BYTES + MOG_VAR_BYTES) +
                                      3.0 * MASK_BYTES + MASK_OUT_BYTES;

#endif

// The fused schedule against the bodies run one by one: every array either half of
// the chain leaves behind, byte for byte, on every vector path the processor has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chain_rows.h"
#include "chain_schedule.h"
#include "chain_schedule_internal.h"
#include "camera_frames.h"
#include "element_difference.h"
#include "image_cores.h"
#include "img_filters.h"
#include "map.h"
#include "sds_lib.h"
#include "segmentation.h"
#include "vector_units.h"

namespace {

using testsupport::element_difference;

using Frame = std::vector<unsigned short>;

// The model as blobcam holds it, updated in place, and the raw mask.
struct Model {
  std::vector<float> w = std::vector<float>(MOG_WEIGHTS), m = std::vector<float>(MOG_MEANS),
                     v = std::vector<float>(MOG_VARS);
  std::vector<unsigned char> fg = std::vector<unsigned char>(MASK_BYTES, 77);
};

void bodies_model_frame(Frame &frame, Model &model) {
  std::vector<unsigned int> rgb(NUMROWS * NUMCOLS), grgb(NUMPIXELS_SUB), frgb(NUMPIXELS_SUB);
  ycbcr_pad2rgb(frame.data(), rgb.data());
  subsample(rgb.data(), grgb.data());
  gaussb(grgb.data(), frgb.data());
  MogColor(frgb.data(), model.fg.data(), model.w.data(), model.m.data(), model.v.data(), model.w.data(),
           model.m.data(), model.v.data());
}

void fused_model_frame(Frame &frame, Model &model) {
  model_frame_fused(frame.data(), model.fg.data(), model.w.data(), model.m.data(), model.v.data(),
                    model.w.data(), model.m.data(), model.v.data());
}

void expect_same_model(const Model &fused, const Model &bodies, const std::string &where) {
  EXPECT_EQ(element_difference(fused.fg, bodies.fg), "") << where << ": raw mask";
  EXPECT_EQ(element_difference(fused.w, bodies.w), "") << where << ": weights";
  EXPECT_EQ(element_difference(fused.m, bodies.m), "") << where << ": means";
  EXPECT_EQ(element_difference(fused.v, bodies.v), "") << where << ": variances";
}

// Every path this processor can take, the widest last.
std::vector<fused_path> paths() {
  std::vector<fused_path> p;
  for (fused_path path : {fused_path::plain, fused_path::avx2, fused_path::avx512, fused_path::neon})
    if (fused_path_available(path)) p.push_back(path);
  return p;
}

const char *name(fused_path p) {
  return p == fused_path::avx512 ? "avx512"
         : p == fused_path::avx2 ? "avx2"
         : p == fused_path::neon ? "neon"
                                 : "plain";
}

// Keeps the twins to `path`'s vector units.
void force_fused_path(fused_path path) {
  switch (path) {
    case fused_path::plain:
      return accel::allow_only({});
    case fused_path::avx2:
      return accel::allow_only({accel::vector_unit::avx2});
    case fused_path::avx512:
      return accel::allow_only({accel::vector_unit::avx2, accel::vector_unit::avx512f});
    case fused_path::neon:
      return accel::allow_only({accel::vector_unit::neon});
  }
}

// Gives the twins every unit again after a test that narrows them.
class BlobcamSchedule : public ::testing::Test {
 protected:
  void TearDown() override { accel::allow_all(); }
};

// Frame k of a source, padding included.
using Source = std::function<void(int k, Frame &frame)>;

// A still textured picture with noise and a block that moves: the model matches,
// learns, replaces and decides both ways.
void moving_block(int k, Frame &f, unsigned seed, int noise) {
  std::mt19937 rng(seed * 1000 + k);
  for (int y = 0; y < NUMROWS; y++)
    for (int x = 0; x < NUMPADCOLS; x++) {
      const int luma = 40 + ((x / 24 + y / 24) % 3) * 70 + static_cast<int>(rng() % (noise + 1));
      const int chroma = (x % 2 ? 150 : 100) + static_cast<int>(rng() % (noise + 1));
      f[y * NUMPADCOLS + x] = static_cast<unsigned short>(chroma << 8 | luma);
    }
  for (int y = 200 + 20 * k; y < 500 + 20 * k; y++)
    for (int x = 100 + 90 * k; x < 400 + 90 * k && x < NUMCOLS; x++)
      f[y * NUMPADCOLS + x] = static_cast<unsigned short>((x % 2 ? 60 : 220) << 8 | 200);
}

// Camera frames of the sample clip as the board model's camera delivers them.
Source clip() {
  return [](int k, Frame &f) {
    static const std::vector<std::vector<unsigned char>> frames =
        testsupport::camera_frames(SAMPLE_DATA_DIR "/vtest.avi", 8);
    ASSERT_GT(frames.size(), size_t(k)) << "vtest.avi";
    for (int y = 0; y < NUMROWS; y++)
      std::memcpy(f.data() + y * NUMPADCOLS, frames[k].data() + y * NUMCOLS * 2, NUMCOLS * 2);
  };
}

TEST_F(BlobcamSchedule, ModelHalfGivesTheBodiesBytesFrameAfterFrame) {
  struct {
    const char *name;
    Source frame;
    int frames;
  } const sources[] = {
      {"every word value at random",
       [](int k, Frame &f) {
         std::mt19937 rng(17 + k);
         for (auto &p : f) p = static_cast<unsigned short>(rng());
       },
       3},
      // Colours at both clamps, and blur sums that fall on the halves.
      {"near the clamps",
       [](int k, Frame &f) {
         std::mt19937 rng(29 + k);
         for (auto &p : f) p = static_cast<unsigned short>((rng() % 2 ? 0xF0EB : 0x1010) ^ (rng() & 0x0303));
       },
       3},
      {"moving block, still noise", [](int k, Frame &f) { moving_block(k, f, 3, 0); }, 6},
      {"moving block, sensor noise", [](int k, Frame &f) { moving_block(k, f, 4, 6); }, 6},
      {"sample clip", clip(), 6},
  };
  for (fused_path path : paths()) {
    force_fused_path(path);
    for (const auto &s : sources) {
      Model bodies, fused;
      Frame frame(NUMROWS * NUMPADCOLS);
      for (int k = 0; k < s.frames; k++) {
        s.frame(k, frame);
        const Frame before = frame;
        bodies_model_frame(frame, bodies);
        fused_model_frame(frame, fused);
        expect_same_model(fused, bodies,
                          std::string(s.name) + ", " + name(path) + ", frame " + std::to_string(k));
        ASSERT_EQ(frame, before) << "the frame store is only read";
      }
    }
  }
}

// A model set up around the picture the model will see, so that distances fall on
// and beside the match radius, weights tie, and updates reach the variance floor.
TEST_F(BlobcamSchedule, ModelHalfDecidesTiesAndThresholdsAsTheBody) {
  Frame frame(NUMROWS * NUMPADCOLS);
  moving_block(0, frame, 5, 9);
  std::vector<unsigned int> rgb(NUMROWS * NUMCOLS), grgb(NUMPIXELS_SUB), frgb(NUMPIXELS_SUB);
  ycbcr_pad2rgb(frame.data(), rgb.data());
  subsample(rgb.data(), grgb.data());
  gaussb(grgb.data(), frgb.data());

  const float weights[] = {0.0f, 0.05f, 0.05f, 0.3f, 0.7f, 0.99999404f, 1.0f, 2.5f};
  const float vars[] = {0.0f, 144.0f, 225.0f, 225.5f, 226.0f, 900.0f, 895.5f, 4000.0f};
  // 900 = 144 x 6.25 is not below the threshold; 30 steps of one channel reach it.
  const float offsets[] = {0.0f, 1.0f, -1.0f, 29.0f, 30.0f, 29.999998f, 37.5f, 75.0f, -300.0f, 0.5f};
  for (fused_path path : paths()) {
    force_fused_path(path);
    for (unsigned seed = 1; seed <= 3; seed++) {
      std::mt19937 rng(seed);
      Model bodies;
      for (int x = 0; x < NUMPIXELS_SUB; x++)
        for (int k = 0; k < MOG_COMPONENTS; k++) {
          const int i = x * MOG_COMPONENTS + k;
          bodies.w[i] = weights[rng() % std::size(weights)];
          bodies.v[i] = vars[rng() % std::size(vars)];
          for (int c = 0; c < MOG_CHANNELS; c++) {
            const float colour = static_cast<float>(frgb[x] >> (16 - 8 * c) & 0xFF);
            bodies.m[i * MOG_CHANNELS + c] =
                colour + (rng() % 3 == 0 ? offsets[rng() % std::size(offsets)] : 0.0f);
          }
        }
      Model fused = bodies;
      bodies_model_frame(frame, bodies);
      fused_model_frame(frame, fused);
      expect_same_model(fused, bodies, std::string(name(path)) + ", seed " + std::to_string(seed));
    }
  }
}

// Models holding values a vector unit may not take as the body does: subnormal and
// signed zero, the least normal value and the smallest the lanes take, values whose
// squares or products with the rates underflow, the largest, infinities and NaNs with
// payloads, over colours at both clamps. Each field draws from values the lanes take
// there (small means only where their Gaussian is not the one chosen). In every seventh
// group of a row, and in one of the row's last two pixels
// every third row, a pixel holds values of a kind the lanes refuse: a weight below zero
// or a NaN; a small positive variance on a Gaussian whose means are 0, which black
// matches; small means everywhere, which a black pixel's hit updates (in the scalar
// unit, beside the lanes). Its place in the group moves along the row, so refused pixels
// sit in every lane.
TEST_F(BlobcamSchedule, ModelHalfTakesSubnormalBoundaryAndSaturatingValuesAsTheBody) {
  auto bits = [](uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
  };
  const float least = bits(0x20000000);  // 2^-63
  const float max = 3.4028235e38f, nan = bits(0x7FC12345), negative_nan = bits(0xFFA00001);
  const float subnormal[] = {bits(0x00000001), 1.0e-40f, bits(0x007FFFFF)};
  const float weights[] = {
      0.0f,   least, 0x1p-62f, 1.1754944e-38f, 1.0e-20f,  0.05f,        0.7f,         1.0f,
      225.0f, max,   INFINITY, 0x1p-64f,       0x1p-100f, subnormal[0], subnormal[1], subnormal[2]};
  const float variances[] = {0.0f,   -0.0f,     bits(0x20000001), 0x1p-62f,  225.0f, 900.0f,
                             max,    -max,      INFINITY,         -INFINITY, nan,    negative_nan,
                             -least, -1.0e-40f, bits(0x80000001)};
  const float means[] = {0.0f,      -0.0f,      least,        -least,   1.0e-20f,       0.05f,
                         1.0f,      254.99998f, 255.0f,       max,      -max,           INFINITY,
                         -INFINITY, nan,        negative_nan, 0x1p-70f, 1.1754944e-38f, subnormal[1]};
  const float refused_weights[] = {-0.0f,     -least,           -1.0f, -max,
                                   -INFINITY, bits(0x80000001), nan,   negative_nan};
  const float refused_variances[] = {subnormal[0], subnormal[1], subnormal[2], 1.1754944e-38f,
                                     least,        0x1p-64f,     0x1p-70f};
  const float refused_means[] = {subnormal[0], subnormal[1], -subnormal[2], 0x1p-100f, -0x1p-96f};
  Frame frame(NUMROWS * NUMPADCOLS);
  // Blocks of black, white, grey and clamped reds and blues.
  const unsigned short words[] = {0x8010, 0x80EB, 0x807E, 0xF0EB, 0x10EB, 0xF010};
  for (int y = 0; y < NUMROWS; y++)
    for (int x = 0; x < NUMPADCOLS; x++) frame[y * NUMPADCOLS + x] = words[(x / 30 + y / 30) % 6];
  for (fused_path path : paths()) {
    force_fused_path(path);
    std::mt19937 rng(7);
    auto draw = [&](const auto &values) { return values[rng() % std::size(values)]; };
    Model bodies;
    for (int y = 0; y < NUMROWS_SUB; y++)
      for (int col = 0; col < NUMCOLS_SUB; col++) {
        const int x = y * NUMCOLS_SUB + col, g = col / 4;
        float *w = &bodies.w[4 * x], *v = &bodies.v[4 * x], *m = &bodies.m[12 * x];
        for (int k = 0; k < MOG_COMPONENTS; k++) w[k] = draw(weights), v[k] = draw(variances);
        for (int i = 0; i < 12; i++) m[i] = draw(means);
        const bool in_group = g % 7 == y % 7 && col % 4 == g % 4 && col < NUMCOLS_SUB - 2;
        const bool in_tail = y % 3 == 0 && col == NUMCOLS_SUB - 1 - y / 3 % 2;
        if (!in_group && !in_tail) continue;
        const int k = static_cast<int>(rng() % MOG_COMPONENTS);
        switch ((g + y) % 3) {
          case 0:
            w[k] = draw(refused_weights);
            break;
          case 1:
            v[k] = draw(refused_variances);
            for (int c = 0; c < 3; c++) m[3 * k + c] = 0.0f;
            break;
          default:
            v[k] = 900.0f;
            for (int i = 0; i < 12; i++) m[i] = draw(refused_means);
        }
      }
    Model fused = bodies;
    for (int k = 0; k < 2; k++) {
      bodies_model_frame(frame, bodies);
      fused_model_frame(frame, fused);
      expect_same_model(fused, bodies, std::string(name(path)) + ", frame " + std::to_string(k));
    }
  }
}

#if defined(__ARM_NEON)
// Where the colour stays black, the hit's means decay through small normal values to
// subnormal ones, where they stay: the lanes still take such a row, whole, to the body's
// bytes (the scalar unit updates those means).
TEST_F(BlobcamSchedule, ModelLanesTakeABlackRowWhoseHitsMeansHaveDecayed) {
  const float tiny[] = {0x1p-149f, 1.0e-40f,  -0x1p-127f, 1.1754944e-38f,
                        0x1p-120f, 0x1p-100f, -0x1p-96f,  0.0f};
  constexpr int n = NUMCOLS_SUB;
  Model lanes;
  for (int x = 0; x < n; x++)
    for (int k = 0; k < MOG_COMPONENTS; k++) {
      const bool hit = k == x % MOG_COMPONENTS;
      lanes.w[4 * x + k] = hit ? 0.9f : 0.05f;
      lanes.v[4 * x + k] = 300.0f;
      for (int c = 0; c < 3; c++)
        lanes.m[12 * x + 3 * k + c] = hit ? tiny[(x + 3 * c) % std::size(tiny)] : 200.0f;
    }
  Model body = lanes;
  for (int x = 0; x < n; x++) {
    mog_model_c3_t model[MOG_COMPONENTS];
    for (int k = 0; k < MOG_COMPONENTS; k++) {
      for (int c = 0; c < 3; c++) model[k].mean[c] = body.m[12 * x + 3 * k + c];
      model[k].varsum = body.v[4 * x + k];
      model[k].weight = body.w[4 * x + k];
    }
    body.fg[x] = mog_update_pixel(model, 0xFF000000u);
    for (int k = 0; k < MOG_COMPONENTS; k++) {
      for (int c = 0; c < 3; c++) body.m[12 * x + 3 * k + c] = model[k].mean[c];
      body.v[4 * x + k] = model[k].varsum;
      body.w[4 * x + k] = model[k].weight;
    }
  }
  const std::vector<float> black(3 * n, 0.0f);
  float *w = lanes.w.data(), *m = lanes.m.data(), *v = lanes.v.data();
  EXPECT_EQ(mog_span_neon(black.data(), n, lanes.fg.data(), w, m, v, w, m, v), n);
  expect_same_model(lanes, body, "a black row");
}
#endif

// Parts of a frame's model by rows, the lower part first: the whole frame's bytes
// wherever the frame is cut (the blur's row beside the cut is read by both parts).
TEST_F(BlobcamSchedule, ModelRowsInTwoPartsGiveTheWholeFramesBytes) {
  Frame frame(NUMROWS * NUMPADCOLS);
  for (int cut : {1, 156, 170, NUMROWS_SUB - 1}) {
    Model whole, parts;
    for (int k = 0; k < 3; k++) {
      moving_block(k, frame, 8, 5);
      fused_model_frame(frame, whole);
      for (auto [first, last] : {std::pair{cut, NUMROWS_SUB}, std::pair{0, cut}})
        model_rows_fused(first, last, frame.data(), parts.fg.data(), parts.w.data(), parts.m.data(),
                         parts.v.data(), parts.w.data(), parts.m.data(), parts.v.data());
      expect_same_model(parts, whole, "cut at row " + std::to_string(cut) + ", frame " + std::to_string(k));
    }
  }
}

// The model read from one set of buffers and written to another.
TEST_F(BlobcamSchedule, ModelHalfWritesTheOutputSetAndLeavesTheInputSet) {
  Frame frame(NUMROWS * NUMPADCOLS);
  for (fused_path path : paths()) {
    force_fused_path(path);
    Model in, bodies, fused;
    for (int k = 0; k < 2; k++) {
      moving_block(k, frame, 6, 3);
      fused_model_frame(frame, in);
    }
    const Model kept = in;
    std::vector<unsigned int> rgb(NUMROWS * NUMCOLS), grgb(NUMPIXELS_SUB), frgb(NUMPIXELS_SUB);
    ycbcr_pad2rgb(frame.data(), rgb.data());
    subsample(rgb.data(), grgb.data());
    gaussb(grgb.data(), frgb.data());
    MogColor(frgb.data(), bodies.fg.data(), in.w.data(), in.m.data(), in.v.data(), bodies.w.data(),
             bodies.m.data(), bodies.v.data());
    model_frame_fused(frame.data(), fused.fg.data(), in.w.data(), in.m.data(), in.v.data(), fused.w.data(),
                      fused.m.data(), fused.v.data());
    expect_same_model(fused, bodies, name(path));
    expect_same_model(in, kept, std::string(name(path)) + ": input set");
  }
}

std::vector<unsigned char> mask_of(const std::function<unsigned char(int x, int y)> &f) {
  std::vector<unsigned char> m(MASK_BYTES);
  for (int y = 0; y < NUMROWS_SUB; y++)
    for (int x = 0; x < NUMCOLS_SUB; x++) m[y * NUMCOLS_SUB + x] = f(x, y);
  return m;
}

TEST_F(BlobcamSchedule, CleaningHalfGivesTheBodiesBytes) {
  constexpr int R = NUMCOLS_SUB - 1, B = NUMROWS_SUB - 1;
  auto random_mask = [](unsigned seed, unsigned one_in) {
    std::mt19937 rng(seed);
    return mask_of([&](int, int) { return rng() % one_in == 0 ? 255 : 0; });
  };
  struct {
    const char *name;
    std::vector<unsigned char> raw;
  } const cases[] = {
      {"all background", mask_of([](int, int) { return 0; })},
      {"all foreground", mask_of([](int, int) { return 255; })},
      {"any byte values",
       [] {
         std::mt19937 rng(3);
         return mask_of([&](int, int) { return static_cast<unsigned char>(rng()); });
       }()},
      {"speckle", random_mask(4, 9)},
      {"dense speckle", random_mask(5, 2)},
      {"3x3 blocks on every edge and corner", mask_of([](int x, int y) {
         auto near = [](int a, int at) { return a >= at - 1 && a <= at + 1; };
         const bool col = x <= 2 || x >= R - 2 || near(x, 200), row = y <= 2 || y >= B - 2 || near(y, 170);
         return col && row ? 255 : 0;
       })},
      {"single pixels on the border", mask_of([](int x, int y) {
         return (x == 0 || x == R || y == 0 || y == B) && (x + y) % 37 == 0 ? 255 : 0;
       })},
      {"bars two and three wide", mask_of([](int x, int y) {
         return (x >= 50 && x <= 51) || (y >= 100 && y <= 102) || (x >= R - 2) ? 255 : 0;
       })},
  };
  constexpr int kVmemRows = 720;
  for (const auto &c : cases) {
    std::vector<unsigned char> raw = c.raw, outd(MASK_BYTES), outf(MASK_BYTES), outy(MASK_BYTES);
    std::vector<unsigned char> cleaned(MASK_BYTES, 1), fused_cleaned(MASK_BYTES, 2);
    std::vector<unsigned char> vmem(kVmemRows * NUMPADCOLS_SOUT, 0x33), fused_vmem = vmem;
    erosion(raw.data(), outd.data());
    dilation(outd.data(), outf.data());
    fork_stream(outf.data(), outy.data(), cleaned.data());
    y2y_ext(outy.data(), vmem.data());
    clean_mask_fused(raw.data(), fused_cleaned.data(), fused_vmem.data());
    EXPECT_EQ(element_difference(fused_cleaned, cleaned), "") << c.name << ": cleaned mask";
    EXPECT_EQ(element_difference(fused_vmem, vmem), "") << c.name << ": video memory";
    EXPECT_EQ(raw, c.raw) << c.name << ": the raw mask is only read";
  }
}

using blob_bodies =
    accel::chain_sites<ycbcr_pad2rgb, subsample, gaussb, MogColor, erosion, dilation, fork_stream, y2y_ext>;
using BlobRow = testsupport::ChainRow<blob_sites>;

// What decides whether the fused schedule runs: called as img_process calls the sites
// it runs (and leaves rgb alone), also with the model in a set of its own; relinked,
// on overlapping outside buffers, joined in the middle or out of order, the sites run
// one by one. Every row gives the bodies' bytes.
TEST_F(BlobcamSchedule, RunsOnlyOnTheSitesAsImgProcessLinksThem) {
  ASSERT_EQ(MoG_Init(), 0);
  img_proc_out = false;
  auto shared = [](std::size_t bytes) { return static_cast<unsigned char *>(sds_alloc(bytes)); };
  auto *in = reinterpret_cast<unsigned short *>(shared(FRAME_STORE_BYTES));
  // Two model sets, each in one region with room for a set shifted by a few values.
  constexpr std::size_t kSetBytes = MOG_WEIGHT_BYTES + MOG_MEAN_BYTES + MOG_VAR_BYTES + 64;
  float *set_a = reinterpret_cast<float *>(shared(kSetBytes)),
        *set_b = reinterpret_cast<float *>(shared(kSetBytes));
  float *w = set_a, *m = w + MOG_WEIGHTS, *v = m + MOG_MEANS;
  float *w2 = set_b, *m2 = w2 + MOG_WEIGHTS, *v2 = m2 + MOG_MEANS;
  video_mem = shared(VMEM_SIZE);

  // A model that has seen two frames, then a third frame and a raw mask to clean.
  std::vector<unsigned char> set_content(kSetBytes, 0);
  {
    Frame f(NUMROWS * NUMPADCOLS);
    std::memset(set_a, 0, kSetBytes);
    for (int k = 0; k < 2; k++) {
      moving_block(k, f, 7, 4);
      std::vector<unsigned int> rgb(NUMROWS * NUMCOLS), grgb(NUMPIXELS_SUB), frgb(NUMPIXELS_SUB);
      std::vector<unsigned char> fg(MASK_BYTES);
      ycbcr_pad2rgb(f.data(), rgb.data());
      subsample(rgb.data(), grgb.data());
      gaussb(grgb.data(), frgb.data());
      MogColor(frgb.data(), fg.data(), w, m, v, w, m, v);
    }
    std::memcpy(set_content.data(), set_a, kSetBytes);
  }
  Frame frame(NUMROWS * NUMPADCOLS);
  moving_block(2, frame, 7, 4);
  std::vector<unsigned char> frame_content(FRAME_STORE_BYTES);
  std::memcpy(frame_content.data(), frame.data(), FRAME_STORE_BYTES);
  std::mt19937 rng(11);
  std::vector<unsigned char> raw_content = mask_of([&](int, int) { return rng() % 3 == 0 ? 255 : 0; });

  static unsigned char spare[NUMROWS * NUMCOLS * sizeof(unsigned int)];
  unsigned seed = 1;
  auto seeded = [&](void *start, std::size_t bytes, bool stage) {
    return testsupport::ChainBuffer{start, bytes, stage, testsupport::seeded_bytes(bytes, seed++)};
  };
  std::vector<testsupport::ChainBuffer> buffers = {{in, FRAME_STORE_BYTES, false, frame_content},
                                                   {set_a, kSetBytes, false, set_content},
                                                   {set_b, kSetBytes, false, set_content},
                                                   seeded(output_stage1[0], MASK_BYTES, false),
                                                   {output_stage1[1], MASK_BYTES, false, raw_content},
                                                   seeded(output_stage2[0], MASK_BYTES, false),
                                                   seeded(output_stage2[1], MASK_BYTES, false),
                                                   seeded(video_mem, VMEM_SIZE, false),
                                                   seeded(spare, sizeof spare, false),
                                                   seeded(rgb, sizeof rgb, true),
                                                   seeded(grgb, sizeof grgb, true),
                                                   seeded(frgb, sizeof frgb, true),
                                                   seeded(outd, sizeof outd, true),
                                                   seeded(outf, sizeof outf, true),
                                                   seeded(outy, sizeof outy, true)};
  unsigned char *const fg = output_stage1[0], *const raw = output_stage1[1],
                       *const cleaned = output_stage2[0];
  auto links = [&](float *wi, float *mi, float *vi, float *wo, float *mo, float *vo, unsigned char *f,
                   unsigned char *r, unsigned char *c,
                   unsigned char *y) { return blob_links(in, wi, mi, vi, wo, mo, vo, f, r, c, y); };
  const blob_sites::calls linked = links(w, m, v, w, m, v, fg, raw, cleaned, video_mem);
  std::vector<BlobRow> rows = {
      {"as img_process calls them", linked, true, {}, -1, [&] { img_process(in, w, m, v, w, m, v); }},
      {"the sites of img_process called one by one", linked, true},
      {"the model from a set of its own", links(w, m, v, w2, m2, v2, fg, raw, cleaned, video_mem), true},
      {"the out set shifted into the in set",
       links(w, m, v, w + 4, m + 4, v + 4, fg, raw, cleaned, video_mem), false},
      {"the raw mask written is the one cleaned", links(w, m, v, w, m, v, fg, fg, cleaned, video_mem), false},
      {"the cleaned mask is the raw mask", links(w, m, v, w, m, v, fg, raw, raw, video_mem), false},
      {"the video memory rows over the frame store",
       links(w, m, v, w, m, v, fg, raw, cleaned, reinterpret_cast<unsigned char *>(in)), false},
      {"the raw mask written into the frame store",
       links(w, m, v, w, m, v, reinterpret_cast<unsigned char *>(in) + 4096, raw, cleaned, video_mem), false},
      {"the video memory rows over the model's in set",
       links(w, m, v, w2, m2, v2, fg, raw, cleaned, reinterpret_cast<unsigned char *>(w)), false},
      {"joined after the fourth site", linked, false, {}, 3},
      {"erosion before MogColor", linked, false, {0, 1, 2, 4, 3, 5, 6, 7}},
  };
  testsupport::relinked_rows<blob_sites>(linked, buffers, spare, rows);
  for (const BlobRow &row : rows)
    testsupport::check_chain_row<blob_sites, blob_bodies>(row, buffers, {0, 1, 2, 3, 4, 5, 6, 7}, rgb);
}

// Every outside buffer must lie apart from the stream buffers, which the schedule does
// not form. These placements cannot reach the schedule through the stubs (each outside
// buffer is a transfer and so lies in shared memory), so the guard is asked directly.
TEST_F(BlobcamSchedule, GuardRefusesAnOutsideBufferOverAStreamBuffer) {
  auto shared = [](std::size_t bytes) { return static_cast<unsigned char *>(sds_alloc(bytes)); };
  auto *in = reinterpret_cast<unsigned short *>(shared(FRAME_STORE_BYTES));
  auto *w = reinterpret_cast<float *>(shared(MOG_WEIGHT_BYTES)),
       *m = reinterpret_cast<float *>(shared(MOG_MEAN_BYTES)),
       *v = reinterpret_cast<float *>(shared(MOG_VAR_BYTES));
  unsigned char *fg = shared(MASK_BYTES), *raw = shared(MASK_BYTES), *cleaned = shared(MASK_BYTES),
                *vmem = shared(MASK_OUT_BYTES);
  const auto as_bytes = [](auto *p) { return reinterpret_cast<unsigned char *>(p); };
  const struct {
    const char *name;
    blob_sites::calls calls;
    bool fusable;
  } rows[] = {
      {"as img_process links them", blob_links(in, w, m, v, w, m, v, fg, raw, cleaned, vmem), true},
      {"the frame store over rgb",
       blob_links(reinterpret_cast<unsigned short *>(rgb), w, m, v, w, m, v, fg, raw, cleaned, vmem), false},
      {"the weights over grgb",
       blob_links(in, reinterpret_cast<float *>(grgb), m, v, reinterpret_cast<float *>(grgb), m, v, fg, raw,
                  cleaned, vmem),
       false},
      {"the means read from frgb",
       blob_links(in, w, reinterpret_cast<float *>(frgb), v, w, m, v, fg, raw, cleaned, vmem), false},
      {"the raw mask written over outd", blob_links(in, w, m, v, w, m, v, outd, raw, cleaned, vmem), false},
      {"the raw mask cleaned from outf", blob_links(in, w, m, v, w, m, v, fg, outf, cleaned, vmem), false},
      {"the cleaned mask over outy", blob_links(in, w, m, v, w, m, v, fg, raw, outy, vmem), false},
      {"the video memory rows over rgb", blob_links(in, w, m, v, w, m, v, fg, raw, cleaned, as_bytes(rgb)),
       false},
  };
  for (const auto &row : rows) EXPECT_EQ(blob_fusable(row.calls), row.fusable) << row.name;
}

}  // namespace

/*
 * Checks a per-pixel colour background model with four weighted components, first over whole
 * pictures and then on single pixels whose components are set by hand. A pixel goes in with the
 * model's weights, means and variances; the model is updated and a mask byte comes out, 255 for
 * foreground and 0 for background. Since each frame starts from the model the last one left, the
 * order of the frames is part of every multi-frame test. The fast version is compared with the
 * body byte by byte, over models that are fresh, random or carried on from earlier frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image_cores.h"

namespace {

// Each channel must lie in 0 to 255, because nothing is masked here and a larger or negative value
// would spill into the neighbouring bytes.
unsigned rgb_word(int r, int g, int b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// The model as blobcam holds it: one set of buffers, updated in place.
struct Model {
  std::vector<float> w = std::vector<float>(MOG_WEIGHTS, 0.0f);
  std::vector<float> m = std::vector<float>(MOG_MEANS, 0.0f);
  std::vector<float> v = std::vector<float>(MOG_VARS, 0.0f);
  // 77 is neither of the two mask values, so a pixel the model skips is noticed.
  std::vector<unsigned char> fg = std::vector<unsigned char>(NUMPIXELS_SUB, 77);

  void frame(std::vector<unsigned int> &picture) {
    MogColor(picture.data(), fg.data(), w.data(), m.data(), v.data(), w.data(), m.data(), v.data());
  }
  float weight(int x, int k) const { return w[x * 4 + k]; }
  float var(int x, int k) const { return v[x * 4 + k]; }
  // Means are stored by pixel, then component, then channel with red first: pixel 2, component 1,
  // green is element (2 * 4 + 1) * 3 + 1 = 28.
  float mean(int x, int k, int c) const { return m[(x * 4 + k) * 3 + c]; }
};

std::vector<unsigned int> random_picture(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned int> p(NUMPIXELS_SUB);
  // C++ leaves the order of these three rng() calls open, so a seed fixes the picture within one
  // build but not across compilers. Expected values must therefore be read from the picture, not
  // written down as constants.
  for (auto &x : p) x = rgb_word(rng() % 256, rng() % 256, rng() % 256);
  return p;
}

TEST(MogColor, FirstFrameOnAZeroModelIsAllForeground) {
  Model model;
  std::vector<unsigned int> picture = random_picture(1);
  model.frame(picture);
  for (int x = 0; x < NUMPIXELS_SUB; x++) {
    ASSERT_EQ(model.fg[x], 255) << x;
    // A new component starts with weight 0.05, variance 900 and the pixel's own colour as its
    // mean. The comparisons are exact because these values are stored, not accumulated.
    ASSERT_EQ(model.weight(x, 0), 0.05f) << x;
    ASSERT_EQ(model.var(x, 0), 900.0f) << x;
    ASSERT_EQ(model.mean(x, 0, 0), float((picture[x] >> 16) & 0xFF)) << x;
    ASSERT_EQ(model.mean(x, 0, 1), float((picture[x] >> 8) & 0xFF)) << x;
    ASSERT_EQ(model.mean(x, 0, 2), float(picture[x] & 0xFF)) << x;
    for (int k = 1; k < 4; k++) {
      ASSERT_EQ(model.weight(x, k), 0.0f);
      ASSERT_EQ(model.var(x, k), 0.0f);
      for (int c = 0; c < 3; c++) ASSERT_EQ(model.mean(x, k, c), 0.0f);
    }
  }
}

// A match needs a squared colour distance below 6.25 times the variance, summed over the three
// channels. With the starting variance of 900 that is 5625, a radius of 75.
TEST(MogColor, SecondFrameMatchesUnlessTheColourMovedByTheMatchRadius) {
  struct {
    int dr, dg, db;
    bool foreground;
  } const changes[] = {
      {0, 0, 0, false},     {74, 0, 0, false},  // 5476 < 900 x 6.25
      {0, 75, 0, true},                         // 5625 is not below the threshold
      {-43, 43, 44, true},                      // 1849 + 1849 + 1936 = 5634
      {-43, 43, 43, false},
  };
  Model model;
  std::vector<unsigned int> first(NUMPIXELS_SUB, rgb_word(100, 100, 100));
  model.frame(first);
  std::vector<unsigned int> second = first;
  for (size_t i = 0; i < std::size(changes); i++)
    second[1000 + i] = rgb_word(100 + changes[i].dr, 100 + changes[i].dg, 100 + changes[i].db);
  model.frame(second);
  for (int x = 0; x < NUMPIXELS_SUB; x++) {
    // For x below 1000 the subtraction wraps to a huge index, so the x >= 1000 test in the next
    // line must come before the table is used.
    const size_t i = x - 1000;
    const bool changed = x >= 1000 && i < std::size(changes);
    const bool foreground = changed && changes[i].foreground;
    ASSERT_EQ(model.fg[x], foreground ? 255 : 0) << x;
    if (!foreground) {
      // A matched pixel moves by 0.005 towards the new frame: the weight becomes 0.995 * 0.05 +
      // 0.005 = 0.05475 and the variance 0.995 * 900 = 895.5. A matched colour that moved also
      // adds its squared distance to the variance, so the moved pixels are left out here.
      if (!changed || (changes[i].dr == 0 && changes[i].dg == 0 && changes[i].db == 0)) {
        ASSERT_EQ(model.weight(x, 0), 0.05475f) << x;
        ASSERT_EQ(model.var(x, 0), 895.5f) << x;
      }
      ASSERT_EQ(model.weight(x, 1), 0.0f) << x;
    } else {
      // The lowest-index component of smallest weight is replaced; the old one keeps its state.
      EXPECT_EQ(model.weight(x, 0), 0.05f) << x;
      EXPECT_EQ(model.var(x, 0), 900.0f) << x;
      EXPECT_EQ(model.weight(x, 1), 0.05f) << x;
      EXPECT_EQ(model.var(x, 1), 900.0f) << x;
      EXPECT_EQ(model.mean(x, 1, 0), float(100 + changes[i].dr)) << x;
      EXPECT_EQ(model.weight(x, 2), 0.0f) << x;
    }
  }
}

TEST(MogColor, SeparateInputAndOutputSetsGiveTheSameModel) {
  Model in_place;
  std::vector<unsigned int> a = random_picture(2), b = random_picture(3);
  in_place.frame(a);
  // The copy has to be taken before the next frame, which overwrites the model it reads.
  Model before = in_place;
  in_place.frame(b);
  // This model starts at zero, so equality below also requires that components the frame did not
  // change are carried over to the output set.
  Model out;
  MogColor(b.data(), out.fg.data(), before.w.data(), before.m.data(), before.v.data(), out.w.data(),
           out.m.data(), out.v.data());
  EXPECT_EQ(out.w, in_place.w);
  EXPECT_EQ(out.m, in_place.m);
  EXPECT_EQ(out.v, in_place.v);
  EXPECT_EQ(out.fg, in_place.fg);
}

mog_model_c3_t component(float weight, float r, float g, float b, float var) {
  return {weight, {r, g, b}, var};
}

TEST(MogPixel, LongStillColourSettlesAndAChangeIsForegroundFor102Frames) {
  mog_model_c3_t model[4] = {};
  const unsigned grey = rgb_word(80, 80, 80), other = rgb_word(180, 80, 80);
  for (int frame = 0; frame < 5000; frame++) mog_update_pixel(model, grey);
  // The weight stops just short of 1: each frame adds 0.005 of the remaining gap, and at a gap of
  // about 0.000006 that is only half a float step and rounds away. The variance shrinks by 0.995 a
  // frame and reaches its floor of 225 after some 277 frames.
  ASSERT_EQ(model[0].weight, 0.99999404f);
  ASSERT_EQ(model[0].varsum, 225.0f);  // match radius 37.5
  int foreground_frames = 0;
  // The new colour is 100 away, outside the radius of 37.5, so it gets a component of its own
  // starting at 0.05. It turns into background when that weight reaches 0.3 of the sum, about
  // 0.4286 beside a weight near 1, which takes 102 further updates after the first.
  while (mog_update_pixel(model, other) == 255) {
    foreground_frames++;
    // The limit ends the test if the new colour is never accepted, where the loop would otherwise
    // run forever.
    ASSERT_LT(foreground_frames, 1000);
  }
  EXPECT_EQ(foreground_frames, 102);
  EXPECT_EQ(model[0].weight, 0.99999404f);  // unmatched weights never decay
  EXPECT_EQ(mog_update_pixel(model, grey), 0) << "the old background is back at once";
}

TEST(MogPixel, EqualWeightsUpdateTheLowerIndex) {
  // The pixel (51, 50, 50) is one step from both components of weight 0.4, so only the tie-break
  // decides. Component 0 is too far off, at 51 * 51 + 2 * 50 * 50 = 7601 against 5625.
  mog_model_c3_t model[4] = {component(0.1f, 0, 0, 0, 900), component(0.4f, 50, 50, 50, 900),
                             component(0.4f, 52, 50, 50, 900), component(0.0f, 0, 0, 0, 0)};
  EXPECT_EQ(mog_update_pixel(model, rgb_word(51, 50, 50)), 0);
  EXPECT_EQ(model[1].weight, 0.995f * 0.4f + 0.005f);
  EXPECT_EQ(model[1].mean[0], 50.005f);
  EXPECT_EQ(model[2].weight, 0.4f);
  EXPECT_EQ(model[2].mean[0], 52.0f);
  EXPECT_EQ(model[0].weight, 0.1f);
}

TEST(MogPixel, VarianceStopsAtTheFloor) {
  struct {
    float var;
    int distance;  // in the red channel
    float expected;
  } const cases[] = {
      {226, 0, 225},  // 224.87 falls below the floor
      {225, 0, 225},
      {300, 0, 298.5f},
      {225, 30, 0.995f * 225 + 900 * 0.005f},  // 228.375: above the floor again
  };
  // The component holds all the weight, so each hit is background and only the variance differs.
  // The distance of 30 still matches at variance 225, as 900 is below 6.25 * 225 = 1406.25.
  for (const auto &c : cases) {
    mog_model_c3_t model[4] = {component(0.9f, 100, 100, 100, c.var), {}, {}, {}};
    EXPECT_EQ(mog_update_pixel(model, rgb_word(100 + c.distance, 100, 100)), 0);
    EXPECT_EQ(model[0].varsum, c.expected) << "variance " << c.var << ", distance " << c.distance;
  }
}

TEST(MogPixel, AMatchHoldingTooLittleOfTheWeightIsForeground) {
  // 0.3 of the sum is the boundary: the hit is background only at or above it.
  struct {
    // In the first row the hit rises to 0.204 and holds 0.204 / 0.804, about a quarter. In the
    // last row a tiny weight is enough because it is the whole sum.
    float hit_weight, other_weight;
    unsigned char expected;
  } const cases[] = {{0.2f, 0.6f, 255}, {0.4f, 0.6f, 0}, {0.01f, 0.0f, 0}};
  for (const auto &c : cases) {
    mog_model_c3_t model[4] = {
        component(c.other_weight, 0, 0, 0, 900), component(c.hit_weight, 200, 200, 200, 900), {}, {}};
    EXPECT_EQ(mog_update_pixel(model, rgb_word(200, 200, 200)), c.expected)
        << "hit " << c.hit_weight << " beside " << c.other_weight;
  }
}

// Random models built to hit every branch: ties of weight, zero and floor variances,
// colours on and near the match radius, and a few values no model would hold.
void random_model(std::mt19937 &rng, std::vector<float> &w, std::vector<float> &m, std::vector<float> &v,
                  const std::vector<unsigned int> &picture) {
  // 0.3 is listed twice to make equal weights more frequent, and -0.0 compares equal to 0.0 while
  // its bytes differ.
  const float weights[] = {0.0f, 0.05f, 0.3f, 0.3f, 0.99999404f, -0.0f};
  const float vars[] = {0.0f, 225.0f, 900.0f, 895.5f, 1e-30f};
  for (int x = 0; x < NUMPIXELS_SUB; x++)
    for (int k = 0; k < 4; k++) {
      const int i = x * 4 + k;
      w[i] = rng() % 3 ? weights[rng() % 6] : float(rng() % 1000) / 1000.0f;
      v[i] = rng() % 3 ? vars[rng() % 5] : float(rng() % 5000);
      for (int c = 0; c < 3; c++) {
        const float own = float((picture[x] >> (16 - 8 * c)) & 0xFF);
        const int pick = rng() % 4;
        // A channel takes the pixel's own value, a value up to 75 away, or any value, in the ratio
        // 1 to 1 to 2. The cast to int must precede the subtraction, or the unsigned result would
        // wrap instead of going negative.
        m[i * 3 + c] = pick == 0 ? own : pick == 1 ? own + float(int(rng() % 151) - 75) : float(rng() % 256);
      }
    }
}

TEST(MogColorFast, GivesTheSameBytesAsTheBody) {
  Model body, fast;
  for (unsigned seed = 1; seed <= 12; seed++) {
    std::mt19937 rng(seed);
    std::vector<unsigned int> picture = random_picture(100 + seed);
    // The remainder 2 has no branch: those seeds go on with the model the previous seed left.
    if (seed % 3 == 0) {
      random_model(rng, body.w, body.m, body.v, picture);
    } else if (seed % 3 == 1) {
      body = Model();  // the model as set up, then whatever the frames make of it
    }
    fast = body;
    // Between frames about a quarter of the pixels change, each channel in its low six bits only,
    // so it moves by 63 at most and both matches and misses occur.
    for (int frame = 0; frame < 3; frame++) {
      for (auto &p : picture)
        if (rng() % 4 == 0) p ^= rng() & 0x3F3F3F;
      body.frame(picture);
      MogColor_fast(picture.data(), fast.fg.data(), fast.w.data(), fast.m.data(), fast.v.data(),
                    fast.w.data(), fast.m.data(), fast.v.data());
      // Comparing memory is stricter than comparing floats: 0.0 and -0.0 count as different here.
      ASSERT_EQ(0, memcmp(body.w.data(), fast.w.data(), MOG_WEIGHT_BYTES))
          << "seed " << seed << " frame " << frame;
      ASSERT_EQ(0, memcmp(body.m.data(), fast.m.data(), MOG_MEAN_BYTES))
          << "seed " << seed << " frame " << frame;
      ASSERT_EQ(0, memcmp(body.v.data(), fast.v.data(), MOG_VAR_BYTES))
          << "seed " << seed << " frame " << frame;
      ASSERT_EQ(body.fg, fast.fg) << "seed " << seed << " frame " << frame;
    }
  }
  // Separate input and output sets.
  Model out;
  std::vector<unsigned int> picture = random_picture(99);
  // The fast version has to read this model before the body advances it in place two lines further
  // on.
  MogColor_fast(picture.data(), out.fg.data(), body.w.data(), body.m.data(), body.v.data(), out.w.data(),
                out.m.data(), out.v.data());
  body.frame(picture);
  EXPECT_EQ(0, memcmp(body.w.data(), out.w.data(), MOG_WEIGHT_BYTES));
  EXPECT_EQ(0, memcmp(body.m.data(), out.m.data(), MOG_MEAN_BYTES));
  EXPECT_EQ(0, memcmp(body.v.data(), out.v.data(), MOG_VAR_BYTES));
  EXPECT_EQ(body.fg, out.fg);
}

}  // namespace

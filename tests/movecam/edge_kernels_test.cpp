/*
 * Checks the edge kernels and the pad kernels against expected pictures, with every variant held
 * to the same results. A pixel is a 16-bit word with luma in the low byte and chroma in the high
 * byte, and an edge image holds one byte per pixel, 0 or 255. The edge tests go through run_sobel,
 * which hides whether a kernel also has a pass-through output. They cover flat pictures, exact
 * threshold steps, the one-pixel frame and chroma, then compare seeded pictures with
 * sobel_reference.
 */
#include <gtest/gtest.h>

#include <string>

#include "hw_motion_detect.h"
#include "motion_reference.h"

namespace {

using namespace motiontest;

// Every way the program can compute an edge image: both bodies and their host
// variants. `original` is null for the kernels without a pass-through output.
struct SobelVariant {
  const char *name;
  // Exactly one of the two pointers is set in each entry; run_sobel picks the call by testing this
  // one, so an entry with neither would call through null.
  void (*edges)(unsigned short *, unsigned char *);
  void (*with_pass)(unsigned short *, unsigned char *, unsigned short *);
};

const SobelVariant kSobelVariants[] = {
    {"sobel_filter", sobel_filter, nullptr},
    {"sobel_filter_fast", sobel_filter_fast, nullptr},
    {"sobel_filter_pass", nullptr, sobel_filter_pass},
    {"sobel_filter_pass_fast", nullptr, sobel_filter_pass_fast},
};

// Runs one variant; the pass-through copy lands in *original when given.
Mask run_sobel(const SobelVariant &v, Picture in, Picture *original = nullptr) {
  // The 0x5A fill is neither 0 nor 255, so an output pixel that a kernel skips shows up in the
  // comparison.
  Mask edges(kRows * kCols, 0x5A);
  Picture pass(kRows * kCols, 0x5A5A);
  if (v.edges)
    v.edges(in.data(), edges.data());
  else
    v.with_pass(in.data(), edges.data(), pass.data());
  // Without a pass-through output the input itself is handed back after the run, so callers
  // comparing it with their picture check that the kernel left its input alone.
  if (original) *original = v.with_pass ? pass : in;
  return edges;
}

TEST(SobelKernels, ConstantPictureHasNoEdges) {
  for (const SobelVariant &v : kSobelVariants)
    for (uint16_t pix : {0x0000, 0x8080, 0x12FF}) {
      SCOPED_TRACE(std::string(v.name) + " pixel " + std::to_string(pix));
      EXPECT_EQ(first_difference(run_sobel(v, picture_of(pix)), mask_of(0)), "none");
    }
}

struct StepCase {
  bool vertical;  // luma changes from column k on (else from row k on)
  int k;
  uint8_t before, after;
  bool edges;  // whether lines k-1 and k become edges (where not on the frame)
};

// The Sobel weights 1, 2, 1 multiply a straight step by 4, so a rise of 25 gives 100 and a rise of
// 26 gives 104, on either side of the threshold. A 3x3 window straddles the step only when centred
// on line k-1 or k: a step at column 640 marks columns 639 and 640, while a step at column 1 marks
// column 1 alone, because column 0 belongs to the frame.
TEST(SobelKernels, LumaStepMarksTheTwoLinesBesideIt) {
  const StepCase cases[] = {
      {true, 2, 0, 255, true},     {true, 640, 0, 255, true},     {true, 1278, 0, 255, true},
      {true, 640, 255, 0, true},   {true, 640, 100, 125, false},  // gx = 100: not above the threshold
      {true, 640, 100, 126, true},                                // gx = 104
      {true, 1, 0, 255, true},     {true, 1279, 0, 255, true},    // one line falls on the frame
      {false, 512, 0, 255, true},  {false, 512, 100, 125, false}, {false, 512, 100, 126, true},
      {false, 1023, 0, 255, true},
  };
  for (const StepCase &s : cases) {
    Picture in(kRows * kCols);
    Mask want(kRows * kCols, 0);
    for (int r = 0; r < kRows; r++)
      for (int c = 0; c < kCols; c++) {
        const int pos = s.vertical ? c : r;
        // The high byte stays at 0x80 throughout, so luma is the only thing that changes.
        in[at(r, c)] = static_cast<uint16_t>(0x8000 | (pos < s.k ? s.before : s.after));
        const bool on_frame = r == 0 || c == 0 || r == kRows - 1 || c == kCols - 1;
        if (s.edges && !on_frame && (pos == s.k - 1 || pos == s.k)) want[at(r, c)] = 255;
      }
    for (const SobelVariant &v : kSobelVariants) {
      SCOPED_TRACE(std::string(v.name) + (s.vertical ? " column" : " row") + " step at " +
                   std::to_string(s.k) + " from " + std::to_string(s.before) + " to " +
                   std::to_string(s.after));
      EXPECT_EQ(first_difference(run_sobel(v, in), want), "none");
    }
  }
}

TEST(SobelKernels, OnePixelFrameIsAlwaysZero) {
  const Picture noise = random_picture(7, PictureKind::noise);
  for (const SobelVariant &v : kSobelVariants) {
    SCOPED_TRACE(v.name);
    const Mask e = run_sobel(v, noise);
    int interior_edges = 0;
    for (int r = 0; r < kRows; r++)
      for (int c = 0; c < kCols; c++) {
        if (r == 0 || c == 0 || r == kRows - 1 || c == kCols - 1)
          ASSERT_EQ(e[at(r, c)], 0) << "(" << r << ", " << c << ")";
        else
          interior_edges += e[at(r, c)] == 255;
      }
    EXPECT_GT(interior_edges, kRows * kCols / 2);  // noise is mostly edges, so the frame was not luck
  }
}

TEST(SobelKernels, ChromaChangesNoEdgeAndPassesThroughUnchanged) {
  const Picture a = random_picture(11, PictureKind::ramps);
  Picture b = a;
  // Keeps each luma byte and replaces the chroma. As 37 is odd, i * 37 % 256 takes all 256 values
  // in every run of 256 pixels.
  for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint16_t>((b[i] & 0xFF) | ((i * 37 % 256) << 8));
  for (const SobelVariant &v : kSobelVariants) {
    SCOPED_TRACE(v.name);
    Picture original_a, original_b;
    const Mask ea = run_sobel(v, a, &original_a);
    const Mask eb = run_sobel(v, b, &original_b);
    EXPECT_EQ(first_difference(eb, ea), "none");
    EXPECT_EQ(first_difference(original_a, a), "none");
    EXPECT_EQ(first_difference(original_b, b), "none");
  }
}

// Every variant is compared with the same reference result, so agreement here also means that the
// variants agree with each other.
TEST(SobelKernels, MatchTheWholeImageFormulation) {
  const PictureKind kinds[] = {PictureKind::noise, PictureKind::ramps, PictureKind::blocks};
  for (unsigned seed = 1; seed <= 8; seed++)
    for (PictureKind kind : kinds) {
      const Picture in = random_picture(seed * 101, kind);
      const Mask want = sobel_reference(in);
      for (const SobelVariant &v : kSobelVariants) {
        SCOPED_TRACE(std::string(v.name) + " seed " + std::to_string(seed) + " kind " +
                     std::to_string(static_cast<int>(kind)));
        Picture original;
        EXPECT_EQ(first_difference(run_sobel(v, in, &original), want), "none");
        EXPECT_EQ(first_difference(original, in), "none");
      }
    }
}

TEST(PadKernel, CopiesThePictureAndIgnoresTheRestOfEachRow) {
  struct Variant {
    const char *name;
    void (*run)(unsigned short *, unsigned short *);
  };
  // The three fills stand in for whatever follows the picture in a store row; a kernel that used
  // the wrong row stride would copy some of them into the picture.
  for (const Variant &v : {Variant{"pad", pad}, Variant{"pad_fast", pad_fast}})
    for (uint16_t rest : {0x0000, 0xFFFF, 0x5A4C}) {
      SCOPED_TRACE(std::string(v.name) + " rest of row " + std::to_string(rest));
      // Adding the fill to the seed gives each fill a different picture.
      const Picture picture = random_picture(rest + 3u, PictureKind::noise);
      Store store = frame_store_of(picture, rest);
      Picture out(kRows * kCols, 0x1234);
      v.run(store.data(), out.data());
      EXPECT_EQ(first_difference(out, picture), "none");
    }
}

}  // namespace

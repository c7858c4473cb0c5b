/*
 * Runs the whole segmentation step through the accelerator stubs and checks what it leaves in the
 * shared buffers, the video memory and the frame stores. A frame takes three iterations to show:
 * its raw mask is written in the first, cleaned in the second, and turned into outlines on an
 * output store in the third. Raw and cleaned masks therefore have two halves each, and
 * img_proc_out tells which half the current iteration writes while the other is read. The results
 * are compared with hand-computed rectangles and with the plain bodies called in the same order.
 * The last tests cover other ways to join the calls and a failed allocation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>
#include <random>

#include "call_sites.h"
#include "colour_conversion.h"
#include "element_difference.h"
#include "frame_size.h"
#include "host_runtime.h"
#include "hw_stubs.h"
#include "image_cores.h"
#include "img_filters.h"
#include "map.h"
#include "sds_lib.h"
#include "segmentation.h"

namespace {

using testsupport::element_difference;

constexpr unsigned short kOutline = 0xFFFF;

// A frame store from shared memory, as the ring's are, with a textured picture.
unsigned short *frame_store_with_texture(unsigned seed) {
  // The caller owns the store and gives it back with sds_free.
  auto *f = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
  // Luma takes the values 0, 40, 80 and 120 in blocks of 16 pixels, so no pixel equals the white
  // of an outline, and the seed shifts the pattern to make stores differ.
  for (int y = 0; y < NUMROWS; y++)
    for (int x = 0; x < NUMPADCOLS; x++)
      f[y * NUMPADCOLS + x] =
          static_cast<unsigned short>((x % 2 ? 120 : 140) << 8 | ((x / 16 + y / 16 + seed) % 4) * 40);
  return f;
}

std::vector<unsigned short> copy_of(const unsigned short *f) { return {f, f + NUMROWS * NUMPADCOLS}; }

// "" when `after` differs from `before` exactly on the outline from (x0, y0) to
// (x1, y1), where every pixel is white; no outline when x1 < x0.
std::string outline_difference(const std::vector<unsigned short> &before, const unsigned short *after, int x0,
                               int y0, int x1, int y1) {
  // The loop covers the padding columns too, so a line drawn past the visible picture is reported
  // as well.
  for (int y = 0; y < NUMROWS; y++)
    for (int x = 0; x < NUMPADCOLS; x++) {
      const bool on =
          x1 >= x0 && x >= x0 && x <= x1 && y >= y0 && y <= y1 && (x == x0 || x == x1 || y == y0 || y == y1);
      const unsigned short want = on ? kOutline : before[y * NUMPADCOLS + x];
      if (after[y * NUMPADCOLS + x] != want)
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(after[y * NUMPADCOLS + x]) + ", expected " + std::to_string(want);
    }
  return "";
}

class SegmentationLoop : public ::testing::Test {
 protected:
  // Every test gets newly set up model and mask buffers and starts on the first halves. The video
  // memory is filled with 0x33 so that rows the step must not touch can be told from rows it wrote
  // as 0.
  void SetUp() override {
    ASSERT_EQ(MoG_Init(), 0);
    img_proc_out = false;
    video_mem = static_cast<unsigned char *>(sds_alloc(VMEM_SIZE));
    memset(video_mem, 0x33, VMEM_SIZE);
  }

  // What the video memory window shows inside the mask's rows, or "" when it is
  // `inside` on the inclusive mask rectangle and 0 elsewhere.
  static std::string vmem_difference(int x0, int y0, int x1, int y1, unsigned char inside) {
    // All columns up to the padded width are checked, since the part right of the mask must be 0.
    // An x1 below x0 makes the rectangle empty and asks for 0 everywhere.
    for (int y = 0; y < NUMROWS_SUB; y++)
      for (int x = 0; x < NUMPADCOLS_SOUT; x++) {
        const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        if (video_mem[y * NUMPADCOLS_SOUT + x] != (in ? inside : 0))
          return "video memory (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(video_mem[y * NUMPADCOLS_SOUT + x]);
      }
    return "";
  }
};

// Each call site registers its id and moves exactly its buffers: the frame store and
// the model in, the model, this frame's raw mask, the cleaned mask and the video
// memory out, and last frame's raw mask into the morphology; the halves follow
// img_proc_out.
TEST_F(SegmentationLoop, EachCallSiteRegistersItsIdAndItsTransfers) {
  using accel::transfer_dir;
  unsigned short *store = frame_store_with_texture(0);
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "second halves" : "first halves");
    img_proc_out = half;
    accel::record_calls(true);
    img_processing(store);
    accel::record_calls(false);
    // All eight ids are waited for before the second round starts, because it uses the same store,
    // model and masks again.
    for (int id = 0; id < 8; id++) sds_wait(id);
    // The mask has 341 * 426 = 145266 pixels of one byte. Four float weights per pixel make
    // 2324256 bytes, and three means for each of the four components make three times that.
    constexpr std::size_t kWeights = 2324256, kMeans = 6972768, kMask = 145266;
    // The model fills one half of the raw mask while the erosion reads the other, so the two never
    // share a buffer within an iteration. An empty list means that the call moves nothing through
    // memory and works on streams alone.
    testsupport::expect_call_sites(
        accel::take_recorded_calls(),
        {
            {"_p0_ycbcr_pad2rgb_0", 0, {{store, 4194304, transfer_dir::send}}},
            {"_p0_subsample_0", 1, {}},
            {"_p0_gaussb_0", 2, {}},
            {"_p0_MogColor_0",
             3,
             {{w, kWeights, transfer_dir::send},
              {m, kMeans, transfer_dir::send},
              {v, kWeights, transfer_dir::send},
              {output_stage1[half], kMask, transfer_dir::receive},
              {w, kWeights, transfer_dir::receive},
              {m, kMeans, transfer_dir::receive},
              {v, kWeights, transfer_dir::receive}}},
            {"_p0_erosion_0", 4, {{output_stage1[!half], kMask, transfer_dir::send}}},
            {"_p0_dilation_0", 5, {}},
            {"_p0_fork_stream_0", 6, {{output_stage2[half], kMask, transfer_dir::receive}}},
            {"_p0_y2y_ext_0", 7, {{video_mem, 698368, transfer_dir::receive}}},
        });
  }
  sds_free(store);
}

void fill_mask(unsigned char *mask, int x0, int y0, int x1, int y1) {
  // The whole mask is cleared first, so a call replaces what was there and does not add to it.
  memset(mask, 0, MASK_BYTES);
  for (int y = y0; y <= y1; y++) memset(mask + y * NUMCOLS_SUB + x0, 255, x1 - x0 + 1);
}

TEST_F(SegmentationLoop, FirstIterationWorksOnTheHalvesNeverWritten) {
  // Whatever the second halves hold as allocated is what the first iteration
  // cleans and labels.
  fill_mask(output_stage1[1], 100, 100, 104, 104);
  // The cleaned mask is read in the same iteration, so this rectangle appears as an outline at
  // once: mask 50..60 by 40..50 becomes picture 150..179 by 120..149, from three times the start
  // to three times the end minus one.
  fill_mask(output_stage2[1], 50, 40, 60, 50);
  unsigned short *input = frame_store_with_texture(0);
  unsigned short *older = frame_store_with_texture(1);
  const std::vector<unsigned short> older_before = copy_of(older);

  segmentation_step(input, older);

  // The step flips the flag when it is done, so the next one writes the second halves.
  EXPECT_TRUE(img_proc_out);
  for (int i = 0; i < NUMPIXELS_SUB; i++)
    ASSERT_EQ(output_stage1[0][i], 255) << "first frame is all foreground";
  std::vector<unsigned char> cleaned(MASK_BYTES);
  // The 5x5 square at 100..104 erodes to 101..103, and ten pixels of dilation on each side make it
  // 91..113.
  fill_mask(cleaned.data(), 91, 91, 113, 113);  // the 3x3 core, dilated by 10
  EXPECT_EQ(0, memcmp(output_stage2[0], cleaned.data(), MASK_BYTES));
  // The window shows 254 where the cleaned mask holds 255, because 255 is lowered on the way into
  // video memory.
  EXPECT_EQ(vmem_difference(91, 91, 113, 113, 254), "");
  EXPECT_EQ(video_mem[NUMROWS_SUB * NUMPADCOLS_SOUT], 0x33) << "rows below the mask are not touched";
  // The outline belongs to the older store, the next one to be output, and not to the input just
  // processed.
  EXPECT_EQ(outline_difference(older_before, older, 150, 120, 179, 149), "");
}

TEST_F(SegmentationLoop, StaticSceneGivesOneWholePictureBoxOnTheThirdIterationOnly) {
  // In the ring the next output frame is the store that was the input two
  // iterations earlier; the same still picture is fed every time.
  constexpr int kIterations = 8;
  std::vector<unsigned short *> stores;
  std::vector<std::vector<unsigned short>> before;
  for (int n = 0; n < kIterations; n++) {
    stores.push_back(frame_store_with_texture(0));
    // Each store is copied before any step, since a step draws straight into its output store.
    before.push_back(copy_of(stores.back()));
  }
  unsigned short *spare = frame_store_with_texture(0);
  const std::vector<unsigned short> spare_before = copy_of(spare);
  for (int n = 0; n < kIterations; n++) {
    // The first two iterations have no store that is two steps old, so they draw on a spare one.
    unsigned short *next_output = n >= 2 ? stores[n - 2] : spare;
    segmentation_step(stores[n], next_output);
    const std::vector<unsigned short> &was = n >= 2 ? before[n - 2] : spare_before;
    // On the zeroed model the first frame is all foreground. Its mask is written at n = 0, cleaned
    // at n = 1 and boxed at n = 2; the later frames match the model and leave no box.
    if (n == 2)
      EXPECT_EQ(outline_difference(was, next_output, 0, 0, 1271, 1019), "") << "iteration " << n + 1;
    else
      EXPECT_EQ(outline_difference(was, next_output, 0, 0, -1, -1), "") << "iteration " << n + 1;
    // The window shows the cleaned mask one frame behind: only the first frame's is foreground.
    if (n == 1)
      EXPECT_EQ(vmem_difference(0, 0, NUMCOLS_SUB - 1, NUMROWS_SUB - 1, 254), "") << "iteration " << n + 1;
    else
      EXPECT_EQ(vmem_difference(0, 0, -1, -1, 254), "") << "iteration " << n + 1;
  }
}

TEST_F(SegmentationLoop, BoxesAreScaledBackToTheCameraPicture) {
  // An outline needs more than one sample in both directions: mask 100..101 gives none, while
  // 100..102 gives 300..305. The last mask column does not follow the rule of three times the end
  // minus one, and its outline ends at 1271.
  struct {
    const char *name;
    int x0, y0, x1, y1;      // foreground of the cleaned mask
    int ox0, oy0, ox1, oy1;  // outline expected, none when ox1 < ox0
  } const cases[] = {
      {"one sampled pixel", 100, 100, 101, 101, 0, 0, -1, -1},
      {"zero width", 100, 10, 101, 50, 0, 0, -1, -1},
      {"zero height", 10, 100, 50, 101, 0, 0, -1, -1},
      {"two samples wide", 100, 100, 102, 140, 300, 300, 305, 419},
      {"right and bottom edge", 400, 300, NUMCOLS_SUB - 1, NUMROWS_SUB - 1, 1200, 900, 1271, 1019},
  };
  for (const auto &c : cases) {
    std::vector<unsigned char> mask(MASK_BYTES);
    fill_mask(mask.data(), c.x0, c.y0, c.x1, c.y1);
    unsigned short *store = frame_store_with_texture(2);
    const std::vector<unsigned short> was = copy_of(store);
    // The post-processing is called directly with a mask in plain memory, so no accelerator call
    // and no earlier frame takes part.
    img_postprocess(store, mask.data());
    EXPECT_EQ(outline_difference(was, store, c.ox0, c.oy0, c.ox1, c.oy1), "") << c.name;
    sds_free(store);
  }
}

// Every array a call moves through memory must be shared memory; the stream buffers
// between the functions need not be. Each row puts one transferred array into plain
// memory, and the chain must refuse it.
TEST_F(SegmentationLoop, EveryTransferredArrayMustBeSharedMemory) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // death statement, instead of carrying on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One array stands in for weights, means and variances alike, so it has the size of the means,
  // the largest of the three.
  static std::vector<float> plain_floats(MOG_MEANS);
  static std::vector<unsigned char> plain_bytes(VMEM_SIZE);
  static std::vector<unsigned short> plain_frame(NUMROWS * NUMPADCOLS);
  unsigned short *input = frame_store_with_texture(0);
  unsigned short *older = frame_store_with_texture(1);
  struct {
    const char *array;
    std::function<void()> make_plain;
  } const cases[] = {
      {"input frame store", [&] { input = plain_frame.data(); }},
      {"model weights", [] { w = plain_floats.data(); }},
      {"model means", [] { m = plain_floats.data(); }},
      {"model variances", [] { v = plain_floats.data(); }},
      {"raw mask the model writes", [] { output_stage1[0] = plain_bytes.data(); }},
      {"raw mask the erosion reads", [] { output_stage1[1] = plain_bytes.data(); }},
      {"cleaned mask", [] { output_stage2[0] = plain_bytes.data(); }},
      {"video memory", [] { video_mem = plain_bytes.data(); }},
  };
  // The statement runs in a child process, so the pointer it redirects stays unchanged in this one
  // and each case begins with all arrays shared.
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          c.make_plain();
          segmentation_step(input, older);
        },
        testing::ExitedWithCode(1), "DMASIMPLE could not find physical address")
        << c.array;
  // This call succeeds only if the pointers here are still the original ones, and it shows that
  // the refusals came from the swapped array alone.
  segmentation_step(input, older);  // all shared: no complaint
}

// The loop as the bodies run one by one, on buffers of its own: what the program's
// stubs leave behind must be the same bytes, iteration after iteration.
class BodiesOneByOne {
 public:
  // The halves are copied as allocated because the first iteration cleans and labels second halves
  // that nothing has written yet. The object must therefore be made after MoG_Init and before the
  // first step; the video memory is only referenced and must outlive it.
  explicit BodiesOneByOne(std::vector<unsigned char> &vmem) : vmem_(vmem) {
    for (int i = 0; i < 2; i++) {
      stage1[i].assign(output_stage1[i], output_stage1[i] + MASK_BYTES);
      stage2[i].assign(output_stage2[i], output_stage2[i] + MASK_BYTES);
    }
  }

  void step(unsigned short *input, unsigned short *next_output) {
    ycbcr_pad2rgb(input, rgb_.data());
    subsample(rgb_.data(), grgb_.data());
    gaussb(grgb_.data(), frgb_.data());
    // The model is updated in place, and the raw mask goes to the current half.
    MogColor(frgb_.data(), stage1[p_].data(), w.data(), m.data(), v.data(), w.data(), m.data(), v.data());
    // The erosion takes the other half, last iteration's raw mask, which keeps the one-frame delay
    // of the program.
    erosion(stage1[!p_].data(), outd_.data());
    dilation(outd_.data(), outf_.data());
    fork_stream(outf_.data(), outy_.data(), stage2[p_].data());
    y2y_ext(outy_.data(), vmem_.data());
    img_postprocess(next_output, stage2[!p_].data());
    // The boxes are left in the global tags, which the program's own step overwrites afterwards,
    // so they are saved here.
    boxes = tags;
    // The flip comes last, since every call above must see the same halves.
    p_ = !p_;
  }

  std::vector<float> w = std::vector<float>(MOG_WEIGHTS), m = std::vector<float>(MOG_MEANS),
                     v = std::vector<float>(MOG_VARS);
  std::vector<unsigned char> stage1[2], stage2[2];
  GstTags boxes;

 private:
  std::vector<unsigned char> &vmem_;
  bool p_ = false;
  std::vector<unsigned int> rgb_ = std::vector<unsigned int>(NUMROWS * NUMCOLS);
  // The second buffer is initialised as a copy of the first, so the order of the two in this
  // declaration matters.
  std::vector<unsigned int> grgb_ = std::vector<unsigned int>(NUMPIXELS_SUB), frgb_ = grgb_;
  std::vector<unsigned char> outd_ = std::vector<unsigned char>(MASK_BYTES), outf_ = outd_, outy_ = outd_;
};

TEST_F(SegmentationLoop, LeavesTheBytesOfTheBodiesRunOneByOne) {
  struct {
    const char *name;
    std::function<void(int k, unsigned short *store)> camera;
  } const sources[] = {
      {"textured scene with a moving block and noise",
       [](int k, unsigned short *f) {
         // The noise is seeded with the frame number, so frame k is the same in every run.
         std::mt19937 rng(k);
         for (int y = 0; y < NUMROWS; y++)
           for (int x = 0; x < NUMPADCOLS; x++) {
             // The block is 300 pixels square and moves 80 columns a frame, so in frame 6 it
             // covers columns 630 to 929 and is still inside the picture.
             const bool block = x >= 150 + 80 * k && x < 450 + 80 * k && y >= 300 && y < 600;
             const int luma = block ? 220 : 50 + ((x / 32 + y / 32) % 3) * 60 + static_cast<int>(rng() % 5);
             f[y * NUMPADCOLS + x] = static_cast<unsigned short>((x % 2 ? 140 : 110) << 8 | luma);
           }
       }},
      {"sample clip as the camera delivers it",
       [](int k, unsigned short *f) {
         // Capture and converter are static so that successive calls deliver successive frames of
         // the clip.
         static cv::VideoCapture cap(SAMPLE_DATA_DIR "/vtest.avi");
         static board::FrameConverter converter;
         cv::Mat bgr;
         // A failed read leaves this lambda only; the failure is recorded, but the loop goes on
         // with what the store already holds.
         ASSERT_TRUE(cap.read(bgr)) << "vtest.avi frame " << k;
         converter.convert(bgr, reinterpret_cast<uint8_t *>(f), NUMPADCOLS * 2);
       }},
  };
  // With more stores than iterations no store serves as input twice.
  constexpr int kIterations = 7, kStores = 8;
  for (const auto &s : sources) {
    // The second source must not inherit the model, the masks or the half reached by the first.
    ASSERT_EQ(MoG_Init(), 0);
    img_proc_out = false;
    memset(video_mem, 0x33, VMEM_SIZE);
    std::vector<unsigned char> ref_vmem(video_mem, video_mem + VMEM_SIZE);
    BodiesOneByOne ref(ref_vmem);
    std::vector<unsigned short *> stores;
    std::vector<std::vector<unsigned short>> ref_stores;
    for (int i = 0; i < kStores; i++) {
      stores.push_back(frame_store_with_texture(i));
      ref_stores.push_back(copy_of(stores.back()));
    }
    for (int n = 0; n < kIterations; n++) {
      const std::string where = std::string(s.name) + ", iteration " + std::to_string(n + 1);
      s.camera(n, stores[n % kStores]);
      // The camera is called once and its frame copied, since a second call would fetch the next
      // frame of the clip.
      memcpy(ref_stores[n % kStores].data(), stores[n % kStores], FRAME_STORE_BYTES);
      // The output is the store that was the input two iterations ago: store 0 at n = 2. The first
      // two iterations wrap round to stores 6 and 7, which still hold only their texture.
      const int out = (n + kStores - 2) % kStores;
      // The reference has to run first: both steps write the global tags, and the comparison below
      // needs the program's boxes there.
      ref.step(ref_stores[n % kStores].data(), ref_stores[out].data());
      segmentation_step(stores[n % kStores], stores[out]);
      // Both halves, all stores and the whole model are compared after every iteration, so a stray
      // write is reported in the iteration that made it.
      EXPECT_EQ(element_difference(w, ref.w), "") << where << ": weights";
      EXPECT_EQ(element_difference(m, ref.m), "") << where << ": means";
      EXPECT_EQ(element_difference(v, ref.v), "") << where << ": variances";
      for (int i = 0; i < 2; i++) {
        EXPECT_EQ(element_difference(output_stage1[i], ref.stage1[i]), "") << where << ": raw mask " << i;
        EXPECT_EQ(element_difference(output_stage2[i], ref.stage2[i]), "") << where << ": cleaned mask " << i;
      }
      EXPECT_EQ(element_difference(video_mem, ref_vmem), "") << where << ": video memory";
      for (int i = 0; i < kStores; i++)
        EXPECT_EQ(element_difference(stores[i], ref_stores[i]), "") << where << ": frame store " << i;
      EXPECT_EQ(0, memcmp(&tags, &ref.boxes, sizeof tags)) << where << ": boxes";
      if (n == 2) {
        EXPECT_EQ(tags.size, 1u) << where << ": the first frame's whole-picture box";
      }
    }
    for (unsigned short *f : stores) sds_free(f);
  }
}

// One frame's calls with their arrays; every array a call transfers is shared.
struct ChainArrays {
  // Gives zeroed shared memory, so two instances start out with equal bytes. The destructor frees
  // it, which means that an instance must not be copied.
  template <class T>
  static T *shared(std::size_t count) {
    auto *p = static_cast<T *>(sds_alloc(count * sizeof(T)));
    memset(p, 0, count * sizeof(T));
    return p;
  }
  unsigned short *frame = shared<unsigned short>(NUMROWS * NUMPADCOLS);
  float *model[2][3] = {{shared<float>(MOG_WEIGHTS), shared<float>(MOG_MEANS), shared<float>(MOG_VARS)},
                        {shared<float>(MOG_WEIGHTS), shared<float>(MOG_MEANS), shared<float>(MOG_VARS)}};
  unsigned char *raw[2] = {shared<unsigned char>(MASK_BYTES), shared<unsigned char>(MASK_BYTES)};
  unsigned char *cleaned = shared<unsigned char>(MASK_BYTES), *vmem = shared<unsigned char>(MASK_OUT_BYTES);
  // The buffers between the functions are plain vectors, because no call transfers them through
  // shared memory here.
  std::vector<unsigned int> rgb = std::vector<unsigned int>(NUMROWS * NUMCOLS),
                            grgb = std::vector<unsigned int>(NUMPIXELS_SUB), frgb = grgb, other = grgb;
  std::vector<unsigned char> outd = std::vector<unsigned char>(MASK_BYTES), outf = outd, outy = outd;

  ~ChainArrays() {
    for (void *p : {static_cast<void *>(frame), static_cast<void *>(raw[0]), static_cast<void *>(raw[1]),
                    static_cast<void *>(cleaned), static_cast<void *>(vmem)})
      sds_free(p);
    for (auto &set : model)
      for (float *p : set) sds_free(p);
  }
};

// Each flag changes one link of the chain: where the model gets its picture, which set its result
// goes to, and which raw mask the erosion reads.
struct Links {
  const char *name;
  bool model_reads_other_picture;
  bool model_into_other_set;
  bool erosion_reads_new_mask;
};

// The eight calls through the stubs, joined, or the bodies in the same order.
void run_chain(ChainArrays &a, const Links &l, bool stubs) {
  unsigned int *picture = l.model_reads_other_picture ? a.other.data() : a.frgb.data();
  // Without the flag both pointers name set 0 and the update is in place. With it set 0 is read
  // and set 1 written, so set 0 stays zero from frame to frame.
  float **in = a.model[0], **out = a.model[l.model_into_other_set ? 1 : 0];
  // The model writes mask 0. Mask 1 is filled by the test, so reading it makes the erosion
  // independent of this frame's model.
  unsigned char *eroded_mask = a.raw[l.erosion_reads_new_mask ? 0 : 1];
  if (stubs) {
    _p0_ycbcr_pad2rgb_0(a.frame, a.rgb.data());
    _p0_subsample_0(a.rgb.data(), a.grgb.data());
    _p0_gaussb_0(a.grgb.data(), a.frgb.data());
    _p0_MogColor_0(picture, a.raw[0], in[0], in[1], in[2], out[0], out[1], out[2]);
    _p0_erosion_0(eroded_mask, a.outd.data());
    _p0_dilation_0(a.outd.data(), a.outf.data());
    _p0_fork_stream_0(a.outf.data(), a.outy.data(), a.cleaned);
    _p0_y2y_ext_0(a.outy.data(), a.vmem);
    // The arrays may be compared only after all eight calls have been waited for.
    for (int id = 0; id < 8; id++) sds_wait(id);
  } else {
    ycbcr_pad2rgb(a.frame, a.rgb.data());
    subsample(a.rgb.data(), a.grgb.data());
    gaussb(a.grgb.data(), a.frgb.data());
    MogColor(picture, a.raw[0], in[0], in[1], in[2], out[0], out[1], out[2]);
    erosion(eroded_mask, a.outd.data());
    dilation(a.outd.data(), a.outf.data());
    fork_stream(a.outf.data(), a.outy.data(), a.cleaned);
    y2y_ext(a.outy.data(), a.vmem);
  }
}

// The host's schedule takes only the links it was proven on; whatever the links,
// every array the calls leave in memory holds the bytes of the bodies.
TEST(ChainStubs, LeaveTheBodiesBytesHoweverTheCallsAreLinked) {
  const Links cases[] = {
      {"as the program links them", false, false, false},
      {"the model reads a picture of its own", true, false, false},
      {"the model from one set into another", false, true, false},
      {"erosion reads the mask the model writes", false, false, true},
  };
  for (const Links &l : cases) {
    // Both sides live through all three frames, so a model that drifts apart in one frame affects
    // the next ones as well.
    ChainArrays stubs, bodies;
    for (int k = 0; k < 3; k++) {
      std::mt19937 rng(k);
      for (int i = 0; i < NUMROWS * NUMPADCOLS; i++) {
        const int x = i % NUMPADCOLS, y = i / NUMPADCOLS;
        const bool block = x >= 200 + 150 * k && x < 500 + 150 * k && y >= 200 && y < 700;
        // One value is assigned to both sides; separate calls to rng() would give them different
        // noise.
        stubs.frame[i] = bodies.frame[i] = static_cast<unsigned short>(
            (x % 2 ? 150 : 100) << 8 | (block ? 230 : 60 + (x / 50 % 2) * 50 + static_cast<int>(rng() % 4)));
      }
      for (int i = 0; i < NUMPIXELS_SUB; i++) stubs.other[i] = bodies.other[i] = 0xFF000000u | rng();
      // About two thirds of the pixels are foreground, at random. The mask is filled anew for each
      // frame.
      for (int i = 0; i < NUMPIXELS_SUB; i++) stubs.raw[1][i] = bodies.raw[1][i] = rng() % 3 ? 255 : 0;
      run_chain(stubs, l, true);
      run_chain(bodies, l, false);
      const std::string where = std::string(l.name) + ", frame " + std::to_string(k);
      const std::size_t model_bytes[] = {MOG_WEIGHT_BYTES, MOG_MEAN_BYTES, MOG_VAR_BYTES};
      // Both sets are compared whatever the link, so a result written to the wrong set is found.
      for (int set = 0; set < 2; set++)
        for (int i = 0; i < 3; i++)
          EXPECT_EQ(0, memcmp(stubs.model[set][i], bodies.model[set][i], model_bytes[i]))
              << where << ": model set " << set << " array " << i;
      for (int i = 0; i < 2; i++)
        EXPECT_EQ(0, memcmp(stubs.raw[i], bodies.raw[i], MASK_BYTES)) << where << ": raw mask " << i;
      EXPECT_EQ(0, memcmp(stubs.cleaned, bodies.cleaned, MASK_BYTES)) << where << ": cleaned mask";
      EXPECT_EQ(0, memcmp(stubs.vmem, bodies.vmem, MASK_OUT_BYTES)) << where << ": video memory";
    }
  }
}

TEST(MoGInit, StopsWithAMessageWhenSharedMemoryRunsOut) {
  accel::refuse_allocations(true);
  testing::internal::CaptureStdout();
  const int status = MoG_Init();
  const std::string out = testing::internal::GetCapturedStdout();
  // Allocation is allowed again before anything is checked, so the tests that follow can get
  // shared memory.
  accel::refuse_allocations(false);
  EXPECT_EQ(status, 1);
  // The weights are the allocation named in the message, with 2324256 bytes. The comparison is
  // exact, down to the line feed before the carriage return.
  EXPECT_EQ(out, "MoG_Init: cannot allocate 2324256 bytes of shared memory for the model weights\n\r");
}

}  // namespace

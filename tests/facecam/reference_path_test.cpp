// The legacy detection driver on the chain's own integral images: its console lines and
// header, the windows each evaluation covers, the software model against the candidate
// finder, the comparison lines on real photographs, the checks that warn or end the
// process, and the library's grouping of the result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/objdetect.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "cascade_files.h"
#include "haar_debug.h"
#include "reference_fixtures.h"
#include "sumpixels.h"

namespace {

using face_pictures::Window;
using reference::Integrals;

// What the latest detection of a test found; its console stays on stdout.
haar::DetectionRecord last;

CvHaarClassifierCascade load(const std::string &path) {
  return CvHaarClassifierCascade(haar::load_haar_classifier_cascade(path));
}

// CASCADE_DIR is set by the build; `file` is a bare file name below it.
std::string cascade_path(const std::string &file) { return std::string(CASCADE_DIR) + "/" + file; }

// One detection on a 1280 x 1024 picture whose integral images are in hw_sum and
// hw_sqsumf; the header goes to `header`. Returns the console.
std::string detect(CvHaarClassifierCascade &cascade, double scale_factor, const std::string &header,
                   int min_neighbors = 3, CvSeq **result = nullptr, CvMemStorage *storage = nullptr) {
  // Made once and shared by the calls that pass no storage of their own, so a sequence handed back
  // through `result` stays readable after this function returns.
  static CvMemStorage *own = cvCreateMemStorage(0);
  // The picture gives the detection its size; its grey level does not decide the outcome, since
  // the windows are evaluated on the integral images loaded beforehand. A test can therefore find
  // a face although this picture is flat.
  const cv::Mat picture(NUMROWS, NUMCOLS, CV_8UC3, cv::Scalar::all(100));
  CvMat image = cvMat(picture);
  // Set before the call, because the detection itself writes the header to this path.
  stage_classifier_rom_path = header.c_str();
  return reference::console_of([&] {
    // Start from an empty record, so that the scales a test reads in `last` afterwards all come
    // from this detection.
    last = {};
    CvSeq *seq = cvHaarDetectObjects(&image, &cascade, storage ? storage : own, scale_factor, min_neighbors,
                                     CV_HAAR_SCALE_IMAGE, cvSize(0, 0), cvSize(0, 0), &last);
    if (result) *result = seq;
  });
}

// A scale factor so large that only the first scale is examined.
constexpr double kFirstScaleOnly = 4.0;

// Fills the arrays with NaN so that a test can tell the entries a detection wrote from those it
// left alone. Zero would not do as a mark, since a black or flat window can give it. The last
// index is 0 for the model and 1 for the library. Call it before the detection.
void mark_debug_arrays() {
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 80; x++)
      for (int k = 0; k < 2; k++) dmean[y][x][k] = dvnf[y][x][k] = NAN;
}

// Checks the console in three pieces: an exact beginning, an exact end, and between them nothing
// but comparison lines, whose number depends on the picture. The NaN marks then show which windows
// each evaluation visited.
TEST(ReferenceDriver, FirstScaleOfA1280x1024PictureAndItsHeader) {
  const Integrals in = reference::from_picture(face_pictures::messi());
  // The finder's count is compared with the model's printed one below. At MAX_CANDIDATES the list
  // may have been cut short and the two could differ, so the picture has to stay under it, and
  // above zero for the comparison to mean something.
  ASSERT_GT(in.list[0], 0u);
  ASSERT_LT(in.list[0], (unsigned)MAX_CANDIDATES);
  reference::load_integrals(in);
  mark_debug_arrays();
  const std::string header = testsupport::make_temp_dir("facecam-driver") + "/stage_classifier_rom.h";
  CvHaarClassifierCascade cascade = load(reference::kFrontalFace);
  const std::string console = detect(cascade, kFirstScaleOnly, header);

  // The sizes follow from the factor: 1280 / 14.420994 = 88.76 and 1024 / 14.420994 = 71.01,
  // rounded to 89 x 71. A 20 x 20 window then has 89 - 20 + 1 = 70 by 71 - 20 + 1 = 52 positions,
  // which are scanned as one strip with a step of 1. EquRect is the window less one pixel on each
  // side.
  std::string expected =
      "Scale factor: 14.420994\r\n"
      "Scaled image size: 89 x 71\r\n"
      "EquRect: 18 x 18 \r\n"
      "sz1: 70 x 52 \r\n"
      "Detect single scale: stripCount=1, stripSize=52, ystep=1\r\n";
  // One line for each of the 22 stages, in cascade order, with the number of classifiers in it.
  for (int n :
       {3, 16, 21, 39, 33, 44, 50, 51, 56, 71, 80, 103, 111, 102, 135, 137, 140, 160, 177, 182, 211, 213})
    expected += "stage_classifier_nodes " + std::to_string(n) + "\r\n";
  // These sizes belong to fixed tables and not to the cascade loaded: the checks further down
  // expect the same params size for cascades of 2 and of 51 stages.
  expected += "sizeof node: 7748\r\nsizeof params: 387424\r\n";
  expected += "candidates found: " + std::to_string(in.list[0]) + "\r\nfactor : 14.420994\r\n";
  ASSERT_EQ(console.substr(0, expected.size()), expected);

  ASSERT_EQ(last.scales.size(), 1u);
  const haar::ReferenceScale &s = last.scales[0];
  // With a single scale the running count and the total are the same number, so one string serves
  // both closing lines.
  const std::string found = std::to_string(s.library_windows.size());
  const std::string rest = console.substr(expected.size());
  const std::string end =
      "Found " + found + " candidates so far ...\r\nFound total " + found + " candidates\r\n";
  // Has to stop the test here: with a shorter rest the unsigned subtractions below would wrap
  // round.
  ASSERT_GE(rest.size(), end.size());
  EXPECT_EQ(rest.substr(rest.size() - end.size()), end);
  // A "mean2 " line would fail here as well: on this picture the two evaluations may differ in the
  // normalisation factor but not in the mean.
  for (const std::string &line : reference::lines_of(rest.substr(0, rest.size() - end.size())))
    EXPECT_EQ(line.rfind("vnf2 vnf(", 0), 0u) << line;

  // The model scans every window of the small image, the library one column and row less.
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 80; x++) {
      // The loops run past both ranges on purpose, so an entry written outside them is caught too.
      // The last model window starts at 89 - 20 = 69 and 71 - 20 = 51.
      EXPECT_EQ(!std::isnan(dmean[y][x][0]) && !std::isnan(dvnf[y][x][0]), x <= 69 && y <= 51)
          << "model at " << x << ", " << y;
      EXPECT_EQ(!std::isnan(dmean[y][x][1]) && !std::isnan(dvnf[y][x][1]), x <= 68 && y <= 50)
          << "library at " << x << ", " << y;
    }
  // A count of positions, so 69 x 51 stands for x from 0 to 68 and y from 0 to 50.
  EXPECT_EQ(s.library_range, cv::Size(69, 51));
  // The header made from the cascade file has to match the one the classifier ROM is built from,
  // character for character.
  EXPECT_EQ(cascade_files::read_text(header), cascade_files::read_text(FACECAM_CLASSIFIER_ROM));
}

// Puts windows into the candidate finder's list format: the count in word 0, the packed positions
// from word 1 in the order found, and zeros after them. Windows at (5, 3) and (6, 3) give 2,
// pack(5, 3), pack(6, 3), 0 and so on. A comparison of whole lists therefore checks order and
// unused words as well.
std::vector<unsigned> packed_list(const std::vector<cv::Rect> &windows) {
  std::vector<unsigned> pt(CANDIDATE_WORDS, 0);
  for (size_t i = 0; i < windows.size() && i < MAX_CANDIDATES; i++)
    pt[i + 1] = pack_candidate((unsigned)windows[i].x, (unsigned)windows[i].y);
  // The count saturates together with the entries, so it does not exceed the number of positions
  // stored.
  pt[0] = (unsigned)std::min(windows.size(), (size_t)MAX_CANDIDATES);
  return pt;
}

// Runs the model and the candidate finder on the same altered pictures and compares their complete
// lists. The model's call takes no cascade: its parameters are in the global pmem, which has to be
// filled first.
TEST(SoftwareModel, FindsTheCandidateFindersWindowsOnTheSameIntegralImages) {
  haar::fill_classifier_params(
      haar::create_hid_haar_classifier_cascade(haar::load_haar_classifier_cascade(reference::kFrontalFace)),
      &pmem);
  // The pictures are prepared once, and each seed then alters a copy of one of them, chosen in
  // turn.
  std::vector<std::vector<unsigned char>> smoothed;
  for (const cv::Mat &p : reference::photographs()) smoothed.push_back(reference::from_picture(p).smooth);

  int with_candidates = 0;
  for (unsigned seed = 0; seed < 120; seed++) {
    // Seeded noise, flat blocks and contrast stretches bring windows near every threshold.
    std::mt19937 rng(seed);
    std::vector<unsigned char> small = smoothed[seed % smoothed.size()];
    // The amplitude is 0 to 6. With 6 the offset is rng() % 13 - 6, from -6 to 6; with 0 it is
    // rng() % 1, which leaves the picture as it was. Clamping keeps bright and dark pixels from
    // wrapping round in a byte.
    const int noise = (int)(rng() % 7);
    for (auto &p : small) p = (unsigned char)std::clamp(p + (int)(rng() % (2 * noise + 1)) - noise, 0, 255);
    // One seed in five, 24 of the 120, gets a flat block. A 25 x 25 block holds 6 x 6 = 36 whole
    // windows of variance 0, where rounding decides the sign of the computed variance.
    if (seed % 5 == 1) {
      const int bx = (int)(rng() % 60), by = (int)(rng() % 40), v = (int)(rng() % 256);
      for (int y = by; y < by + 25 && y < SMALL_ROWS; y++)
        for (int x = bx; x < bx + 25 && x < SMALL_COLS; x++) small[y * SMALL_COLS + x] = (unsigned char)v;
    }
    const Integrals in = reference::from_smoothed(small);
    unsigned count = 0;
    std::vector<cv::Rect> windows;
    // The list comes back unpacked and uncut, with its length in `count`; packed_list applies the
    // finder's limit before the comparison.
    cv::find_candidates_f(reference::sum_mat(in), reference::sqsumf_mat(in), &count, &windows);
    ASSERT_EQ(packed_list(windows), in.list) << "seed " << seed;
    ASSERT_EQ(count, windows.size());
    for (const cv::Rect &w : windows) ASSERT_EQ(w.size(), cv::Size(20, 20));
    // Counts the pictures with at least one window. Without the check after the loop, two empty
    // lists could agree on every seed and the test would show nothing.
    with_candidates += count > 0;
  }
  EXPECT_GT(with_candidates, 20);
}

// The single-precision figures the model forms for the window at (x, y), beside the exact
// squared sums of the smoothed picture.
struct Normalisations {
  // The square root of the single-precision variance, or 1 where that variance comes out negative.
  float model_vnf;
  double exact_vnf;       // the model's formula on exact squared sums, in double precision
  double storage_error;   // what single precision made of the four squared-sum corners
  double variance_error;  // the model's variance less the exact one
  double bound;           // what single precision can explain of it
};

// Repeats the model's arithmetic step by step in single precision, then does the same sum exactly,
// so that the difference can be split into storage and rounding. pmem has to be filled already,
// and the window at (x, y) has to lie inside the small image.
Normalisations normalisations(const Integrals &in, int x, int y) {
  // Row and column offsets of the corners in the integral images. They enclose pixels 1 to 18 of
  // the window each way, which are the 18 x 18 = 324 pixels that the divisions below use.
  const int corners[4][2] = {{1, 1}, {1, 19}, {19, 1}, {19, 19}};
  double exact[4];
  float stored[4];
  for (int k = 0; k < 4; k++) {
    const int r = y + corners[k][0], c = x + corners[k][1];
    // Summed from the pixels again instead of read from an integral image. Doubles hold these
    // integers exactly: even a white picture reaches just 410,892,975, whereas single precision is
    // exact for integers up to 2^24 = 16,777,216 and rounds many above it.
    double s = 0;
    for (int yy = 0; yy < r; yy++)
      for (int xx = 0; xx < c; xx++)
        s += (double)in.smooth[yy * SMALL_COLS + xx] * in.smooth[yy * SMALL_COLS + xx];
    exact[k] = s;
    stored[k] = in.sqsum[r * SUM_COLS + c];
  }
  // The plain pixel sum is in integers and so has no rounding; both evaluations can start from the
  // same exact value.
  const int S = in.sum[(y + 1) * SUM_COLS + x + 1] + in.sum[(y + 19) * SUM_COLS + x + 19] -
                in.sum[(y + 1) * SUM_COLS + x + 19] - in.sum[(y + 19) * SUM_COLS + x + 1];
  // Taken from the loaded parameters and not worked out as 1 / 324 here, since the result has to
  // equal the model's figure bit for bit.
  const float inv = pmem.inv_window_area;
  const float mean = (float)S * inv;
  // The parentheses fix the order of the additions. Single-precision addition is not associative,
  // and another order could round differently and break the exact comparison with the model.
  const float variance = (((stored[0] - stored[1]) - stored[2]) + stored[3]) * inv - mean * mean;
  const double exact_mean = S / 324.0;
  const double exact_variance =
      (((exact[0] - exact[1]) - exact[2]) + exact[3]) / 324.0 - exact_mean * exact_mean;
  Normalisations n;
  // A negative variance gives 1 but a variance of zero gives 0. On a flat window a small rounding
  // error below zero therefore moves the factor all the way to 1, while the exact calculation
  // yields 0.
  n.model_vnf = variance >= 0 ? sqrtf(variance) : 1.0f;
  n.exact_vnf = exact_variance >= 0 ? std::sqrt(exact_variance) : 1.0;
  // Adds up the sizes of the four corner errors without letting them cancel, as a bound needs. The
  // largest corner is kept because it sets the rounding step of the additions.
  n.storage_error = 0;
  float largest = 0;
  for (int k = 0; k < 4; k++) {
    n.storage_error += std::fabs(stored[k] - exact[k]);
    largest = std::max(largest, std::fabs(stored[k]));
  }
  n.variance_error = (double)variance - exact_variance;
  // Three single-precision additions of values up to the largest corner, the scaling and
  // the mean's square each round once more.
  const double ulp = std::nextafter(largest, INFINITY) - largest;
  // For a largest corner near 4e8, between 2^28 and 2^29, neighbouring floats are 32 apart, so the
  // additions alone allow 3 x 32 / 324, about 0.3, in the variance. The relative term covers the
  // scaling and the square, and the last one keeps the bound from vanishing on black windows.
  n.bound = (n.storage_error + 3 * ulp) * inv + 4e-7 * (mean * mean + std::fabs(variance)) + 1e-9;
  return n;
}

// Every 40th frame of the walking-people clip, scaled into the frame like the camera does.
std::vector<cv::Mat> vtest_frames() {
  // If the clip cannot be opened, the first read fails and the list is empty; the comparison then
  // runs on the other pictures.
  cv::VideoCapture clip(std::string(SAMPLE_DATA_DIR) + "/vtest.avi");
  std::vector<cv::Mat> frames;
  cv::Mat f;
  for (int k = 0; clip.read(f); k++)
    if (k % 40 == 0) {
      // A new Mat for each frame: copies of a Mat share their pixels, so one declared outside the
      // loop would make all the entries show the last frame.
      cv::Mat frame;
      cv::resize(f, frame, cv::Size(NUMCOLS, NUMROWS), 0, 0, cv::INTER_LINEAR);
      frames.push_back(frame);
    }
  return frames;
}

// For each picture the driver runs its first scale, and three accounts of each window are
// compared: the lines printed, the figures recorded in dvnf, and the figures worked out again by
// normalisations(). Agreement of all three shows that the differences come from single-precision
// rounding.
TEST(ReferenceComparison, OnRealPhotographsOnlyTheSinglePrecisionSquaredSumDiffers) {
  haar::fill_classifier_params(
      haar::create_hid_haar_classifier_cascade(haar::load_haar_classifier_cascade(reference::kFrontalFace)),
      &pmem);
  const std::string header = testsupport::make_temp_dir("facecam-compare") + "/stage_classifier_rom.h";
  CvHaarClassifierCascade cascade = load(reference::kFrontalFace);
  std::vector<cv::Mat> photographs = reference::photographs();
  for (const cv::Mat &f : vtest_frames()) photographs.push_back(f);
  // Indices from here on are the pictures with highlights, which are counted apart from the
  // untouched ones.
  const size_t real = photographs.size();
  // Blown-out highlights at the bottom right, where the squared sums are largest: flat
  // windows whose exact variance is 0.
  for (int w : {400, 640}) {
    // The white corner is 400 x 320 or 640 x 512 frame pixels, about 27 x 22 or 44 x 35 in the
    // small image, so whole 20 x 20 windows fit inside it.
    cv::Mat p = face_pictures::messi();
    p(cv::Rect(NUMCOLS - w, NUMROWS - w * 4 / 5, w, w * 4 / 5)).setTo(cv::Scalar::all(255));
    photographs.push_back(p);
  }

  int mean_lines = 0, vnf_lines[2] = {0, 0};
  double largest_storage_error = 0, largest_variance_error = 0, largest_vnf_difference[2] = {0, 0};
  for (size_t p = 0; p < photographs.size(); p++) {
    SCOPED_TRACE("picture " + std::to_string(p));
    const bool highlight = p >= real;
    const Integrals in = reference::from_picture(photographs[p]);
    // The driver reads the integral images from the global buffers, so they have to be loaded
    // before each detection.
    reference::load_integrals(in);
    const std::string console = detect(cascade, kFirstScaleOnly, header);
    // Windows are pairs with the row first, so y comes before x here and in the lookup below.
    std::set<Window> printed;
    for (const std::string &line : reference::lines_of(console)) {
      int x, y;
      double model, library;
      if (line.rfind("mean2 ", 0) == 0) mean_lines++;
      // Four converted values mark a normalisation line; all other console lines are skipped.
      if (sscanf(line.c_str(), "vnf2 vnf(%d,%d): %lf %lf\r\n", &x, &y, &model, &library) != 4) continue;
      // Checked before x and y are used as indices into dvnf.
      ASSERT_TRUE(x >= 0 && x <= 68 && y >= 0 && y <= 50) << line;
      vnf_lines[highlight]++;
      printed.insert({y, x});
      // The line prints the two figures the comparison saw.
      EXPECT_NEAR(model, dvnf[y][x][0], 1e-6);
      EXPECT_NEAR(library, dvnf[y][x][1], 1e-6);
    }
    for (int y = 0; y <= 50; y++)
      for (int x = 0; x <= 68; x++) {
        // Uses the inverse area in pmem, and compares with what the detection just above left in
        // dvnf.
        const Normalisations n = normalisations(in, x, y);
        // The model's figure is its single-precision one, the library's the exact one.
        ASSERT_EQ(dvnf[y][x][0], n.model_vnf) << x << ", " << y;
        ASSERT_NEAR(dvnf[y][x][1], n.exact_vnf, 1e-5) << x << ", " << y;
        // What the model's variance is off by, single precision explains.
        ASSERT_LE(std::fabs(n.variance_error), n.bound) << x << ", " << y;
        const double d = (double)dvnf[y][x][0] - dvnf[y][x][1];
        // Tests both directions: a difference above the limit has to be printed, and one at or
        // below it must not be. The limit is on the square, so 0.04 (0.0016) is printed and 0.03
        // (0.0009) is not.
        ASSERT_EQ(printed.count({y, x}) > 0, d * d > 0.001) << x << ", " << y;
        largest_storage_error = std::max(largest_storage_error, n.storage_error);
        largest_variance_error = std::max(largest_variance_error, std::fabs(n.variance_error));
        largest_vnf_difference[highlight] = std::max(largest_vnf_difference[highlight], std::fabs(d));
      }
  }
  // These figures are for the reader of the test log. The number of lines on the untouched
  // photographs is reported here and not asserted.
  printf(
      "%zu photographs: %d mean lines, %d normalisation-factor lines, largest factor difference %.4f; with "
      "highlights: %d lines, largest difference %.4f. Largest error of the four single-precision squared-sum "
      "corners %.0f, of the model's variance %.4f\n",
      real, mean_lines, vnf_lines[0], largest_vnf_difference[0], vnf_lines[1], largest_vnf_difference[1],
      largest_storage_error, largest_variance_error);
  // The window sums are integers, so the means have to agree on all the pictures, highlights
  // included.
  EXPECT_EQ(mean_lines, 0);
  EXPECT_GT(vnf_lines[1], 0) << "the highlights show single precision at work";
}

// Decisions of the library's evaluation in double precision, for the window at pt on the
// images set last: how near the nearest node came to its threshold (in units of the
// normalisation factor) and the nearest stage sum to its threshold.
struct Margin {
  // Both start at infinity, so the first node and the first stage examined replace them.
  double node = INFINITY, stage = INFINITY;
};

// The sum of one rectangle from its four corners. The pointers are set for the window at (0, 0),
// and the offset o moves all four to another window.
int corner_sum(const haar::HidHaarFeatureRect &r, std::ptrdiff_t o) {
  return r.p0[o] - r.p1[o] - r.p2[o] + r.p3[o];
}

// Walks the cascade again in double precision as far as the window gets, recording the smallest
// distances to a threshold. The images have to be those given to
// cvSetImagesForHaarClassifierCascade last, and still alive, because the rectangles point into
// them.
Margin decision_margin(const CvHaarClassifierCascade &cascade, cv::Point pt) {
  const haar::HidHaarClassifierCascade &hid = *cascade.hid_cascade;
  const haar::WindowEvaluation e = haar::evaluate_window(cascade, pt);
  const double nf = e.variance_norm_factor;
  // The step is in bytes, hence the division. With rows of 90 entries the window at (5, 3) is at 3
  // x 90 + 5 = 275.
  const std::ptrdiff_t o = pt.y * (std::ptrdiff_t)(hid.sum.step / sizeof(int)) + pt.x;
  // A cascade without tilted features may have no tilted image; the offset is then 0 and no node
  // uses it.
  const std::ptrdiff_t ot =
      hid.tilted.empty() ? 0 : pt.y * (std::ptrdiff_t)(hid.tilted.step / sizeof(int)) + pt.x;
  Margin m;
  for (const haar::HidHaarStageClassifier &stage : hid.stage_classifier) {
    double sum = 0;
    for (const haar::HidHaarClassifier &c : stage.classifier) {
      // The walk starts at the root. A positive child index leads to another node; zero or a
      // negative one is a leaf, whose value is at alpha[-idx]. A child of 1 goes on to node 1, and
      // one of -2 ends with alpha[2].
      int idx = 0;
      do {
        const haar::HidHaarTreeNode &n = c.node[idx];
        double feature = 0;
        for (int k = 0; k < n.rect_count; k++)
          feature += corner_sum(n.rect[k], n.tilted ? ot : o) * (double)n.rect[k].weight;
        const double t = n.threshold * nf;
        // Dividing by the factor makes windows of different contrast comparable. A flat window has
        // factor 0 and is divided by 1 instead.
        m.node = std::min(m.node, std::fabs(feature - t) / (nf > 0 ? nf : 1));
        idx = feature < t ? n.left : n.right;
      } while (idx > 0);
      sum += c.alpha[-idx];
    }
    m.stage = std::min(m.stage, std::fabs(sum - stage.threshold));
    // A window rejected here does not reach the later stages, so their thresholds had no part in
    // the decision. The failing stage itself has been counted above.
    if (sum < stage.threshold) break;
  }
  return m;
}

// Regions of Megamind.avi frames around one eye, filling the frame, so that the eye is
// about as large as the window in the small image.
std::vector<cv::Mat> megamind_eyes() {
  // The frames are in ascending order, as the single pass through the clip below requires. The
  // crops are close to 5 : 4, the shape of the frame, so scaling hardly distorts them.
  const struct {
    int frame;
    cv::Rect crop;
  } eyes[] = {{9, {180, 149, 250, 200}},
              {27, {158, 147, 267, 214}},
              {99, {391, 91, 227, 182}},
              {144, {411, 160, 218, 174}}};
  cv::VideoCapture clip(std::string(SAMPLE_DATA_DIR) + "/Megamind.avi");
  std::vector<cv::Mat> pictures;
  cv::Mat f;
  // `next` is tested before the read and before eyes[next] is used, so the loop ends after the
  // fourth crop and does not index past the table.
  for (int k = 0, next = 0; next < 4 && clip.read(f); k++)
    if (k == eyes[next].frame) {
      cv::Mat picture;
      // The crop is a view of f, which the next read overwrites; resizing gives the picture its
      // own pixels.
      cv::resize(f(eyes[next++].crop), picture, cv::Size(NUMCOLS, NUMROWS), 0, 0, cv::INTER_LINEAR);
      pictures.push_back(picture);
    }
  return pictures;
}

// Collects the passing windows of both evaluations and looks at those found by one alone. Such a
// window is accepted if some node or stage sum came so near its threshold that rounding can have
// decided it.
TEST(LibraryEvaluation, AgreesWithTheLibraryDetectorExceptWithinRoundingOfAThreshold) {
  const struct {
    const char *cascade;
    std::vector<cv::Mat> pictures;
    int least_agreed;    // windows that pass in both
    bool mostly_agreed;  // at most one in twenty differ
  } rows[] = {
      {"haarcascade_frontalface_alt.xml", reference::photographs(), 20, true},
      // Trees of two nodes and tilted features, on eyes at the window's size. The zoomed
      // crops are smooth, so many features lie near their thresholds, where the library's
      // detector rounds its normalisation in single precision.
      {"haarcascade_eye_tree_eyeglasses.xml", megamind_eyes(), 10, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.cascade);
    cv::CascadeClassifier detector(cascade_path(row.cascade));
    ASSERT_FALSE(detector.empty());
    CvHaarClassifierCascade cascade = load(cascade_path(row.cascade));
    int both = 0, differing = 0;
    for (size_t p = 0; p < row.pictures.size(); p++) {
      const Integrals in = reference::from_picture(row.pictures[p]);
      // The three images and the CvMat headers made from them share their data, and the cascade
      // refers to that data until other images are set. They have to live through the scan and the
      // margins below.
      const cv::Mat sum = reference::sum_mat(in).clone();
      // Both are derived from the integer sums, so the rounded single-precision squares in
      // in.sqsum play no part here.
      const cv::Mat sqsum = haar::squared_integral_from_sum(sum),
                    tilted = haar::tilted_integral_from_sum(sum);
      CvMat s = cvMat(sum), q = cvMat(sqsum), t = cvMat(tilted);
      cvSetImagesForHaarClassifierCascade(&cascade, &s, &q, &t, 1.0);
      std::set<Window> ours;
      for (int y = 0; y <= 50; y++)
        for (int x = 0; x <= 68; x++)
          if (cvRunHaarClassifierCascade(&cascade, cvPoint(x, y)) > 0) ours.insert({y, x});
      // The detector may report windows in the last row and column, which our scan leaves out;
      // without this limit they would count as differences.
      std::set<Window> library;
      for (const Window &w : face_pictures::detector_windows(detector, in.smooth))
        if (w.first <= 50 && w.second <= 68) library.insert(w);
      // The union, so that a window missing on either side is seen.
      std::set<Window> all = ours;
      all.insert(library.begin(), library.end());
      for (const Window &w : all) {
        if (ours.count(w) && library.count(w)) {
          both++;
          continue;
        }
        differing++;
        // Measured on the images set for this picture, before the next round replaces them.
        const Margin m = decision_margin(cascade, cv::Point(w.second, w.first));
        printf("%s, picture %zu, window (%d, %d) only in %s: closest node %.3g, closest stage sum %.3g\n",
               row.cascade, p, w.second, w.first, ours.count(w) ? "ours" : "the library's", m.node, m.stage);
        // The library's detector keeps stage sums 1e-5 below the trained threshold, we
        // 1e-4, and it forms features in single precision.
        EXPECT_TRUE(m.node < 1e-4 || m.stage < 2e-4) << "picture " << p << " window (" << w.second << ", "
                                                     << w.first << ") differs far from any threshold";
      }
    }
    printf("%s: %d windows pass in both, %d in one only\n", row.cascade, both, differing);
    // Guards against an agreement that is due to almost nothing being found.
    EXPECT_GE(both, row.least_agreed);
    if (row.mostly_agreed) {
      // One more than a twentieth, in whole numbers: with 40 windows in both, up to 3 may differ.
      EXPECT_LE(differing, both / 20 + 1);
    }
  }
}

// A stump cascade whose first feature is tilted.
haar::HaarClassifierCascade tilted_stump_cascade() {
  // Built on two stages of two stumps. The weights balance, -1 x 16 + 4 x 4 = 0, so being tilted
  // is what the classifier tables refuse.
  haar::HaarClassifierCascade c = cascade_files::stump_cascade(2, 2);
  haar::HaarFeature &f = c.stage_classifier[0].classifier[0].haar_feature[0];
  f.tilted = true;
  f.rect_count = 2;
  f.rect[0] = {cv::Rect(10, 0, 4, 4), -1.0f};
  f.rect[1] = {cv::Rect(10, 0, 2, 2), 4.0f};
  return c;
}

// The first rectangle's weight balances a 20 x 20 one of weight 3e38 over one pixel:
// finite in double precision, not in single.
haar::HaarClassifierCascade overflowing_stump_cascade() {
  haar::HaarClassifierCascade c = cascade_files::stump_cascade(2, 2);
  haar::HaarFeature &f = c.stage_classifier[0].classifier[1].haar_feature[0];
  f.rect_count = 2;
  // This weight is replaced when the cascade is set up: balancing gives -3e38 x 400 = -1.2e41 over
  // one pixel, beyond the largest float of about 3.4e38. The other weight, 3e38, still fits.
  f.rect[0] = {cv::Rect(0, 0, 1, 1), -1.0f};
  f.rect[1] = {cv::Rect(0, 0, 20, 20), 3e38f};
  return c;
}

// Runs one scale for each row and compares its error lines, in order, with the row's. The header
// and the model are checked separately, because a failure of one need not stop the other: a 24 x
// 24 window still yields a header, and an unwritable header still lets the model run.
TEST(ReferenceDriver, ChecksWarnAndTheScaleGoesOn) {
  const Integrals in = reference::from_picture(face_pictures::messi());
  // Both are views of the vectors in `in`, which has to outlive them.
  const cv::Mat sum = reference::sum_mat(in), sqsumf = reference::sqsumf_mat(in);
  const cv::Mat sqsum = haar::squared_integral_from_sum(sum);
  const std::string dir = testsupport::make_temp_dir("facecam-checks");
  const struct {
    const char *name;
    haar::HaarClassifierCascade cascade;
    double factor;
    bool reject_levels;
    std::string header;  // where the header goes; "" for the temporary directory
    std::vector<std::string> errors;
    bool header_written, model_ran;
  } rows[] = {
      {"the first scale",
       haar::load_haar_classifier_cascade(reference::kFrontalFace),
       14.420994,
       false,
       "",
       {},
       true,
       true},
      {"a factor of 2 scans every second window",
       haar::load_haar_classifier_cascade(reference::kFrontalFace),
       2.0,
       false,
       "",
       {"error: ystep\r\n"},
       true,
       true},
      {"trees of classifiers",
       haar::load_haar_classifier_cascade(cascade_path("haarcascade_frontalface_alt2.xml")),
       14.420994,
       false,
       "",
       {"error: stump\r\n",
        "error: stage 0, classifier 0: a tree of 2 nodes, which the classifier tables cannot "
        "hold\r\n"},
       false,
       false},
      {"reject levels",
       haar::load_haar_classifier_cascade(reference::kFrontalFace),
       14.420994,
       true,
       "",
       {"error: rejectlevels\r\n"},
       true,
       true},
      {"50 stages", cascade_files::stump_cascade(50, 2), 14.420994, false, "", {}, true, true},
      {"51 stages",
       cascade_files::stump_cascade(51, 2),
       14.420994,
       false,
       "",
       {"error: stage count\r\n"},
       false,
       false},
      {"a tilted feature",
       tilted_stump_cascade(),
       14.420994,
       false,
       "",
       {"error: stage 0, classifier 0: a tilted feature, which the classifier tables cannot hold\r\n"},
       false,
       false},
      {"a weight beyond single precision",
       overflowing_stump_cascade(),
       14.420994,
       false,
       "",
       {"error: stage 0, classifier 1: weight_0 is -inf in single precision, which the classifier tables "
        "cannot hold\r\n"},
       false,
       false},
      {"a 24 x 24 window",
       haar::load_haar_classifier_cascade(cascade_path("haarcascade_frontalface_default.xml")),
       14.420994,
       false,
       "",
       {"error: window size\r\n"},
       true,
       false},
      {"an unwritable header",
       haar::load_haar_classifier_cascade(reference::kFrontalFace),
       14.420994,
       false,
       "/nonexistent-dir/stage_classifier_rom.h",
       {"error: header file not created\r\n"},
       false,
       true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // The row's index names the file, so a header written for an earlier row cannot pass for this
    // one's.
    const std::string header =
        row.header.empty() ? dir + "/" + std::to_string(&row - rows) + ".h" : row.header;
    stage_classifier_rom_path = header.c_str();
    // Each row works on a cascade of its own, so what setting the images does to it does not carry
    // over.
    CvHaarClassifierCascade cascade(row.cascade);
    std::vector<cv::Rect> rects;
    std::vector<int> levels;
    std::vector<double> weights;
    last = {};
    const std::string console = reference::console_of([&] {
      cvSetImagesAndInvoke(&cascade, 52, row.factor, sum, sqsum, sqsumf, nullptr, nullptr, cv::Rect(), rects,
                           levels, weights, row.reject_levels, &last);
    });
    std::vector<std::string> errors;
    for (const std::string &line : reference::lines_of(console))
      if (line.rfind("error: ", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, row.errors) << console;
    EXPECT_EQ(access(header.c_str(), F_OK) == 0, row.header_written);
    EXPECT_EQ(console.find("candidates found: ") != std::string::npos, row.model_ran);
    EXPECT_NE(console.find("sizeof params: 387424\r\n"), std::string::npos);
    ASSERT_EQ(last.scales.size(), 1u);
    const haar::ReferenceScale &s = last.scales[0];
    EXPECT_EQ(s.model_ran, row.model_ran);
    // The library's evaluation runs whatever the tables can hold.
    const cv::Size window = cascade.orig_window_size;
    // One position less each way than would fit: 90 - 1 - 20 = 69 for a window of 20, and 90 - 1 -
    // 24 = 65 for one of 24.
    EXPECT_EQ(s.library_range, cv::Size(SUM_COLS - 1 - window.width, SUM_ROWS - 1 - window.height));
    // The step is 1 above a factor of 2, and 2 at exactly 2.
    EXPECT_EQ(s.ystep, row.factor > 2 ? 1 : 2);
    // In this mode the rectangles include windows that failed in one of the last stages, so they
    // are not compared with library_windows. Each has a level and a weight at the same index.
    if (row.reject_levels) {
      ASSERT_FALSE(levels.empty());
      EXPECT_EQ(levels.size(), rects.size());
      EXPECT_EQ(weights.size(), rects.size());
      for (int level : levels) EXPECT_GE(level, 19) << "within three stages of the end";
    } else {
      EXPECT_EQ(rects.size(), s.library_windows.size());
    }
  }
}

TEST(ReferenceDriver, AStageOfMoreThan215ClassifiersEndsTheProcess) {
  const Integrals in = reference::from_picture(face_pictures::messi());
  const cv::Mat sum = reference::sum_mat(in), sqsumf = reference::sqsumf_mat(in);
  const cv::Mat sqsum = haar::squared_integral_from_sum(sum);
  // A path that cannot be written, so neither run leaves a header behind.
  stage_classifier_rom_path = "/nonexistent-dir/stage_classifier_rom.h";
  const auto run = [&](int nodes) {
    CvHaarClassifierCascade cascade(cascade_files::stump_cascade(2, nodes));
    std::vector<cv::Rect> rects;
    std::vector<int> levels;
    std::vector<double> weights;
    cvSetImagesAndInvoke(&cascade, 52, 14.420994, sum, sqsum, sqsumf, nullptr, nullptr, cv::Rect(), rects,
                         levels, weights, false);
  };
  // 215 classifiers is the largest stage that goes through. The cascade has two stages, hence the
  // two equal lines expected.
  const std::string console = reference::console_of([&] { run(215); });
  EXPECT_NE(console.find("stage_classifier_nodes 215\r\nstage_classifier_nodes 215\r\nsizeof node: 7748\r\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("maxnodes"), std::string::npos);
  // The console is this test's stdout; the death test reads stderr. The vision library's
  // worker threads make forking unsafe unless the child starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child sends its stdout to stderr, where the death test looks. The pattern is anchored at
  // both ends, so the error has to be all the child prints: the stop comes before any stage line.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run(216);
      },
      ::testing::ExitedWithCode(1), "^error: stage_classifier_maxnodes\r\n$");
}

// A caller's record takes the driver's console line for line, each scale's errors, the
// grouped detections, and a stop: returned there instead of ending the process.
TEST(ReferenceDriver, ARecordTakesTheConsoleTheErrorsTheDetectionsAndTheStop) {
  reference::load_integrals(reference::from_picture(face_pictures::messi()));
  CvHaarClassifierCascade cascade = load(reference::kFrontalFace);
  CvSeq *seq = nullptr;
  // The header cannot be written, which gives each scale exactly one known error to look for in
  // the record.
  const std::string header = "/nonexistent-dir/stage_classifier_rom.h";
  const std::string printed = detect(cascade, 1.3, header, 3, &seq);
  const haar::DetectionRecord plain = last;
  ASSERT_NE(seq, nullptr);

  const cv::Mat picture(NUMROWS, NUMCOLS, CV_8UC3, cv::Scalar::all(100));
  CvMat image = cvMat(picture);
  // A storage apart from the one detect() uses, so the first sequence stays intact for the
  // comparison at the end.
  CvMemStorage *storage = cvCreateMemStorage(0);
  haar::DetectionRecord record;
  std::string console;
  // Setting this callback is what diverts the text: the same detection then has to leave stdout
  // empty.
  record.console = [&](const std::string &text) { console += text; };
  CvSeq *again = nullptr;
  const std::string on_stdout = reference::console_of([&] {
    again = cvHaarDetectObjects(&image, &cascade, storage, 1.3, 3, CV_HAAR_SCALE_IMAGE, cvSize(0, 0),
                                cvSize(0, 0), &record);
  });
  EXPECT_EQ(on_stdout, "");
  EXPECT_TRUE(console == printed) << "the record's console differs from stdout's";
  EXPECT_EQ(record.stopped, "");
  ASSERT_GT(record.scales.size(), 1u);
  EXPECT_EQ(record.scales.size(), plain.scales.size());
  // No scale is skipped on this picture, so the rounds begun and the scales recorded are equal in
  // number.
  EXPECT_EQ(record.rounds, (int)record.scales.size());
  for (const haar::ReferenceScale &s : record.scales)
    EXPECT_EQ(s.errors, std::vector<std::string>{"header file not created"}) << s.factor;
  ASSERT_NE(again, nullptr);
  ASSERT_EQ((int)record.detections.size(), seq->total);
  for (int i = 0; i < seq->total; i++) {
    const CvAvgComp *c = reinterpret_cast<const CvAvgComp *>(cvGetSeqElem(seq, i));
    EXPECT_EQ(record.detections[i].rect.x, c->rect.x);
    EXPECT_EQ(record.detections[i].neighbors, c->neighbors);
  }

  // One classifier more than a stage may have. The driver returns no sequence; the round it had
  // begun is counted, but its scale is not recorded.
  CvHaarClassifierCascade too_big(cascade_files::stump_cascade(2, 216));
  haar::DetectionRecord stop;
  std::string stop_console;
  stop.console = [&](const std::string &text) { stop_console += text; };
  EXPECT_EQ(cvHaarDetectObjects(&image, &too_big, storage, 1.3, 3, CV_HAAR_SCALE_IMAGE, cvSize(0, 0),
                                cvSize(0, 0), &stop),
            nullptr);
  EXPECT_EQ(stop.stopped, "stage_classifier_maxnodes");
  EXPECT_EQ(stop.rounds, 1);
  EXPECT_TRUE(stop.scales.empty());
  // The leading line break makes sure that the error starts a line of its own and that it is the
  // last thing written.
  const std::string end = "\r\nerror: stage_classifier_maxnodes\r\n";
  ASSERT_GE(stop_console.size(), end.size());
  EXPECT_EQ(stop_console.substr(stop_console.size() - end.size()), end);
  cvReleaseMemStorage(&storage);
}

// Gives the model integral images smaller than a window, just large enough for one, and larger
// than the debug arrays. Those wider than 2048 entries have to be refused with an exception.
TEST(SoftwareModel, NeverRecordsOutsideTheDebugArrays) {
  haar::fill_classifier_params(
      haar::create_hid_haar_classifier_cascade(haar::load_haar_classifier_cascade(reference::kFrontalFace)),
      &pmem);
  const struct {
    // Sizes of the integral images, which have one row and column more than their picture: 20 x 20
    // has no room for a window, 21 x 21 has room for one.
    int rows, cols;
    bool accepted;
  } rows[] = {
      {20, 20, true},
      {21, 21, true},
      {DEBUG_ROWS + 30, 2048, true},
      {21, 2049, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols));
    // The integral images of a flat picture of 7.
    cv::Mat sum(row.rows, row.cols, CV_32SC1), sqsum(row.rows, row.cols, CV_32FC1);
    for (int y = 0; y < row.rows; y++)
      for (int x = 0; x < row.cols; x++) {
        // Entry (y, x) covers y times x pixels of 7, or of 49 when squared.
        sum.at<int>(y, x) = 7 * y * x;
        sqsum.at<float>(y, x) = 49.0f * y * x;
      }
    // Marks the last entry of the array, so that the large image can be seen to reach it.
    dmean[DEBUG_ROWS - 1][DEBUG_COLS - 1][0] = NAN;
    unsigned count = 0;
    std::vector<cv::Rect> windows;
    if (!row.accepted) {
      EXPECT_THROW(cv::find_candidates_f(sum, sqsum, &count, &windows), cv::Exception);
      continue;
    }
    cv::find_candidates_f(sum, sqsum, &count, &windows);
    EXPECT_EQ(windows.size(), count);
    // The arrays have to be filled up to their last row even though the picture goes on below it.
    // The mean of a flat picture of 7 is 7.
    if (row.rows > DEBUG_ROWS) {
      EXPECT_FLOAT_EQ(dmean[DEBUG_ROWS - 1][DEBUG_COLS - 1][0], 7.0f);
    }
  }
}

// Uses a picture larger than the frame, so that the first scale is too big: 2200 / 14.420994 =
// 152.6 and 1800 / 14.420994 = 124.8, rounded to 153 x 125. The driver has to report that and go
// on with scales that fit.
TEST(ReferenceDriver, SkipsScalesWhoseIntegralImagesExceedTheBuffers) {
  reference::load_integrals(reference::from_picture(face_pictures::messi()));
  CvHaarClassifierCascade cascade = load(reference::kFrontalFace);
  const cv::Mat picture(1800, 2200, CV_8UC1, cv::Scalar(90));
  CvMat image = cvMat(picture);
  CvMemStorage *storage = cvCreateMemStorage(0);
  stage_classifier_rom_path = "/nonexistent-dir/stage_classifier_rom.h";
  const std::string console = reference::console_of([&] {
    last = {};
    cvHaarDetectObjects(&image, &cascade, storage, 1.2, 3, CV_HAAR_SCALE_IMAGE, cvSize(0, 0), cvSize(0, 0),
                        &last);
  });
  cvReleaseMemStorage(&storage);
  // 153 x 125 and its integral images of 154 x 126 entries do not fit 10,184; 64 x 52 does.
  EXPECT_EQ(console.rfind("Scale factor: 14.420994\r\nScaled image size: 153 x 125\r\nEquRect: 18 x 18 \r\n"
                          "sz1: 134 x 106 \r\nerror: integral images exceed hw_sum\r\n",
                          0),
            0u)
      << console.substr(0, 300);
  // At least one later scale has to have been examined, or the loop below would check nothing.
  ASSERT_FALSE(last.scales.empty());
  // Four bytes for each entry.
  for (const haar::ReferenceScale &s : last.scales)
    EXPECT_LE(s.sum_size.area() * 4, HW_SUM_BYTES) << s.factor;
  EXPECT_NE(console.find("Found total "), std::string::npos);
}

TEST(ReferenceDriver, RefusesWhatTheLibraryRefuses) {
  CvHaarClassifierCascade cascade = load(reference::kFrontalFace);
  CvMemStorage *storage = cvCreateMemStorage(0);
  const cv::Mat colour(NUMROWS, NUMCOLS, CV_8UC3, cv::Scalar::all(9)), deep(64, 64, CV_16UC1, cv::Scalar(9)),
      two(64, 64, CV_8UC2, cv::Scalar::all(9));
  CvMat colour_arr = cvMat(colour), deep_arr = cvMat(deep), two_arr = cvMat(two);
  // Kept because one row takes the buffer away by setting the global pointer to null.
  int *const sum_buffer = hw_sum;
  const struct {
    const char *name;
    const CvArr *image;
    CvHaarClassifierCascade *cascade;
    CvMemStorage *storage;
    double scale_factor;
    bool no_integrals;
    int code;
  } rows[] = {
      {"no cascade", &colour_arr, nullptr, storage, 1.1, false, cv::Error::StsNullPtr},
      {"no storage", &colour_arr, &cascade, nullptr, 1.1, false, cv::Error::StsNullPtr},
      {"no image", nullptr, &cascade, storage, 1.1, false, cv::Error::StsNullPtr},
      {"16-bit image", &deep_arr, &cascade, storage, 1.1, false, cv::Error::StsUnsupportedFormat},
      {"scale factor 1", &colour_arr, &cascade, storage, 1.0, false, cv::Error::StsOutOfRange},
      {"two channels", &two_arr, &cascade, storage, 1.1, false, cv::Error::StsError},
      {"no integral images", &colour_arr, &cascade, storage, 1.1, true, cv::Error::StsNullPtr},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    hw_sum = row.no_integrals ? nullptr : sum_buffer;
    // Stays 0 if nothing is thrown, which fails the comparison, since each row expects an error
    // code.
    int code = 0;
    // The exception is caught inside the captured run. If it left console_of, the capture would
    // not be ended and stdout would stay redirected for what follows.
    reference::console_of([&] {
      try {
        cvHaarDetectObjects(row.image, row.cascade, row.storage, row.scale_factor, 3, CV_HAAR_SCALE_IMAGE);
      } catch (const cv::Exception &e) {
        code = e.code;
      }
    });
    EXPECT_EQ(code, row.code);
  }
  // Restored before the calls below and the tests after this one, which need the buffer.
  hw_sum = sum_buffer;

  // Without the scale-the-image mode no scale is examined.
  for (int flags : {0, CV_HAAR_DO_CANNY_PRUNING, CV_HAAR_SCALE_IMAGE | CV_HAAR_FIND_BIGGEST_OBJECT,
                    CV_HAAR_SCALE_IMAGE | CV_HAAR_DO_ROUGH_SEARCH}) {
    CvSeq *seq = nullptr;
    // Nothing is refused here: the driver returns an empty sequence and prints its closing line
    // alone.
    const std::string console = reference::console_of(
        [&] { seq = cvHaarDetectObjects(&colour_arr, &cascade, storage, 1.1, 3, flags); });
    EXPECT_EQ(console, "Found total 0 candidates\r\n") << "flags " << flags;
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->total, 0);
  }
  cvReleaseMemStorage(&storage);
}

// The rectangles the library's evaluation collected at every scale, in order.
std::vector<cv::Rect> collected_rectangles() {
  // Scales the windows recorded in `last` back to picture coordinates. At factor 14.420994 the
  // window at (10, 5) becomes x = 144, y = 72 and a side of cvRound(288.42) = 288. Read it before
  // another detection replaces the record.
  std::vector<cv::Rect> rects;
  for (const haar::ReferenceScale &s : last.scales) {
    const int size = cvRound(20 * s.factor);
    for (const cv::Point &p : s.library_windows)
      rects.push_back(cv::Rect(cvRound(p.x * s.factor), cvRound(p.y * s.factor), size, size));
  }
  return rects;
}

// Copies the detections out as rectangles with their neighbour counts; the storage behind the
// sequence must not have been released yet.
std::vector<std::pair<cv::Rect, int>> sequence(CvSeq *seq) {
  std::vector<std::pair<cv::Rect, int>> out;
  for (int i = 0; i < seq->total; i++) {
    const CvAvgComp *c = reinterpret_cast<const CvAvgComp *>(cvGetSeqElem(seq, i));
    out.push_back({cv::Rect(c->rect.x, c->rect.y, c->rect.width, c->rect.height), c->neighbors});
  }
  return out;
}

// Groups the recorded rectangles with the library's own function and expects the driver's sequence
// to be the same, in the same order and with the same neighbour counts.
TEST(ReferenceDriver, GroupsTheLibraryEvaluationsRectanglesAsTheLibraryDoes) {
  reference::load_integrals(reference::from_picture(face_pictures::messi()));
  CvHaarClassifierCascade cascade = load(reference::kFrontalFace);
  CvMemStorage *storage = cvCreateMemStorage(0);
  const std::string header = testsupport::make_temp_dir("facecam-group") + "/stage_classifier_rom.h";
  for (int min_neighbors : {3, 1, 0}) {
    SCOPED_TRACE("min_neighbors " + std::to_string(min_neighbors));
    CvSeq *seq = nullptr;
    const std::string console = detect(cascade, 1.1, header, min_neighbors, &seq, storage);
    std::vector<cv::Rect> rects = collected_rectangles();
    // Several scales and rectangles are needed, or there would be nothing to group.
    ASSERT_GT(last.scales.size(), 5u);
    ASSERT_GT(rects.size(), 3u);
    // Compared before the grouping below, which shortens `rects` in place: the driver's total
    // counts the rectangles as collected.
    EXPECT_NE(console.find("Found total " + std::to_string(rects.size()) + " candidates\r\n"),
              std::string::npos);
    // With min_neighbors 0 there is no grouping, and each rectangle is expected as it is with 0
    // neighbours. Otherwise the call replaces both vectors with the groups and their sizes.
    std::vector<int> weights(rects.size(), 0);
    if (min_neighbors > 0) cv::groupRectangles(rects, weights, min_neighbors, 0.2);
    std::vector<std::pair<cv::Rect, int>> expected;
    for (size_t i = 0; i < rects.size(); i++) expected.push_back({rects[i], weights[i]});
    EXPECT_EQ(sequence(seq), expected);
    if (min_neighbors == 3) {
      EXPECT_FALSE(expected.empty()) << "the face is found";
    }
  }
  cvReleaseMemStorage(&storage);
}

}  // namespace

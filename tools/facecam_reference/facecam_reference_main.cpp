// Runs the candidate finder's software reference path on one picture, the way facecam
// would see it through the camera: per scale, the windows of the software model and of
// the library's evaluation and where they disagree; the grouped detections. The detection
// driver's own console (thousands of lines) is shown with --verbose or kept with --log.
//
//   facecam_reference IMAGE [--cascade FILE] [--header OUT] [--scale-factor F] [--verbose] [--log FILE]
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#if BOARD_HOST_MEDIA
#include <opencv2/imgcodecs.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "classifier_export.h"
#include "colour_conversion.h"
#include "picture_header.h"
#include "quiet_stderr.h"
#include "face_kernels.h"
#include "haar.h"
#include "haar_detect.h"
#include "sds_lib.h"

// Checks one picture against three evaluations of a face cascade and prints where they differ.
// main parses the options, loads the cascade, turns the picture into a camera frame store and runs
// the chain of kernels from that store to the integral images and a candidate list. It then copies
// the integral images into hw_sum and hw_sqsumf and calls the detection driver, which fills a
// DetectionRecord with one ReferenceScale per scale. The report functions only read that record
// and the candidate list. The globals and the header path must be set before the driver is called,
// and a disagreement is only printed: it does not change the exit status.
int *hw_sum;
// Both pointers stand outside the anonymous namespace and so have external linkage: other sources
// of the program can refer to them by name. They are null until main allocates them, shortly
// before the driver runs.
float *hw_sqsumf;

// Under ThreadSanitizer: the image loader's GDAL plug-in takes its two locks in either
// order, inside the library.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }
#endif

namespace {

// Goes to stdout for --help and to stderr after a usage error. The defaults and the 1.01 limit are
// spelled out in the text, so a change to the constants or to Options has to be repeated here.
const char kUsage[] =
    "usage: facecam_reference IMAGE [--cascade FILE] [--header OUT] [--scale-factor F] [--verbose] [--log "
    "FILE]\n"
    "Runs the candidate finder's software reference path on IMAGE as facecam's camera would\n"
    "deliver it (a 1280 x 1024 picture as it is, any other scaled into the frame with black\n"
    "borders): the detection chain makes the 89 x 71 smoothed image and its integral images,\n"
    "and the legacy detection driver runs on them at every scale, exporting the classifier\n"
    "tables, running the software model of the candidate finder and the library's own\n"
    "evaluation. It prints one row per scale (the windows each evaluation passes, where they\n"
    "disagree, the driver's errors), the grouped detections and whether the candidate finder\n"
    "agrees with the model.\n"
    "  --cascade FILE      trained Haar cascade (default: the frontal-face cascade\n"
    "                      haarcascade_frontalface_alt.xml of the opencv-data package)\n"
    "  --header OUT        where each scale writes the classifier-table header (default:\n"
    "                      facecam's own /mnt/stage_classifier_rom.h)\n"
    "  --scale-factor F    factor between scales, at least 1.01 (default 1.1)\n"
    "  --verbose           the driver's full console first (every scale's lines and where the\n"
    "                      normalisations differ), then the detailed report per scale\n"
    "  --log FILE          the driver's full console into FILE\n";

const char kDefaultCascade[] = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
// The refusal message in main also spells this limit as 1.01 and does not take it from here.
constexpr double kMinScaleFactor = 1.01;

// Returns the exit status for a run that failed, so that a caller can write "return fail(...)";
// status 1 keeps it apart from the 2 of a wrong command line.
int fail(const std::string &message) {
  fprintf(stderr, "facecam_reference: error: %s\n", message.c_str());
  return 1;
}

int usage_error(const std::string &message) {
  fprintf(stderr, "facecam_reference: error: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// An empty header means the path already in stage_classifier_rom_path, and an empty log means no
// log file. The parser refuses empty values for both options, so empty can only mean "not given".
struct Options {
  std::string image, cascade = kDefaultCascade, header, log;
  double scale_factor = 1.1;
  bool verbose = false;
};

// The picture as the camera delivers it to a frame store.
bool read_picture(const std::string &path, std::vector<unsigned short> &store, std::string &why) {
  // Done ahead of the decoder because errno gives a reason here, while a failed imread only
  // returns an empty picture. On each false return why holds the full message; on success it is
  // left alone.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    why = path + ": cannot open the picture: " + strerror(errno);
    return false;
  }
  // stat also succeeds on directories, pipes and devices; these are turned away before anything
  // tries to read them as a picture.
  if (!S_ISREG(st.st_mode)) {
    why = path + ": cannot open the picture: not a regular file";
    return false;
  }
  cv::Mat bgr;
#if BOARD_HOST_MEDIA
  // The camera's limit, by the header before the decoder allocates anything.
  const std::string refused = board::picture_refusal(board::picture_header_size(path));
  if (!refused.empty()) {
    why = path + ": " + refused;
    return false;
  }
  try {
    QuietStderr quiet;
    bgr = cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception &) {
    // Leaves bgr empty, so a decoder that throws and one that returns nothing end in the same
    // message below.
    bgr.release();
  }
#else
  why = path + ": pictures are not read in this build (it has no image library)";
  return false;
#endif
  if (bgr.empty()) {
    why = path + ": not a picture the vision library can decode";
    return false;
  }
  // One 16-bit word per pixel, in rows of NUMPADCOLS words. Words the converter does not write
  // stay 0. The stride handed to it is in bytes, hence the factor sizeof(unsigned short).
  store.assign(NUMROWS * NUMPADCOLS, 0);
  board::FrameConverter().convert(bgr, reinterpret_cast<std::uint8_t *>(store.data()),
                                  NUMPADCOLS * sizeof(unsigned short));
  return true;
}

// Each corner brings its own leading space, so callers put the list directly after a colon; an
// empty list gives an empty string.
std::string corners(const std::vector<cv::Point> &points) {
  std::string s;
  for (const cv::Point &p : points) s += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
  return s;
}

// The model's windows against the library's, at the corners the library evaluates.
struct Comparison {
  // Corners in the order in which the two evaluations listed them; compare fills both.
  std::vector<cv::Point> model_only, library_only;
  size_t both = 0;
  int outside = 0;  // the model's windows beyond the library's corners
};

// Windows are matched by their top-left corner alone. The model may report corners the library
// never visits, and those are counted apart, since the library's silence there is no disagreement.
Comparison compare(const haar::ReferenceScale &s) {
  // cv::Point has no operator<, which std::set needs, so a corner becomes a (y, x) pair. The sets
  // serve only for lookups and a size, so their order never reaches the output.
  const auto key = [](const cv::Point &p) { return std::make_pair(p.y, p.x); };
  std::set<std::pair<int, int>> library;
  for (const cv::Point &p : s.library_windows) library.insert(key(p));
  Comparison c;
  std::set<std::pair<int, int>> model;
  for (const cv::Point &p : s.model_windows) {
    // The library steps by ystep in both directions from 0, up to but not including library_range.
    // With ystep 2 and a range of 60 x 40, corner (4, 6) is covered, (3, 6) is off the grid and
    // (60, 6) is past the edge. ystep must not be 0.
    const bool covered = p.x < s.library_range.width && p.y < s.library_range.height && p.x % s.ystep == 0 &&
                         p.y % s.ystep == 0;
    if (!covered) {
      c.outside++;
      continue;
    }
    model.insert(key(p));
    if (!library.count(key(p))) c.model_only.push_back(p);
  }
  for (const cv::Point &p : s.library_windows)
    if (!model.count(key(p))) c.library_only.push_back(p);
  // Relies on each corner occurring once in model_windows. With 5 covered corners of which 2 are
  // missing from the library, 5 - 2 = 3 are in both.
  c.both = model.size() - c.model_only.size();
  return c;
}

void report_scale(int index, const haar::ReferenceScale &s) {
  // An integral image has one row and one column more than its picture, hence the - 1: a sum_size
  // of 90 x 72 prints as 89 x 71.
  printf("scale %d, factor %f, picture %d x %d: ", index, s.factor, s.sum_size.width - 1,
         s.sum_size.height - 1);
  // Without model windows each library window would count as a disagreement, so the comparison is
  // skipped.
  if (!s.model_ran) {
    printf("library evaluation %zu windows, no software model\n", s.library_windows.size());
    return;
  }
  const Comparison c = compare(s);
  printf("software model %u windows (%d beyond the library's corners), library evaluation %zu windows\n",
         s.model_candidates, c.outside, s.library_windows.size());
  printf(
      "  at corners x 0..%d, y 0..%d: %zu in both, %zu only the model's, %zu only the library's; %d mean and "
      "%d "
      "normalisation-factor lines\n",
      s.library_range.width - 1, s.library_range.height - 1, c.both, c.model_only.size(),
      c.library_only.size(), s.mean_lines, s.vnf_lines);
  if (!c.model_only.empty()) printf("  only the model's:%s\n", corners(c.model_only).c_str());
  if (!c.library_only.empty()) printf("  only the library's:%s\n", corners(c.library_only).c_str());
}

// One row per scale; the corners of every disagreement below the table.
void report_table(const std::vector<haar::ReferenceScale> &scales) {
  printf(
      "scale     factor  picture   model  library   both  model only  library only  normalisation  driver\n");
  // Collected while the rows are printed and shown after the last one, so that long corner lists
  // do not break up the table.
  std::string disagreements;
  for (size_t i = 0; i < scales.size(); i++) {
    const haar::ReferenceScale &s = scales[i];
    std::string error;
    // The first error brings the prefix and later ones a comma: errors "a" and "b" become "
    // error: a, b" in the driver column.
    for (const std::string &e : s.errors) error += (error.empty() ? "  error: " : ", ") + e;
    const std::string picture =
        std::to_string(s.sum_size.width - 1) + " x " + std::to_string(s.sum_size.height - 1);
    printf("%5zu %10.6f  %-8s", i + 1, s.factor, picture.c_str());
    // Dashes keep the columns in line where there is nothing to compare; the driver column gives
    // the errors, or the plain fact that no model ran.
    if (!s.model_ran) {
      printf(" %6s %8zu %6s %11s %13s %14s%s\n", "-", s.library_windows.size(), "-", "-", "-", "-",
             error.empty() ? "  no software model" : error.c_str());
      continue;
    }
    const Comparison c = compare(s);
    printf(" %6u %8zu %6zu %11zu %13zu %14d%s\n", s.model_candidates, s.library_windows.size(), c.both,
           c.model_only.size(), c.library_only.size(), s.mean_lines + s.vnf_lines, error.c_str());
    const std::string scale = "  scale " + std::to_string(i + 1);
    if (!c.model_only.empty()) disagreements += scale + ", only the model's:" + corners(c.model_only) + "\n";
    if (!c.library_only.empty())
      disagreements += scale + ", only the library's:" + corners(c.library_only) + "\n";
  }
  printf(
      "(windows at the library's corners; normalisation: lines where the model's mean or\n"
      " normalisation factor differs from the library's; --verbose prints them)\n");
  if (!disagreements.empty()) printf("disagreements:\n%s", disagreements.c_str());
}

// The accelerator's list against the model's first scale, which reads the same images.
void report_candidate_finder(const std::vector<unsigned> &list,
                             const std::vector<haar::ReferenceScale> &scales) {
  // Word 0 of the list is the count; the packed corners follow from word 1.
  printf("candidate finder: %u candidates", list[0]);
  const haar::ReferenceScale *first = nullptr;
  // Scales are matched by the size of their integral images, because the candidate list was made
  // from images of SUM_COLS x SUM_ROWS. The first match whose model ran is taken.
  for (const haar::ReferenceScale &s : scales)
    if (s.sum_size == cv::Size(SUM_COLS, SUM_ROWS) && s.model_ran) {
      first = &s;
      break;
    }
  if (!first) {
    printf("; no scale of the software model read the 89 x 71 integral images\n");
    return;
  }
  // Built in the accelerator's own layout so that one vector comparison covers count, corners,
  // their order and the unused tail. For 3 windows it holds 3, three packed corners, then zeros;
  // the list must have zeros there too.
  std::vector<unsigned> expected(CANDIDATE_WORDS, 0);
  for (size_t i = 0; i < first->model_windows.size() && i < MAX_CANDIDATES; i++)
    expected[i + 1] =
        pack_candidate((unsigned)first->model_windows[i].x, (unsigned)first->model_windows[i].y);
  // The count stops at MAX_CANDIDATES, as the loop above does, so a model with more windows is
  // compared by its first MAX_CANDIDATES only.
  expected[0] =
      first->model_windows.size() < MAX_CANDIDATES ? (unsigned)first->model_windows.size() : MAX_CANDIDATES;
  printf("; %s the software model's first %u windows at factor %f\n",
         expected == list ? "the same as" : "NOT the same as", expected[0], first->factor);
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--cascade" || a == "--header" || a == "--scale-factor" || a == "--log") {
      // The next argument is taken as the value whatever it looks like, even when it begins with a
      // dash.
      if (i + 1 >= argc) return usage_error(a + " needs a value");
      const std::string v = argv[++i];
      if (a == "--cascade") {
        o.cascade = v;
      } else if (a == "--log") {
        if (v.empty()) return usage_error("--log needs a path");
        o.log = v;
      } else if (a == "--header") {
        if (v.empty()) return usage_error("--header needs a path");
        o.header = v;
      } else {
        char *end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an older value
        // would otherwise refuse a good number. The test on end refuses trailing text such as
        // "1.1x", the one for an empty value is needed because end then points at the terminator,
        // and isfinite refuses "inf" and "nan".
        errno = 0;
        o.scale_factor = strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || errno != 0 || !std::isfinite(o.scale_factor) ||
            o.scale_factor < kMinScaleFactor)
          return usage_error("--scale-factor: expected a number of at least 1.01, not \"" + v + "\"");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is not caught here and counts as the IMAGE.
      return usage_error("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1)
    return usage_error(positional.empty() ? "no IMAGE given" : "more than one IMAGE given");
  o.image = positional[0];

  // Settled before any work, so that the check below can compare the path the driver will write
  // with both inputs while they are still untouched.
  const std::string header = o.header.empty() ? stage_classifier_rom_path : o.header;
  for (const std::string &input : {o.cascade, o.image})
    if (haar::same_file(input, header))
      return fail(header + ": the header would overwrite the input " + input);

  // Every body runs on this thread, as on the accelerator.
  cv::setNumThreads(0);
  CvHaarClassifierCascade cascade;
  try {
    cascade = CvHaarClassifierCascade(haar::load_haar_classifier_cascade(o.cascade));
  } catch (const haar::CascadeError &e) {
    return fail(e.what());
  }
  // A value that no scale's export can hold is refused here, as the export tool refuses
  // it; a cascade the tables cannot hold for other reasons still gets the library's rows.
  try {
    haar::fill_classifier_params(haar::create_hid_haar_classifier_cascade(cascade), &pmem);
  } catch (const haar::NonFiniteValue &e) {
    return fail(o.cascade + ": " + e.what());
  } catch (const haar::CascadeError &) {
  }
  if (o.header.empty()) {
    // The board's path: as a user without rights to its directory, every scale would say
    // only that its header was not created.
    const std::string dir = header.substr(0, header.rfind('/'));
    if (access(dir.c_str(), W_OK | X_OK) != 0)
      fprintf(stderr,
              "facecam_reference: note: the header %s cannot be written (%s); --header FILE chooses "
              "another\n",
              header.c_str(), strerror(errno));
  }
  std::vector<unsigned short> store;
  std::string why;
  if (!read_picture(o.image, store, why)) return fail(why);

  // The chain's bodies, in its order, to the integral images facecam's last stage scans.
  std::vector<unsigned char> y(NUMROWS * NUMCOLS), eq(NUMROWS * NUMCOLS), small(SMALL_ROWS * SMALL_COLS),
      smooth(SMALL_ROWS * SMALL_COLS);
  std::vector<int> sum(SUM_ROWS * SUM_COLS);
  std::vector<float> sqsum(SUM_ROWS * SUM_COLS);
  // Starts as zeros; report_candidate_finder compares the words behind the last candidate as well.
  std::vector<unsigned> list(CANDIDATE_WORDS);
  // Each call reads the buffer the one before it filled, so the order is fixed: luma, equalised,
  // reduced to SMALL_ROWS x SMALL_COLS, smoothed, summed, scanned. From the third call on the
  // buffers have the small size.
  ycbcr_pad2y(store.data(), y.data());
  equalize_hist(y.data(), eq.data());
  subsample(eq.data(), small.data());
  gaussb(small.data(), smooth.data());
  integralf(smooth.data(), sum.data(), sqsum.data());
  find_candidates_hls(sum.data(), sqsum.data(), list.data());

  hw_sum = static_cast<int *>(sds_alloc_non_cacheable(HW_SUM_BYTES));
  hw_sqsumf = static_cast<float *>(sds_alloc_non_cacheable(HW_SQSUMF_BYTES));
  if (!hw_sum || !hw_sqsumf) return fail("cannot allocate the integral images hw_sum and hw_sqsumf");
  // The copies below fill only the first SUM_ROWS x SUM_COLS values. Scales of another size read
  // the same buffers, and past the copied part they find zeros.
  memset(hw_sum, 0, HW_SUM_BYTES);
  memset(hw_sqsumf, 0, HW_SQSUMF_BYTES);
  memcpy(hw_sum, sum.data(), sum.size() * sizeof(int));
  memcpy(hw_sqsumf, sqsum.data(), sqsum.size() * sizeof(float));
  // Has to come before the driver call, during which each scale writes its header to this path.
  if (!o.header.empty()) stage_classifier_rom_path = o.header.c_str();

  // The frame store as the display would show it: the driver's picture.
  cv::Mat picture(NUMROWS, NUMCOLS, CV_8UC3);
  board::yuyv_to_bgr(reinterpret_cast<const std::uint8_t *>(store.data()),
                     NUMPADCOLS * sizeof(unsigned short), picture);
  CvMemStorage *storage = cvCreateMemStorage(0);
  // A CvMat made this way shares the pixels of picture and copies nothing, so picture has to
  // outlive the driver call.
  CvMat image = cvMat(picture);
  CvSeq *found = nullptr;
  // The driver's console goes to the log as it comes, and is shown after it with --verbose.
  FILE *log = nullptr;
  // Opening with "w" empties an existing file. It happens only after the options, cascade and
  // picture were accepted, so a run refused for one of those leaves an older log as it was.
  if (!o.log.empty() && !(log = fopen(o.log.c_str(), "w")))
    return fail(o.log + ": cannot write the driver's console: " + strerror(errno));
  std::string driver;
  haar::DetectionRecord record;
  // Captures log and driver by reference, so both must live as long as the driver may call it. The
  // text is kept in memory only with --verbose.
  record.console = [&](const std::string &text) {
    if (log) fwrite(text.data(), 1, text.size(), log);
    if (o.verbose) driver += text;
  };
  // To be called once on each way out of the driver call, since it closes the log; a second call
  // would close it twice. Without --verbose driver is empty and nothing is printed.
  const auto driver_done = [&] {
    if (log) fclose(log);
    fwrite(driver.data(), 1, driver.size(), stdout);
  };
  try {
    // CV_HAAR_SCALE_IMAGE shrinks the picture from scale to scale and keeps the window's size,
    // which is why the scales differ in sum_size. The two zero sizes set no limits of our own on
    // the detections.
    found = cvHaarDetectObjects(&image, &cascade, storage, o.scale_factor, 3, CV_HAAR_SCALE_IMAGE,
                                cvSize(0, 0), cvSize(0, 0), &record);
  } catch (const cv::Exception &e) {
    driver_done();
    cvReleaseMemStorage(&storage);
    // err is the bare description; what() would add the library's source position to the message.
    return fail(e.err);
  }
  driver_done();
  // The driver can also end early without throwing. No table is printed then, and the status is 1.
  if (!record.stopped.empty()) {
    // With --verbose the driver's own last line says why.
    if (!o.verbose)
      fprintf(stderr, "facecam_reference: error: the detection driver stopped at scale %d: %s\n",
              record.rounds, record.stopped.c_str());
    cvReleaseMemStorage(&storage);
    return 1;
  }

  if (!o.verbose) report_table(record.scales);

  printf("grouped detections: %d\n", found->total);
  for (int i = 0; i < found->total; i++) {
    // The sequence and its elements live in storage, so they must be read before it is released.
    const CvAvgComp *c = reinterpret_cast<const CvAvgComp *>(cvGetSeqElem(found, i));
    printf("  x %d, y %d, %d x %d, %d neighbours\n", c->rect.x, c->rect.y, c->rect.width, c->rect.height,
           c->neighbors);
  }
  if (o.verbose)
    for (size_t i = 0; i < record.scales.size(); i++) report_scale((int)i + 1, record.scales[i]);
  if (record.scales.size() > 1)
    printf(
        "note: every scale reads hw_sum and hw_sqsumf as they are; only the 89 x 71 integral images belong "
        "to "
        "this picture, the other scales see the same buffers at their own size\n");
  report_candidate_finder(list, record.scales);
  cvReleaseMemStorage(&storage);
  sds_free(hw_sum);
  sds_free(hw_sqsumf);
  return 0;
}

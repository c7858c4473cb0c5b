// The demo's contact sheet and table, made from real runs: what the table says each
// program found, and what the sheet shows of it.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "face_pictures.h"
#include "program_run.h"
#include "results_file.h"

// Writing and reading the test pictures takes the image library's GDAL locks in an order
// that ThreadSanitizer flags inside that library; the programs under test run in their
// own processes and are checked in full.
extern "C" const char *__tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

// The library's own worker pool is not needed for the test's few pictures.
const bool kLibrarySequential = (cv::setNumThreads(0), true);

namespace {

using testsupport::ProgramResult;
using testsupport::run_program;

constexpr int kFrames = testsupport::sanitized_build() ? 8 : 20;

void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs `program` as the demo does: console and the board's stderr beside the videos.
ProgramResult demo_run(const std::string &dir, const std::string &name, const std::string &program,
                       const std::string &camera, bool vmem) {
  testsupport::EnvList env = {{"BOARD_CAMERA", camera},
                              {"BOARD_FRAMES", std::to_string(kFrames)},
                              {"BOARD_HDMI", dir + "/" + name + "-hdmi.mp4"},
                              {"BOARD_RESULTS", dir + "/" + name + "-results.jsonl"}};
  if (vmem) env.push_back({"BOARD_VMEM", dir + "/" + name + "-vmem.mp4"});
  const ProgramResult r = run_program(program, env, 300);
  write_text(dir + "/" + name + "-console.txt", r.out);
  write_text(dir + "/" + name + "-board.txt", r.err);
  return r;
}

std::vector<double> numbers(const std::string &text, const std::string &pattern) {
  std::vector<double> v;
  const std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    v.push_back(std::stod((*it)[1]));
  return v;
}

// Pixels of the sheet's rows [top, bottom) in the marks' colours.
int pixels_like(const cv::Mat &sheet, int top, int bottom, cv::Vec3b colour) {
  int n = 0;
  for (int y = top; y < bottom; y++)
    for (int x = 0; x < sheet.cols; x++) n += sheet.at<cv::Vec3b>(y, x) == colour;
  return n;
}

// Rows of `region` that hold text (bright pixels), in runs of touching rows: one per line
// of text.
int text_lines(const cv::Mat &region) {
  int lines = 0;
  bool in_text = false;
  for (int y = 0; y < region.rows; y++) {
    bool bright = false;
    for (int x = 0; x < region.cols && !bright; x++) {
      const cv::Vec3b p = region.at<cv::Vec3b>(y, x);
      bright = std::min({p[0], p[1], p[2]}) > 160;
    }
    lines += bright && !in_text;
    in_text = bright;
  }
  return lines;
}

// The camera frames on the sheet, as demo_overview lists them for `run`.
std::vector<long long> frames_on_sheet(const std::string &out, const std::string &run) {
  std::smatch m;
  std::vector<long long> frames;
  if (!std::regex_search(out, m, std::regex("\n  " + run + " +([0-9, ]+)\n"))) return frames;
  for (const double f : numbers(m[1].str(), "([0-9]+)")) frames.push_back(static_cast<long long>(f));
  return frames;
}

// Where each run's plot lies on a sheet, and its parts, as demo_overview draws them.
constexpr int kPlotWidth = 320, kPlotHeight = 256, kSheetGap = 8, kRowHeight = 22 + 256 + kSheetGap;
cv::Mat plot_of(const cv::Mat &sheet, int run) {
  return sheet(cv::Rect(sheet.cols - kSheetGap - kPlotWidth, kSheetGap + kRowHeight * run + 22, kPlotWidth,
                        kPlotHeight));
}
const cv::Rect kPlotArea(47, 25, 262, 190);       // inside the axes
const cv::Rect kLeftNumbers(0, 20, 42, 200);      // left of the axis
const cv::Rect kBottomNumbers(40, 219, 275, 18);  // below it

class DemoOverview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(testsupport::make_temp_dir("demo-overview"));
    const std::string face = *dir_ + "/face.png";
    cv::imwrite(face, face_pictures::messi());
    movecam_ = new ProgramResult(demo_run(*dir_, "movecam-synthetic", "movecam", "synthetic", true));
    facecam_ = new ProgramResult(demo_run(*dir_, "facecam-face", "facecam", face, false));
    faceless_ = new ProgramResult(demo_run(*dir_, "facecam-synthetic", "facecam", "synthetic", false));
  }
  static std::string *dir_;
  static ProgramResult *movecam_, *facecam_, *faceless_;
};

std::string *DemoOverview::dir_;
ProgramResult *DemoOverview::movecam_;
ProgramResult *DemoOverview::facecam_;
ProgramResult *DemoOverview::faceless_;

// Per camera frame, from its first record, what the run found: candidates, boxes or
// moving pixels.
std::vector<long long> found_per_camera_frame(const std::string &path) {
  std::vector<long long> counts;
  for (const results::Frame &f : results::read_results(path))
    if (f.camera_frame == static_cast<long long>(counts.size())) counts.push_back(f.count());
  return counts;
}

TEST_F(DemoOverview, TheTableSaysWhatTheResultsHoldAndTheSheetShowsTheMarksAndPlots) {
  ASSERT_EQ(movecam_->status, 0) << movecam_->err;
  ASSERT_EQ(facecam_->status, 0) << facecam_->err;
  const std::string sheet_path = *dir_ + "/overview.png";
  const ProgramResult r =
      run_program("demo_overview", {}, 300, {sheet_path, "movecam-synthetic", "facecam-face"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::vector<double> fps = numbers(movecam_->out, "Total FPS: ([0-9.]+)");
  ASSERT_FALSE(fps.empty());
  std::sort(fps.begin(), fps.end());
  const double median =
      fps.size() % 2 ? fps[fps.size() / 2] : (fps[fps.size() / 2 - 1] + fps[fps.size() / 2]) / 2;
  char median_text[32];
  snprintf(median_text, sizeof median_text, "%.1f", median);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m,
                                std::regex("\nmovecam +synthetic +([0-9]+) +([0-9.]+)  moving pixels: median "
                                           "([0-9]+), at most ([0-9]+) in a frame\n")))
      << r.out;
  EXPECT_EQ(std::stoi(m[1]), kFrames);
  EXPECT_EQ(m[2].str(), median_text);
  // Exact: every camera frame's count after the first two.
  const std::vector<long long> moving_all =
      found_per_camera_frame(*dir_ + "/movecam-synthetic-results.jsonl");
  std::vector<long long> moving = moving_all;
  ASSERT_EQ(moving.size(), static_cast<size_t>(kFrames));
  moving.erase(moving.begin(), moving.begin() + 2);
  std::sort(moving.begin(), moving.end());
  const double moving_median = moving.size() % 2
                                   ? moving[moving.size() / 2]
                                   : (moving[moving.size() / 2 - 1] + moving[moving.size() / 2]) / 2.0;
  char moving_median_text[32];
  snprintf(moving_median_text, sizeof moving_median_text, "%.0f", moving_median);
  EXPECT_EQ(m[3].str(), moving_median_text);
  EXPECT_EQ(std::stoll(m[4]), moving.back());
  EXPECT_GT(moving.back(), 0);

  const std::vector<long long> candidates = found_per_camera_frame(*dir_ + "/facecam-face-results.jsonl");
  ASSERT_EQ(candidates.size(), static_cast<size_t>(kFrames));
  const long with = std::count_if(candidates.begin(), candidates.end(), [](long long c) { return c > 0; });
  ASSERT_GT(with, 0);
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex(
          "\nfacecam +face +([0-9]+) +[0-9.]+  candidates: in ([0-9]+) frames, at most ([0-9]+) in one\n")))
      << r.out;
  EXPECT_EQ(std::stoi(m[1]), kFrames);
  EXPECT_EQ(std::stol(m[2]), with);
  EXPECT_EQ(std::stoll(m[3]), *std::max_element(candidates.begin(), candidates.end()));

  // One row per run: movecam's red marks in the first, facecam's pink-white outlines in
  // the second.
  const cv::Mat sheet = cv::imread(sheet_path);
  ASSERT_FALSE(sheet.empty());
  const int half = sheet.rows / 2;
  const cv::Vec3b red(0, 0, 255), outline(255, 125, 255);
  EXPECT_GT(pixels_like(sheet, 0, half, red), 0);
  EXPECT_EQ(pixels_like(sheet, half, sheet.rows, red), 0);
  EXPECT_GT(pixels_like(sheet, half, sheet.rows, outline), 0);
  EXPECT_EQ(pixels_like(sheet, 0, half, outline), 0);
  // Each row ends in its plot: a line across the run's frames in the marks' colour, on
  // axes numbered up the side and along the bottom.
  for (const auto &[run, colour] :
       {std::pair<int, cv::Vec3b>{0, red}, std::pair<int, cv::Vec3b>{1, outline}}) {
    SCOPED_TRACE(run == 0 ? "movecam's plot" : "facecam's plot");
    const cv::Mat plot = plot_of(sheet, run), area = plot(kPlotArea);
    int columns = 0;
    for (int x = 0; x < area.cols; x++) {
      bool drawn = false;
      for (int y = 0; y < area.rows && !drawn; y++) drawn = area.at<cv::Vec3b>(y, x) == colour;
      columns += drawn;
    }
    EXPECT_GT(columns, area.cols * 9 / 10);
    EXPECT_GE(text_lines(plot(kLeftNumbers)), 2) << "no numbers up the side";
    EXPECT_GE(text_lines(plot(kBottomNumbers)), 1) << "no numbers along the bottom";
  }

  // One numbering throughout: the frames on the sheet are camera frames, as the table and
  // the plots count them; each is the one that shows the most in its third of the run,
  // so one of them shows the most of the whole run.
  for (const auto &[run, counts, first] :
       {std::tuple{"movecam-synthetic", moving_all, 2}, std::tuple{"facecam-face", candidates, 0}}) {
    SCOPED_TRACE(run);
    const std::vector<long long> shown = frames_on_sheet(r.out, run);
    ASSERT_EQ(shown.size(), 3u) << r.out;
    const long long most = *std::max_element(counts.begin() + first, counts.end());
    bool most_shown = false;
    for (const long long c : shown) {
      EXPECT_GE(c, first);
      EXPECT_LT(c, kFrames);
      most_shown = most_shown || counts[c] == most;
    }
    EXPECT_TRUE(most_shown) << r.out;
  }
}

// A run that found nothing has a plot that says so, and no line to read as a count.
TEST_F(DemoOverview, APlotOfARunThatFoundNothingSaysSo) {
  ASSERT_EQ(faceless_->status, 0) << faceless_->err;
  const std::string sheet_path = *dir_ + "/faceless.png";
  const ProgramResult r = run_program("demo_overview", {}, 300, {sheet_path, "facecam-synthetic"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("candidates: in 0 frames, at most 0 in one"), std::string::npos) << r.out;
  const cv::Mat sheet = cv::imread(sheet_path);
  ASSERT_FALSE(sheet.empty());
  const cv::Mat plot = plot_of(sheet, 0), area = plot(kPlotArea);
  EXPECT_EQ(pixels_like(area, 0, area.rows, cv::Vec3b(255, 125, 255)), 0) << "a line is drawn";
  // Its two lines of words in the middle of the plot, none above or below them.
  EXPECT_EQ(text_lines(area), 2);
  EXPECT_EQ(text_lines(area.rowRange(0, area.rows / 3)), 0);
  EXPECT_EQ(text_lines(area.rowRange(area.rows * 2 / 3, area.rows)), 0);
  EXPECT_EQ(text_lines(plot(kLeftNumbers)), 0) << "a scale for nothing";
  EXPECT_GE(text_lines(plot(kBottomNumbers)), 1) << "no numbers along the bottom";
}

TEST_F(DemoOverview, BadInputGetsAClearErrorAndANonZeroStatus) {
  const std::string out = *dir_ + "/bad.png";
  write_text(*dir_ + "/movecam-broken-console.txt", movecam_->out);
  write_text(*dir_ + "/movecam-broken-board.txt", movecam_->err);
  write_text(*dir_ + "/movecam-broken-hdmi.mp4", "not a video");
  write_text(*dir_ + "/movecam-broken-results.jsonl", "");
  write_text(*dir_ + "/movecam-cut-console.txt", movecam_->out);
  write_text(*dir_ + "/movecam-cut-board.txt", movecam_->err);
  write_text(*dir_ + "/movecam-cut-results.jsonl", "{\"camera_frame\": 0, \"display_frame\"");
  const struct {
    std::vector<std::string> args;
    int status;
    const char *message;
  } rows[] = {
      {{}, 2, "no OUT.png given"},
      {{out}, 2, "no RUN given"},
      {{out, "movecam"}, 1, "movecam: a run is named PROGRAM-CLIP"},
      {{out, "movecam-nothing"}, 1, "movecam-nothing-console.txt: cannot read"},
      {{out, "movecam-broken"}, 1, "movecam-broken-hdmi.mp4: cannot decode the video"},
      {{out, "movecam-cut"}, 1, "movecam-cut-results.jsonl:1: the last line is cut short"},
      {{*dir_ + "/", "movecam-synthetic"}, 1, ": cannot write the picture"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.message);
    const ProgramResult r = run_program("demo_overview", {}, 120, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err.rfind("demo_overview: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), row.status == 2 ? 7 : 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

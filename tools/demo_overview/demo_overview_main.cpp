// demo_overview: one contact sheet and one table of the demo's runs, from what a user
// sees of them: the console, the board's power-off line, the decoded videos and the
// results file of what the program found.
//
//   demo_overview OUT.png RUN...
//
// RUN names PROGRAM-CLIP; its files lie beside OUT.png: RUN-console.txt (stdout),
// RUN-board.txt (stderr), RUN-results.jsonl, RUN-hdmi.mp4 and, where the program draws
// one, RUN-vmem.mp4.
#include <stdlib.h>
#include <sys/stat.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "results_file.h"

// Under ThreadSanitizer: the decoder's threads synchronise through atomics the checker
// cannot see, and the image writer's GDAL plug-in takes its two locks in either order.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions() {
  return "called_from_lib:libavcodec.so\n"
         "called_from_lib:libavutil.so\n"
         "called_from_lib:libavformat.so\n"
         "called_from_lib:libswscale.so\n"
         "deadlock:libgdal.so\n";
}
#endif

namespace {

const char kUsage[] =
    "usage: demo_overview OUT.png RUN...\n"
    "Writes a contact sheet of the demo's runs to OUT.png and prints a table of them.\n"
    "RUN names PROGRAM-CLIP (movecam-vtest); its files lie beside OUT.png:\n"
    "RUN-console.txt (the program's console), RUN-board.txt (the board's stderr),\n"
    "RUN-results.jsonl (what the program found), RUN-hdmi.mp4 and, when the program\n"
    "draws into it, RUN-vmem.mp4.\n";

constexpr int kTiles = 3;                // frames shown per run
const cv::Size kPictureThumb(320, 256);  // 1280 x 1024 HDMI picture, quartered
const cv::Size kPlaneThumb(320, 180);    // 1280 x 720 video memory window
const cv::Size kPlot(320, 256);          // the findings over the run's frames
constexpr int kLabelWidth = 330, kCaption = 22, kGap = 8;

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error(path + ": cannot read");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Every frame of the video to `each` (full size, BGR), which returns its thumbnail: only
// those are kept, a whole clip at full size would not fit in memory.
template <typename Each>
std::vector<cv::Mat> read_video(const std::string &path, Each each) {
  cv::VideoCapture video(path, cv::CAP_FFMPEG);
  if (!video.isOpened()) throw Error(path + ": cannot decode the video");
  std::vector<cv::Mat> thumbs;
  for (cv::Mat f; video.read(f);) thumbs.push_back(each(thumbs.size(), f));
  if (thumbs.empty()) throw Error(path + ": no frames");
  return thumbs;
}

cv::Mat thumbnail(const cv::Mat &f, cv::Size size) {
  cv::Mat t;
  cv::resize(f, t, size, 0, 0, cv::INTER_AREA);
  return t;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<double> numbers_after(const std::string &text, const std::regex &re) {
  std::vector<double> v;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    v.push_back(std::stod((*it)[1]));
  return v;
}

// The pixels a program marked, as the decoded video shows them. The outlines are 255 in
// luma and both chromas (pink-white, BGR about 255, 125, 255); movecam's marks are red
// (luma 76, Cb 84, Cr 255). The encoder's 4:2:0 chroma blurs thin lines: the tests are loose.
cv::Mat marks(const std::string &program, const cv::Mat &bgr) {
  cv::Mat mask(bgr.size(), CV_8UC1);
  const bool red = program == "movecam";
  for (int y = 0; y < bgr.rows; y++) {
    const cv::Vec3b *p = bgr.ptr<cv::Vec3b>(y);
    uint8_t *m = mask.ptr<uint8_t>(y);
    for (int x = 0; x < bgr.cols; x++) {
      const int b = p[x][0], g = p[x][1], r = p[x][2];
      const bool marked =
          red ? r > 120 && r - std::max(b, g) > 90 : b > 170 && r > 170 && std::min(b, r) - g > 50;
      m[x] = marked ? 255 : 0;
    }
  }
  return mask;
}

// The thumbnail with every block that holds a mark in the mark's colour: a one-pixel
// outline would fade away at a quarter of the size.
cv::Mat marked_thumbnail(const cv::Mat &bgr, const cv::Mat &mask, bool red) {
  cv::Mat t = thumbnail(bgr, kPictureThumb), m;
  cv::resize(mask, m, kPictureThumb, 0, 0, cv::INTER_AREA);
  t.setTo(red ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 125, 255), m > 0);
  return t;
}

struct Run {
  std::string name, program, clip;
  std::vector<cv::Mat> hdmi, vmem;
  long captured = -1, displayed = -1;
  double fps = 0;
  std::vector<double> score;  // per HDMI frame: how much the program found on it
  std::string found;          // what was found, in words
  std::string what;           // what is counted per frame ("boxes")
  std::vector<int> shown;     // the frames on the sheet, as display frames of the video
  // Per camera frame, from its record: how much was found, and the display frame.
  std::vector<double> counts;
  std::vector<long long> displayed_at;
  // The camera frame a shown frame is of, -1 for one of the lead-in: the sheet names
  // frames as the table and the plot count them.
  long long camera_frame_of(int display) const {
    const auto at = std::find(displayed_at.begin(), displayed_at.end(), display);
    return at == displayed_at.end() ? -1 : at - displayed_at.begin();
  }
  long camera_frames() const { return captured >= 0 ? captured : static_cast<long>(counts.size()); }
  double most = 0;  // the plot's full scale: the most found after the settling frames
};

std::string fmt(const char *f, double a, double b = 0, double c = 0) {
  char buf[200];
  snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

// "median M, at most X in a frame".
std::string spread(const std::vector<double> &v) {
  if (v.empty()) return "no frames";
  return fmt("median %.0f, at most %.0f in a frame", median(v), *std::max_element(v.begin(), v.end()));
}

Run read_run(const std::string &dir, const std::string &name) {
  Run r;
  r.name = name;
  const size_t dash = name.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == name.size())
    throw Error(name + ": a run is named PROGRAM-CLIP");
  r.program = name.substr(0, dash);
  r.clip = name.substr(dash + 1);
  const std::string base = dir + "/" + name;

  const std::string console = read_text(base + "-console.txt");
  const std::vector<double> fps = numbers_after(console, std::regex("Total FPS: ([0-9.]+)"));
  if (fps.empty()) throw Error(base + "-console.txt: no timing line");
  r.fps = median(fps);
  std::smatch m;
  const std::string board = read_text(base + "-board.txt");
  if (std::regex_search(board, m,
                        std::regex("power off: ([0-9]+) camera frames captured, ([0-9]+) displayed"))) {
    r.captured = std::stol(m[1]);
    r.displayed = std::stol(m[2]);
  }

  // One count per camera frame, as the file has one record per camera frame. Boxes and
  // moving pixels of the first two camera frames measure the start, which the programs
  // compare with a cleared store or a background they have not yet learnt.
  const size_t settling = r.program == "facecam" ? 0 : 2;
  std::map<long long, double> settled_at;  // display frame: count
  std::vector<double> settled;
  for (const results::Frame &f : results::read_results(base + "-results.jsonl")) {
    if (f.camera_frame != static_cast<long long>(r.counts.size())) continue;
    const double count = static_cast<double>(f.count());
    if (r.counts.size() >= settling) {
      settled_at[f.display_frame] = count;
      settled.push_back(count);
    }
    r.counts.push_back(count);
    r.displayed_at.push_back(f.display_frame);
  }

  r.most = settled.empty() ? 0 : *std::max_element(settled.begin(), settled.end());

  // Score -1: the dark-green lead-in, the frames drained after the last camera frame and
  // the settling ones.
  r.hdmi = read_video(base + "-hdmi.mp4", [&](size_t d, const cv::Mat &f) {
    const auto it = settled_at.find(static_cast<long long>(d));
    r.score.push_back(it == settled_at.end() ? -1 : it->second);
    return marked_thumbnail(f, marks(r.program, f), r.program == "movecam");
  });
  if (exists(base + "-vmem.mp4"))
    r.vmem =
        read_video(base + "-vmem.mp4", [&](size_t, const cv::Mat &f) { return thumbnail(f, kPlaneThumb); });
  if (r.program == "facecam") {
    const long with = std::count_if(r.counts.begin(), r.counts.end(), [](double c) { return c > 0; });
    r.what = "candidates";
    r.found = "candidates: in " + std::to_string(with) + " frames, at most " +
              fmt("%.0f", r.counts.empty() ? 0 : *std::max_element(r.counts.begin(), r.counts.end())) +
              " in one";
  } else if (r.program == "blobcam") {
    r.what = "boxes";
    r.found = "boxes: " + spread(settled);
  } else if (r.program == "movecam") {
    r.what = "moving pixels";
    r.found = "moving pixels: " + spread(settled);
  } else {
    r.what = "findings";
    r.found = "-";
  }

  // The frame that shows most in each of kTiles equal stretches after the lead-in; the
  // stretch's middle where nothing is marked.
  std::vector<int> live;
  for (size_t i = 0; i < r.score.size(); i++)
    if (r.score[i] >= 0) live.push_back(static_cast<int>(i));
  if (live.empty())
    for (size_t i = 0; i < r.hdmi.size(); i++) live.push_back(static_cast<int>(i));
  for (int t = 0; t < kTiles && t < static_cast<int>(live.size()); t++) {
    const size_t from = live.size() * t / kTiles, to = live.size() * (t + 1) / kTiles;
    int best = live[(from + to) / 2];
    for (size_t k = from; k < to; k++)
      if (r.score[live[k]] > r.score[best]) best = live[k];
    r.shown.push_back(best);
  }
  // Only the shown frames' thumbnails stay.
  for (auto *frames : {&r.hdmi, &r.vmem})
    for (size_t i = 0; i < frames->size(); i++)
      if (std::find(r.shown.begin(), r.shown.end(), static_cast<int>(i)) == r.shown.end())
        (*frames)[i].release();
  return r;
}

void text(cv::Mat &img, const std::string &s, cv::Point at, double size, int weight = 1) {
  cv::putText(img, s, at, cv::FONT_HERSHEY_SIMPLEX, size, cv::Scalar(235, 235, 235), weight, cv::LINE_AA);
}

// Axis steps of 1, 2 or 5 times a power of ten, at most `ticks` of them up to `top`.
double tick_step(double top, int ticks) {
  if (top <= 0) return 1;
  const double unit = std::pow(10.0, std::floor(std::log10(top / ticks)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (top / (m * unit) <= ticks) return m * unit;
  return 10 * unit;
}

// Right-aligned at `right` when `align` is 1, centred when 0.5.
void label(cv::Mat &img, const std::string &s, cv::Point at, double align) {
  constexpr double kSize = 0.35;
  int base = 0;
  const cv::Size size = cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, kSize, 1, &base);
  text(img, s, cv::Point(at.x - static_cast<int>(size.width * align), at.y), kSize);
}

// The run's findings per camera frame as a line, in the colour of its marks, scaled to
// the most found after the settling frames (theirs may lie above), on axes numbered in
// camera frames and in findings; the frames on the sheet ticked below. A run that found
// nothing says so instead.
cv::Mat plot(const Run &r) {
  cv::Mat img(kPlot, CV_8UC3, cv::Scalar(48, 48, 48));
  const cv::Scalar colour = r.program == "movecam" ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 125, 255);
  const cv::Scalar axis(100, 100, 100);
  const int left = 46, right = kPlot.width - 10, top = 24, bottom = kPlot.height - 40;
  cv::rectangle(img, cv::Point(left, top), cv::Point(right, bottom), axis, 1);
  text(img, r.what + " per camera frame", cv::Point(8, 16), 0.45);
  const size_t n = r.counts.size();
  const auto x_of = [&](double i) {
    return left + static_cast<int>(n < 2 ? 0 : (right - left) * i / (n - 1));
  };
  // Camera frames along the bottom, from 0 to the last.
  const double last = n ? static_cast<double>(n - 1) : 0;
  const double x_step = tick_step(last, 4);
  for (double i = 0; i <= last + 1e-9; i += x_step) {
    cv::line(img, cv::Point(x_of(i), bottom), cv::Point(x_of(i), bottom + 3), axis, 1);
    label(img, fmt("%.0f", i), cv::Point(x_of(i), bottom + 14), 0.5);
  }
  label(img, "camera frame", cv::Point((left + right) / 2, kPlot.height - 6), 0.5);
  if (r.most <= 0) {
    label(img, "no " + r.what + " found", cv::Point((left + right) / 2, (top + bottom) / 2 - 4), 0.5);
    label(img, "in " + std::to_string(n) + " camera frames",
          cv::Point((left + right) / 2, (top + bottom) / 2 + 12), 0.5);
    return img;
  }
  const int height = (bottom - top) * 9 / 10;
  const auto y_of = [&](double count) {
    return bottom - static_cast<int>(height * std::min(count / r.most, 1.1));
  };
  // Findings up the side, from 0 to the full scale.
  const double y_step = tick_step(r.most, 4);
  for (double v = 0; v <= r.most * 1.1; v += y_step) {
    cv::line(img, cv::Point(left - 3, y_of(v)), cv::Point(left, y_of(v)), axis, 1);
    label(img, fmt(v >= 10000 ? "%.0fk" : "%.0f", v >= 10000 ? v / 1000 : v),
          cv::Point(left - 5, y_of(v) + 4), 1);
  }
  std::vector<cv::Point> line;
  for (size_t i = 0; i < n; i++) line.emplace_back(x_of(static_cast<double>(i)), y_of(r.counts[i]));
  cv::polylines(img, line, false, colour, 1, cv::LINE_8);
  for (int d : r.shown) {
    const long long c = r.camera_frame_of(d);
    if (c < 0) continue;
    const int x = x_of(static_cast<double>(c));
    cv::line(img, cv::Point(x, bottom + 4), cv::Point(x, bottom + 8), cv::Scalar(235, 235, 235), 1);
  }
  return img;
}

cv::Mat sheet(const std::vector<Run> &runs) {
  const int tile_width = kPictureThumb.width + kPlaneThumb.width + kGap;
  const int row_height = kCaption + kPictureThumb.height + kGap;
  const int plot_left = kLabelWidth + kTiles * (tile_width + kGap);
  cv::Mat img(kGap + row_height * static_cast<int>(runs.size()), plot_left + kPlot.width + kGap, CV_8UC3,
              cv::Scalar(32, 32, 32));
  for (size_t i = 0; i < runs.size(); i++) {
    const Run &r = runs[i];
    const int top = kGap + row_height * static_cast<int>(i);
    text(img, r.program, cv::Point(12, top + 34), 0.9, 2);
    text(img, "camera: " + r.clip, cv::Point(12, top + 66), 0.6);
    text(img, std::to_string(r.camera_frames()) + " camera frames", cv::Point(12, top + 92), 0.6);
    text(img, fmt("median %.1f FPS", r.fps), cv::Point(12, top + 118), 0.6);
    text(img, "left: HDMI picture", cv::Point(12, top + 160), 0.5);
    if (!r.vmem.empty()) text(img, "right: video memory window", cv::Point(12, top + 182), 0.5);
    plot(r).copyTo(img(cv::Rect(cv::Point(plot_left, top + kCaption), kPlot)));
    for (size_t t = 0; t < r.shown.size(); t++) {
      const int frame = r.shown[t];
      const int left = kLabelWidth + static_cast<int>(t) * (tile_width + kGap);
      const long long camera = r.camera_frame_of(frame);
      text(img,
           camera >= 0 ? "camera frame " + std::to_string(camera) + " of " + std::to_string(r.camera_frames())
                       : "before the first camera frame",
           cv::Point(left, top + kCaption - 6), 0.5);
      r.hdmi[frame].copyTo(img(cv::Rect(cv::Point(left, top + kCaption), kPictureThumb)));
      if (frame < static_cast<int>(r.vmem.size()))
        r.vmem[frame].copyTo(
            img(cv::Rect(cv::Point(left + kPictureThumb.width + kGap, top + kCaption), kPlaneThumb)));
    }
  }
  return img;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3) {
    fprintf(stderr, "demo_overview: error: %s\n%s", argc < 2 ? "no OUT.png given" : "no RUN given", kUsage);
    return 2;
  }
#if defined(__SANITIZE_THREAD__)
  // The library's worker pool synchronises in ways the checker cannot see.
  cv::setNumThreads(0);
#endif
  // The decoder's own complaint about a broken file would add to our one line.
  setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
  const std::string out = argv[1];
  const size_t slash = out.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : out.substr(0, slash);
  std::vector<Run> runs;
  try {
    for (int i = 2; i < argc; i++) runs.push_back(read_run(dir, argv[i]));
    bool written = false;
    try {
      written = cv::imwrite(out, sheet(runs));
    } catch (const cv::Exception &) {
    }
    if (!written) throw Error(out + ": cannot write the picture");
  } catch (const Error &e) {
    fprintf(stderr, "demo_overview: error: %s\n", e.what());
    return 1;
  } catch (const results::FileError &e) {
    fprintf(stderr, "demo_overview: error: %s\n", e.what());
    return 1;
  }

  printf("%-9s %-10s %7s %11s  %s\n", "program", "camera", "frames", "median FPS", "found");
  for (const Run &r : runs)
    printf("%-9s %-10s %7ld %11.1f  %s\n", r.program.c_str(), r.clip.c_str(), r.camera_frames(), r.fps,
           r.found.c_str());
  printf(
      "(frames: camera frames delivered; median FPS: the consoles' timing lines; found: the\n"
      " results files, per camera frame; boxes and moving pixels after the first two camera frames)\n");
  printf("On the sheet, camera frames counted from 0 as in the plots:\n");
  for (const Run &r : runs) {
    std::string frames;
    for (int d : r.shown) {
      const long long c = r.camera_frame_of(d);
      frames += (frames.empty() ? "" : ", ") + (c >= 0 ? std::to_string(c) : std::string("lead-in"));
    }
    printf("  %-20s %s\n", r.name.c_str(), frames.c_str());
  }
  return 0;
}

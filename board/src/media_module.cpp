// The board's media module: the vision library's image-codec, video-I/O and GUI modules
// behind the board's interface to them. Built as a shared module of its own and loaded
// by the board when a setting needs it (media_loader.cpp).
#include "media_module.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "quiet_stderr.h"
#include "screen_area.h"
#include "window_presence.h"

namespace board {
namespace {

class DeviceCapture : public Capture {
 public:
  bool open(const std::string &path) {
    try {
      return capture_.open(path, cv::CAP_V4L2);
    } catch (const cv::Exception &) {
      return false;
    }
  }
  bool read(cv::Mat &frame) override {
    try {
      return capture_.read(frame) && !frame.empty();
    } catch (const cv::Exception &) {
      return false;
    }
  }

 private:
  cv::VideoCapture capture_;
};

bool encode(const char *ext, const cv::Mat &picture, const std::vector<int> &params,
            std::vector<uchar> &encoded) {
  try {
    return cv::imencode(ext, picture, encoded, params);
  } catch (const cv::Exception &) {
    return false;
  }
}

class VisionLibraryMedia : public Media {
 public:
  bool readable_picture(const std::string &path) override {
    QuietStderr quiet;
    try {
      return cv::haveImageReader(path);
    } catch (const cv::Exception &) {
      return false;
    }
  }

  // Eight bits per channel, as the picture shows: floating-point samples (OpenEXR,
  // Radiance) run from 0 to 1 and are scaled, where the library's own narrowing would
  // truncate them to black; deeper integer samples keep the library's narrowing.
  cv::Mat read_picture(const std::string &path) override {
    QuietStderr quiet;
    try {
      cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
      if (picture.empty() || picture.depth() == CV_8U) return picture;
      if (picture.depth() != CV_32F && picture.depth() != CV_64F && picture.depth() != CV_16F)
        return cv::imread(path, cv::IMREAD_COLOR);
      if (picture.depth() == CV_16F) picture.convertTo(picture, CV_32F);
      picture.convertTo(picture, CV_8U, 255);
      return picture;
    } catch (const cv::Exception &) {
      return cv::Mat();
    }
  }

  bool png_writer() override { return cv::haveImageWriter(".png"); }
  bool encode_png(const cv::Mat &picture, int compression, std::vector<uchar> &encoded) override {
    return encode(".png", picture, {cv::IMWRITE_PNG_COMPRESSION, compression}, encoded);
  }
  bool encode_jpeg(const cv::Mat &picture, int quality, std::vector<uchar> &encoded) override {
    return encode(".jpg", picture, {cv::IMWRITE_JPEG_QUALITY, quality}, encoded);
  }

  std::unique_ptr<Capture> open_capture(const std::string &path) override {
    auto capture = std::make_unique<DeviceCapture>();
    if (!capture->open(path)) return nullptr;
    return capture;
  }

  void open_window(const std::string &title, bool resizable) override {
    opened_++;
    cv::namedWindow(title, resizable ? cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL
                                     : cv::WINDOW_AUTOSIZE);
    presence_.await(opened_, [] { cv::waitKey(1); });
  }
  void show(const std::string &title, const cv::Mat &picture) override { cv::imshow(title, picture); }
  void resize_window(const std::string &title, int width, int height) override {
    cv::resizeWindow(title, width, height);
  }
  void move_window(const std::string &title, int x, int y) override { cv::moveWindow(title, x, y); }
  void set_window_title(const std::string &title, const std::string &text) override {
    cv::setWindowTitle(title, text);
  }
  bool window_visible(const std::string &title) override {
    return cv::getWindowProperty(title, cv::WND_PROP_VISIBLE) >= 1 && !presence_.one_gone(opened_);
  }
  void close_windows() override {
    cv::destroyAllWindows();
    opened_ = 0;
  }
  int wait_key(int ms) override { return cv::waitKeyEx(ms); }
  cv::Rect screen_area() override { return board::screen_area(); }

 private:
  WindowPresence presence_;  // on the windows' thread
  std::size_t opened_ = 0;
};

}  // namespace
}  // namespace board

extern "C" __attribute__((visibility("default"))) board::Media *board_media_module() {
  static board::VisionLibraryMedia *media = new board::VisionLibraryMedia;
  return media;
}

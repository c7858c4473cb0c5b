// What the board asks of the vision library's image-codec, video-I/O and GUI modules:
// still pictures, PNG and JPEG encoding, V4L2 cameras and windows. Those modules bring a
// few hundred libraries of their own, which the loader would map at every start, before
// main; most runs (the synthetic scene, raw files, clips, raw and video sinks) never use
// them. So they are linked into a module of ours, board_media, that the board loads the
// first time a setting needs it. Nothing but the vision library's core types crosses
// this interface, and nothing is thrown across it: a library error is a false or empty
// result here.
#ifndef BOARD_SRC_MEDIA_MODULE_H
#define BOARD_SRC_MEDIA_MODULE_H

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace board {

// A V4L2 camera, opened.
class Capture {
 public:
  virtual ~Capture() = default;
  // The next frame as the backend decodes it; false when it gives none.
  virtual bool read(cv::Mat &frame) = 0;
};

class Media {
 public:
  virtual ~Media() = default;

  // Whether an image decoder takes the file (by its first bytes).
  virtual bool readable_picture(const std::string &path) = 0;
  // The picture at eight bits per channel, BGR; empty when it cannot be decoded.
  virtual cv::Mat read_picture(const std::string &path) = 0;
  // Whether PNG pictures can be written. The first call builds the library's table of
  // codecs, which later calls from other threads then only read.
  virtual bool png_writer() = 0;
  // `picture` compressed into `encoded`; false when it cannot be.
  virtual bool encode_png(const cv::Mat &picture, int compression, std::vector<uchar> &encoded) = 0;
  virtual bool encode_jpeg(const cv::Mat &picture, int quality, std::vector<uchar> &encoded) = 0;

  // The V4L2 device at `path`; null when it cannot be opened.
  virtual std::unique_ptr<Capture> open_capture(const std::string &path) = 0;

  // Windows, all on one thread. A `resizable` window keeps its picture's aspect and shows
  // no toolbar; any other takes its picture's size.
  virtual void open_window(const std::string &title, bool resizable) = 0;
  virtual void show(const std::string &title, const cv::Mat &picture) = 0;
  virtual void resize_window(const std::string &title, int width, int height) = 0;
  virtual void move_window(const std::string &title, int x, int y) = 0;
  virtual void set_window_title(const std::string &title, const std::string &text) = 0;
  // Whether it is still open: the user has not closed it, and no window opened has gone
  // from the display (destroyed by another client, which the toolkit does not notice).
  virtual bool window_visible(const std::string &title) = 0;
  virtual void close_windows() = 0;
  // Paints and handles events for up to `ms` milliseconds: the key pressed, its whole
  // code (Left is 0xff51), or -1.
  virtual int wait_key(int ms) = 0;
  // The area of the screen free for windows; empty when it cannot be told (no X display,
  // or a module built without the X library), and the windows then open at their real size.
  virtual cv::Rect screen_area() = 0;
};

// The module's one entry point, looked up by this name.
using MediaEntry = Media *();
constexpr const char *kMediaEntry = "board_media_module";

// The module at `path`, or null and why it cannot be used. The board's own path is fixed
// when it is built (media_module() below); tests try others.
Media *load_media_module(const char *path, std::string &failure);

// The module, loaded on the first call of any of these; null when it cannot be loaded,
// and then media_unavailable() says why (it is empty once the module is loaded).
Media *media_module();
const std::string &media_unavailable();

// The module; throws ConfigError, `where` (the setting that needs it) first, when it
// cannot be loaded.
Media &media(const std::string &where);

}  // namespace board

#endif

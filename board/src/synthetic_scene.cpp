// The synthetic scene. Every pixel is a function of (x, y, k) alone, so the camera can
// copy a converted background and convert only the patches around the objects, and
// still give exactly the frame that a whole-picture conversion would.
#include "synthetic_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "board_registers.h"
#include "colour_conversion.h"

namespace board {
namespace {

enum class Shape { striped_box, disc, barred_box };

struct ObjectPath {
  Shape shape;
  int width, height;
  int x0, y0;  // position in frame 0
  int vx, vy;  // pixels per frame
  uint8_t b, g, r;
};

constexpr ObjectPath kObjects[kSyntheticObjectCount] = {
    {Shape::striped_box, 160, 120, 100, 60, 5, 3, 60, 220, 90},
    {Shape::disc, 140, 140, 900, 300, -4, 2, 250, 200, 60},
    {Shape::barred_box, 100, 180, 500, 420, 3, -4, 40, 200, 230},
};

// Bounces p0 + v * k between lo and hi.
int bounce(int p0, int v, long k, int lo, int hi) {
  const long span = hi - lo;
  if (span <= 0) return lo;
  const long period = 2 * span;
  long t = (p0 - lo + v * k) % period;
  if (t < 0) t += period;
  return static_cast<int>(lo + (t <= span ? t : period - t));
}

cv::Rect box_of(const ObjectPath &o, long k) {
  return cv::Rect(bounce(o.x0, o.vx, k, 0, kPictureWidth - o.width),
                  bounce(o.y0, o.vy, k, kSceneTop, kSceneBottom - o.height), o.width, o.height);
}

uint32_t hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// Tiles of 64 x 64 with their own shade over a gentle gradient, a dark seam between
// tiles, and a few still shapes in the lower part.
void background_pixel(int x, int y, uint8_t *bgr) {
  const uint32_t tile = hash(static_cast<uint32_t>((y / 64) * 97 + x / 64));
  const int shade = static_cast<int>(tile % 41) - 20;
  int b = 70 + 50 * x / kPictureWidth + shade;
  int g = 80 + 40 * y / kPictureHeight + shade;
  int r = 95 + 30 * (x + y) / (kPictureWidth + kPictureHeight) + shade;
  if (x % 64 == 0 || y % 64 == 0) b -= 30, g -= 30, r -= 30;
  const bool cabinet = x >= 160 && x < 400 && y >= 720 && y < 960;
  const int dx = x - 900, dy = y - 840;
  const bool lamp = dx * dx + dy * dy < 90 * 90;
  if (cabinet) b = 150, g = 150, r = 160;
  if (lamp) b = 60, g = 190, r = 200;
  bgr[0] = static_cast<uint8_t>(b);
  bgr[1] = static_cast<uint8_t>(g);
  bgr[2] = static_cast<uint8_t>(r);
}

// Colour of object `o` at (x, y) inside its box `box`, or false where the object leaves
// the background visible (outside the disc).
bool object_pixel(const ObjectPath &o, const cv::Rect &box, int x, int y, uint8_t *bgr) {
  const int u = x - box.x, v = y - box.y;
  switch (o.shape) {
    case Shape::striped_box:
      if (v >= 50 && v < 70) {
        bgr[0] = bgr[1] = bgr[2] = 240;
        return true;
      }
      break;
    case Shape::disc: {
      const int r = o.width / 2, du = 2 * u + 1 - o.width, dv = 2 * v + 1 - o.height;
      if (du * du + dv * dv > 4 * r * r) return false;
      break;
    }
    case Shape::barred_box:
      if ((u / 12) % 2 == 1) {
        bgr[0] = bgr[1] = bgr[2] = 20;
        return true;
      }
      break;
  }
  bgr[0] = o.b;
  bgr[1] = o.g;
  bgr[2] = o.r;
  return true;
}

// How far inside the object's outline (x, y) lies, in pixels; negative outside.
float inside_depth(const ObjectPath &o, const cv::Rect &box, int x, int y) {
  const float u = x - box.x + 0.5f, v = y - box.y + 0.5f;
  if (o.shape == Shape::disc) {
    const float du = u - o.width / 2.0f, dv = v - o.height / 2.0f;
    return o.width / 2.0f - std::sqrt(du * du + dv * dv);
  }
  return std::min(std::min(u, o.width - u), std::min(v, o.height - v));
}

// Outlines are soft, a few pixels of blend into the background, as a lens shows them:
// a moving outline then leaves a band of new edges, not a hair line.
constexpr float kSoftEdge = 4.0f;

void scene_pixel(const ObjectPath &o, const cv::Rect &box, int x, int y, uint8_t *bgr) {
  const float depth = inside_depth(o, box, x, y);
  if (depth <= 0) return;
  uint8_t c[3];
  if (!object_pixel(o, box, x, y, c)) {
    // Outside the disc proper but inside its box: the blend uses the disc's own colour.
    c[0] = o.b, c[1] = o.g, c[2] = o.r;
  }
  if (depth >= kSoftEdge) {
    std::memcpy(bgr, c, 3);
    return;
  }
  const float a = depth / kSoftEdge;
  for (int i = 0; i < 3; i++) bgr[i] = static_cast<uint8_t>(bgr[i] * (1 - a) + c[i] * a + 0.5f);
}

struct Background {
  cv::Mat bgr;
  std::vector<uint8_t> yuyv;  // rows of kPictureLineBytes
  Background() : bgr(kPictureHeight, kPictureWidth, CV_8UC3), yuyv(kPictureBytes) {
    for (int y = 0; y < kPictureHeight; y++)
      for (int x = 0; x < kPictureWidth; x++) background_pixel(x, y, bgr.ptr<uint8_t>(y, x));
    bgr_to_yuyv(bgr, yuyv.data(), kPictureLineBytes);
  }
};

const Background &background() {
  static const Background b;
  return b;
}

// Draws frame k's objects over `patch`, which shows the picture region `area`.
void draw_objects(long k, const cv::Rect &area, cv::Mat &patch) {
  const auto boxes = synthetic_object_boxes(k);
  for (int i = 0; i < kSyntheticObjectCount; i++) {
    const cv::Rect overlap = boxes[i] & area;
    for (int y = overlap.y; y < overlap.y + overlap.height; y++)
      for (int x = overlap.x; x < overlap.x + overlap.width; x++)
        scene_pixel(kObjects[i], boxes[i], x, y, patch.ptr<uint8_t>(y - area.y, x - area.x));
  }
}

}  // namespace

cv::Rect synthetic_static_region() {
  return cv::Rect(0, kSceneBottom, kPictureWidth, kPictureHeight - kSceneBottom);
}

std::array<cv::Rect, kSyntheticObjectCount> synthetic_object_boxes(long k) {
  std::array<cv::Rect, kSyntheticObjectCount> boxes;
  for (int i = 0; i < kSyntheticObjectCount; i++) boxes[i] = box_of(kObjects[i], k);
  return boxes;
}

void render_synthetic_frame(long k, cv::Mat &bgr) {
  background().bgr.copyTo(bgr);
  draw_objects(k, cv::Rect(0, 0, kPictureWidth, kPictureHeight), bgr);
}

void render_synthetic_yuyv(long k, uint8_t *dst, std::size_t stride) {
  const Background &bg = background();
  for (int y = 0; y < kPictureHeight; y++)
    std::memcpy(dst + y * stride, bg.yuyv.data() + std::size_t{kPictureLineBytes} * y, kPictureLineBytes);
  // Patches start and end on even columns so that no chroma pair is split; each object
  // keeps a buffer wide enough for either parity, so no frame allocates.
  thread_local std::array<cv::Mat, kSyntheticObjectCount> buffers;
  const auto boxes = synthetic_object_boxes(k);
  for (int i = 0; i < kSyntheticObjectCount; i++) {
    const cv::Rect &box = boxes[i];
    const int x0 = box.x & ~1, x1 = (box.x + box.width + 1) & ~1;
    const cv::Rect area(x0, box.y, x1 - x0, box.height);
    if (buffers[i].empty()) buffers[i].create(kObjects[i].height, kObjects[i].width + 2, CV_8UC3);
    cv::Mat patch = buffers[i](cv::Rect(0, 0, area.width, area.height));
    bg.bgr(area).copyTo(patch);
    draw_objects(k, area, patch);
    bgr_to_yuyv(patch, dst + area.y * stride + 2 * area.x, stride);
  }
}

}  // namespace board

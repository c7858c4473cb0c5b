// The built-in camera scene: a textured still background with three objects moving
// across its upper part, no faces. Frame k is the same in every run. Host-only, for the
// board model and for tests that check where a program found motion.
#ifndef SYNTHETIC_SCENE_H
#define SYNTHETIC_SCENE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace board {

constexpr int kSyntheticObjectCount = 3;

// Objects stay inside rows [kSceneTop, kSceneBottom); everything from kSceneBottom down
// is background that never changes.
constexpr int kSceneTop = 32;
constexpr int kSceneBottom = 640;

// The region of the picture that no object ever enters.
cv::Rect synthetic_static_region();

// Bounding box of each object in frame k (k >= 0), in drawing order.
std::array<cv::Rect, kSyntheticObjectCount> synthetic_object_boxes(long k);

// Frame k as a 1280 x 1024 BGR picture; `bgr` is (re)allocated as needed.
void render_synthetic_frame(long k, cv::Mat &bgr);

// Frame k in the frame-store format: 1024 rows of 2560 bytes (YUYV), `stride` bytes
// apart. Equal to the BGR frame passed through bgr_to_yuyv.
void render_synthetic_yuyv(long k, uint8_t *dst, std::size_t stride);

}  // namespace board

#endif

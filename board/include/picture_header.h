// The size a picture file says it holds, read from its header alone: a picture too large
// for the camera is refused before its decoder allocates it.
#ifndef BOARD_INCLUDE_PICTURE_HEADER_H
#define BOARD_INCLUDE_PICTURE_HEADER_H

#include <cstdint>
#include <string>

namespace board {

// The most pixels a camera picture may have (8192 x 8192).
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

struct PictureSize {
  int64_t width = 0, height = 0;
  bool known() const { return width > 0 && height > 0; }
};

// Width and height from the header of a PNG, JPEG, BMP, WebP, TIFF, PNM (PAM and PFM
// too), Sun raster, OpenEXR, Radiance or JPEG 2000 file; unknown (zero) for any other
// file, or a header that is cut short or does not say.
PictureSize picture_header_size(const std::string &path);

// Whether a picture of `size` is known and no larger than the camera takes.
bool fits_the_camera(const PictureSize &size);

// Why a picture whose header gives `size` is not decoded: its size is unknown (no
// decoder is trusted to allocate only what the file holds), or larger than the camera
// takes. Empty when it fits.
std::string picture_refusal(const PictureSize &size);

}  // namespace board

#endif

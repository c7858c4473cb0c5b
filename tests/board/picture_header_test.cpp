// Picture sizes read from headers alone: the size every format the camera reads says,
// and the limit a picture is refused by before its decoder allocates it.
#include "picture_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "program_run.h"
#include "camera_source.h"
#include "settings.h"
#include "temp_dir_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes le32(uint32_t v) { return le16(v) + le16(v >> 16); }
Bytes le24(uint32_t v) { return le16(v) + Bytes{uint8_t(v >> 16)}; }
Bytes first(const Bytes &b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

Bytes png(uint32_t w, uint32_t h) {
  return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'} + be32(w) +
         be32(h) + Bytes{8, 2, 0, 0, 0, 0, 0, 0, 0};
}
// A little-endian TIFF whose one directory gives its width and height as LONGs.
Bytes tiff(uint32_t w, uint32_t h) {
  return text("II") + le16(42) + le32(8) + le16(2) + le16(256) + le16(4) + le32(1) + le32(w) + le16(257) +
         le16(4) + le32(1) + le32(h) + le32(0);
}
Bytes exr(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return le32(20000630) + le32(2) + text("dataWindow") + Bytes{0} + text("box2i") + Bytes{0} + le32(16) +
         le32(uint32_t(x0)) + le32(uint32_t(y0)) + le32(uint32_t(x1)) + le32(uint32_t(y1)) + Bytes{0};
}
Bytes jp2(uint32_t w, uint32_t h) {
  return be32(12) + text("jP  \r\n\x87\n") + be32(20) + text("ftypjp2 ") + be32(0) + text("jp2 ") + be32(30) +
         text("jp2h") + be32(22) + text("ihdr") + be32(h) + be32(w) + Bytes{0, 3, 7, 7, 0, 0};
}
Bytes j2k(uint32_t w, uint32_t h) {
  return Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0} + be32(w) + be32(h) + be32(0) + be32(0) + Bytes(24, 0);
}
Bytes sun_raster(uint32_t w, uint32_t h) {
  return be32(0x59A66A95) + be32(w) + be32(h) + be32(24) + Bytes(16, 0);
}
// A VP8X chunk: its canvas width and height less one, in three bytes each.
Bytes webp_vp8x(uint32_t w, uint32_t h) {
  return text("RIFF") + le32(22) + text("WEBPVP8X") + le32(10) + le32(0) + le24(w - 1) + le24(h - 1);
}

class PictureHeaders : public testsupport::TempDirTest {
 protected:
  std::string write_bytes(const std::string &name, const std::vector<uint8_t> &bytes) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// Pictures of an odd size, written by the vision library in each format it writes here.
TEST_F(PictureHeaders, EveryFormatTheCameraReadsSaysItsSize) {
  const cv::Mat colour(37, 53, CV_8UC3, cv::Scalar(20, 140, 220));
  const cv::Mat grey(37, 53, CV_8UC1, cv::Scalar(90));
  cv::Mat linear;
  colour.convertTo(linear, CV_32FC3, 1.0 / 255);
  struct Row {
    const char *name;
    const cv::Mat &picture;
  };
  const Row rows[] = {{"a.png", colour}, {"a.jpg", colour}, {"a.bmp", colour}, {"a.webp", colour},
                      {"a.tif", colour}, {"a.ppm", colour}, {"a.pgm", grey},   {"a.pam", colour},
                      {"a.pfm", linear}, {"a.ras", colour}, {"a.jp2", colour}, {"a.exr", linear},
                      {"a.hdr", linear}};
  int written = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir_ + "/" + row.name;
    bool wrote = false;
    try {
      wrote = cv::imwrite(path, row.picture);
    } catch (const cv::Exception &) {
    }
    if (!wrote) continue;  // no writer for it in this build of the library
    written++;
    const board::PictureSize size = board::picture_header_size(path);
    EXPECT_EQ(size.width, 53);
    EXPECT_EQ(size.height, 37);
  }
  EXPECT_GE(written, 12);
}

// Headers that claim more pixels than the camera takes, with nothing decodable after
// them: only the header can have named the size. One pixel fewer passes the header
// check and fails where the decoder does.
TEST_F(PictureHeaders, APictureLargerThanTheLimitIsRefusedByItsHeader) {
  const auto jpeg = [](uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 17, 8};
    for (const uint16_t v : {h, w})
      b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    b.insert(b.end(), 12, 0);
    return b;
  };
  struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const Row rows[] = {
      {"huge.png", png(32000, 32000), "a picture of 32000x32000 pixels is larger than the camera takes"},
      {"wide.png", png(1 << 20, 65), "a picture of 1048576x65 pixels is larger"},
      {"limit.png", png(8192, 8192), "cannot decode the image"},
      {"over.jpg", jpeg(8192, 8193), "a picture of 8192x8193 pixels is larger"},
      {"huge.ppm", text("P6\n# made by hand\n40000 40000\n255\n"),
       "a picture of 40000x40000 pixels is larger"},
      // Sizes whose product leaves 64 bits, or numbers that leave them alone.
      {"max.png", png(0xFFFFFFFF, 0xFFFFFFFF), "a picture of 4294967295x4294967295 pixels is larger"},
      {"max.tif", tiff(0xFFFFFFFF, 0xFFFFFFFF), "a picture of 4294967295x4294967295 pixels is larger"},
      {"max.exr", exr(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
       "a picture of 4294967296x4294967296 pixels is larger"},
      {"max.jp2", jp2(0xFFFFFFFF, 0xFFFFFFFF), "a picture of 4294967295x4294967295 pixels is larger"},
      {"max.j2k", j2k(0xFFFFFFFF, 0xFFFFFFFF), "a picture of 4294967295x4294967295 pixels is larger"},
      {"long.pgm", text("P2\n60 99999999999999999999\n255\n"), "a picture of 60x2147483648 pixels is larger"},
      {"max.pam", text("P7\nWIDTH 4294967296\nHEIGHT 4294967296\nDEPTH 3\nMAXVAL 255\nENDHDR\n"),
       "a picture of 2147483648x2147483648 pixels is larger"},
      {"max.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999999999 +X 99999999999\n"),
       "a picture of 2147483648x2147483648 pixels is larger"},
      // Formats whose decoders allocate the whole picture before they find no data.
      {"big.ras", sun_raster(9000, 9000), "a picture of 9000x9000 pixels is larger"},
      {"big.pfm", text("PF\n9000 9000\n-1.0\n"), "a picture of 9000x9000 pixels is larger"},
      // Headers that give no size the camera can trust are refused before any decoder.
      {"cut.webp", first(webp_vp8x(100, 50), 29), "cannot decode the image: no header"},
      {"offset.j2k", first(j2k(10, 10), 16) + be32(20) + be32(20) + Bytes(24, 0),
       "cannot decode the image: no header"},
      {"scan.dcm", Bytes(128, 0) + text("DICM") + Bytes(64, 0), "cannot decode the image: no header"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = write_bytes(r.name, r.bytes);
    std::string why;
    try {
      board::open_camera_source(path);
    } catch (const board::ConfigError &e) {
      why = e.what();
    }
    EXPECT_EQ(why.rfind("BOARD_CAMERA=" + path + ": " + r.reason, 0), 0u) << why;
  }
  EXPECT_EQ(board::kMaxPicturePixels, 8192 * 8192);
}

// Headers cut short anywhere say no size: every byte a reader takes is one the file
// has. The last row is the shortest VP8X header that holds both sizes.
TEST_F(PictureHeaders, AHeaderCutShortSaysNoSize) {
  struct Row {
    std::string name;
    Bytes bytes;
  };
  const Row rows[] = {
      {"a.png", png(53, 37)},
      {"a.tif", tiff(53, 37)},
      {"a.exr", exr(0, 0, 52, 36)},
      {"a.jp2", jp2(53, 37)},
      {"a.j2k", j2k(53, 37)},
      {"a.ras", sun_raster(53, 37)},
      {"a.webp", webp_vp8x(53, 37)},
      {"a.pgm", text("P5 53 37 ")},
      {"a.hdr", text("#?RGBE\n\n-Y 37 +X 53\n")},
      {"a.pam", text("P7\nWIDTH 53\nHEIGHT 37\n")},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string whole = write_bytes(r.name, r.bytes);
    const board::PictureSize size = board::picture_header_size(whole);
    EXPECT_EQ(size.width, 53);
    EXPECT_EQ(size.height, 37);
    // Every shorter file: no size, or no more than the whole gives (a number written
    // as text may be cut after one of its digits).
    for (std::size_t n = 0; n < r.bytes.size(); n++) {
      const board::PictureSize cut =
          board::picture_header_size(write_bytes("cut-" + r.name, first(r.bytes, n)));
      if (cut.known()) {
        EXPECT_LE(cut.width, 53) << n << " bytes";
        EXPECT_LE(cut.height, 37) << n << " bytes";
      }
    }
  }
  const Bytes vp8x = webp_vp8x(100, 50);
  ASSERT_EQ(vp8x.size(), 30u);
  const board::PictureSize size = board::picture_header_size(write_bytes("thirty.webp", vp8x));
  EXPECT_EQ(size.width, 100);
  EXPECT_EQ(size.height, 50);
}

}  // namespace

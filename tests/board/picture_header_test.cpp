// Picture sizes read from headers alone: the size every format the camera reads says,
// and the limit a picture is refused by before its decoder allocates it.
#include "picture_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "../support/program_run.h"
#include "camera_source.h"
#include "settings.h"
#include "temp_dir_test.h"

namespace {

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
                      {"a.tif", colour}, {"a.ppm", colour}, {"a.pgm", grey},   {"a.jp2", colour},
                      {"a.exr", linear}, {"a.hdr", linear}};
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
  EXPECT_GE(written, 9);
}

// Headers that claim more pixels than the camera takes, with nothing decodable after
// them: only the header can have named the size. One pixel fewer passes the header
// check and fails where the decoder does.
TEST_F(PictureHeaders, APictureLargerThanTheLimitIsRefusedByItsHeader) {
  const auto png = [](uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const uint32_t v : {w, h})
      for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
    b.insert(b.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
    return b;
  };
  const auto jpeg = [](uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 17, 8};
    for (const uint16_t v : {h, w})
      b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    b.insert(b.end(), 12, 0);
    return b;
  };
  const auto text = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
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

}  // namespace

// Makes the picture-header fuzz target's seed corpus: a small picture in every format
// the vision library writes here, and the headers of the formats it does not write.
//
//   picture_header_seeds OUTDIR
#include <stdio.h>

#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: picture_header_seeds OUTDIR\n", stderr);
    return 2;
  }
  const std::string out = argv[1];
  const cv::Mat colour(12, 17, CV_8UC3, cv::Scalar(20, 140, 220));
  cv::Mat linear;
  colour.convertTo(linear, CV_32FC3, 1.0 / 255);
  int written = 0;
  for (const char *ext : {".png", ".jpg", ".bmp", ".webp", ".tif", ".pbm", ".pgm", ".ppm", ".pam", ".pfm",
                          ".ras", ".jp2", ".exr", ".hdr"}) {
    const bool floating =
        std::string(ext) == ".pfm" || std::string(ext) == ".exr" || std::string(ext) == ".hdr";
    try {
      written += cv::imwrite(out + "/seed" + ext, floating ? linear : colour);
    } catch (const cv::Exception &) {
    }
  }
  // A JPEG 2000 codestream's SIZ segment; a VP8X WebP header.
  const unsigned char j2k[] = {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0,  0, 0, 0, 17, 0, 0, 0, 12, 0, 0, 0, 0,
                               0,    0,    0,    0,    0, 0,  0, 17, 0, 0, 0, 12, 0, 0, 0, 0,  0, 0, 0, 0};
  const unsigned char vp8x[] = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8',
                                'X', 10,  0,   0,   0,  0, 0, 0, 0,   16,  0,   0,   11,  0,   0};
  std::ofstream(out + "/seed.j2k", std::ios::binary).write(reinterpret_cast<const char *>(j2k), sizeof j2k);
  std::ofstream(out + "/seed_vp8x.webp", std::ios::binary)
      .write(reinterpret_cast<const char *>(vp8x), sizeof vp8x);
  if (written == 0) {
    fputs("picture_header_seeds: the vision library wrote no picture\n", stderr);
    return 1;
  }
  return 0;
}

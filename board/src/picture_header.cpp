#include "picture_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace board {
namespace {

// The headers read here lie in a file's first bytes, a TIFF directory and JPEG segments
// aside.
constexpr std::size_t kHeadBytes = 1 << 16;
// JPEG segments walked before the frame header; each is at most 64 KiB.
constexpr int kMaxJpegSegments = 256;
// Numbers written as text stop growing here: far past any size the camera takes, and
// products of two stay within 64 bits.
constexpr int64_t kTextNumberCap = int64_t{1} << 31;

// A read past the bytes a header has: it is cut short, and says no size.
struct CutShort {};

// Bytes of a file, every read of them checked.
class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}
  std::size_t size() const { return b_.size(); }
  uint8_t operator[](std::size_t i) const {
    if (i >= b_.size()) throw CutShort();
    return b_[i];
  }
  uint32_t be16(std::size_t at) const { return uint32_t{(*this)[at]} << 8 | (*this)[at + 1]; }
  uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
  uint32_t le16(std::size_t at) const { return uint32_t{(*this)[at + 1]} << 8 | (*this)[at]; }
  uint32_t le24(std::size_t at) const { return uint32_t{(*this)[at + 2]} << 16 | le16(at); }
  uint32_t le32(std::size_t at) const { return le16(at + 2) << 16 | le16(at); }
  bool starts(const char *magic, std::size_t at = 0) const {
    const std::size_t n = strlen(magic);
    return at <= b_.size() && n <= b_.size() - at && memcmp(b_.data() + at, magic, n) == 0;
  }
  // Where `needle` first occurs from `from`; size() when it does not.
  std::size_t find(const std::string &needle, std::size_t from = 0) const {
    if (from >= b_.size()) return b_.size();
    const auto at = std::search(b_.begin() + static_cast<long>(from), b_.end(), needle.begin(), needle.end());
    return static_cast<std::size_t>(at - b_.begin());
  }

 private:
  std::vector<uint8_t> b_;
};

class File {
 public:
  explicit File(const std::string &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // Up to `n` bytes from `offset`.
  Bytes read(uint64_t offset, std::size_t n) const {
    std::vector<uint8_t> bytes(n);
    std::size_t got = 0;
    while (fd_ >= 0 && got < n) {
      const ssize_t r = pread(fd_, bytes.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    // Exactly as many as were read, so that a sanitizer sees any byte read past them.
    bytes.shrink_to_fit();
    return Bytes(std::move(bytes));
  }

 private:
  int fd_;
};

PictureSize png(const Bytes &b) {
  if (!b.starts("IHDR", 12)) return {};
  return {b.be32(16), b.be32(20)};
}

// The first frame header (SOFn) among the segments before the scan, read segment by
// segment: metadata before it may run past the file's first bytes.
PictureSize jpeg(const File &file) {
  uint64_t at = 2;
  for (int segment = 0; segment < kMaxJpegSegments; segment++) {
    const Bytes b = file.read(at, 9);
    if (b[0] != 0xFF) return {};
    const uint8_t marker = b[1];
    if (marker == 0xFF) {  // fill byte
      at++;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const uint32_t length = b.be16(2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return {b.be16(7), b.be16(5)};
    if (marker == 0xDA || length < 2) return {};
    at += 2 + length;
  }
  return {};
}

PictureSize bmp(const Bytes &b) {
  if (b.le32(14) == 12) return {b.le16(18), b.le16(20)};
  const int32_t height = static_cast<int32_t>(b.le32(22));
  return {static_cast<int32_t>(b.le32(18)), height < 0 ? -int64_t{height} : height};
}

PictureSize webp(const Bytes &b) {
  if (b.starts("VP8X", 12)) return {int64_t{b.le24(24)} + 1, int64_t{b.le24(27)} + 1};
  if (b.starts("VP8L", 12)) {
    const uint32_t bits = b.le32(21);
    return {int64_t{bits & 0x3FFF} + 1, int64_t{(bits >> 14) & 0x3FFF} + 1};
  }
  if (b.starts("VP8 ", 12)) return {b.le16(26) & 0x3FFF, b.le16(28) & 0x3FFF};
  return {};
}

// The first directory's ImageWidth and ImageLength.
PictureSize tiff(const File &file, const Bytes &b) {
  const bool little = b[0] == 'I';
  const auto u16 = [&](const Bytes &in, std::size_t at) { return little ? in.le16(at) : in.be16(at); };
  const auto u32 = [&](const Bytes &in, std::size_t at) { return little ? in.le32(at) : in.be32(at); };
  const uint32_t directory = u32(b, 4);
  const std::size_t entries = u16(file.read(directory, 2), 0);
  const Bytes dir = file.read(uint64_t{directory} + 2, entries * 12);
  PictureSize size;
  for (std::size_t e = 0; e + 12 <= dir.size(); e += 12) {
    const uint32_t tag = u16(dir, e), type = u16(dir, e + 2);
    const int64_t value = type == 3 ? u16(dir, e + 8) : type == 4 ? u32(dir, e + 8) : 0;
    if (tag == 256) size.width = value;
    if (tag == 257) size.height = value;
  }
  return size;
}

// The decimal number at `at`, which is left after it; -1 when none begins there. Past
// kTextNumberCap it reads as the cap.
int64_t decimal(const Bytes &b, std::size_t &at) {
  if (at >= b.size() || !isdigit(b[at])) return -1;
  int64_t n = 0;
  for (; at < b.size() && isdigit(b[at]); at++) n = std::min(kTextNumberCap, n * 10 + (b[at] - '0'));
  return n;
}

void skip_blanks(const Bytes &b, std::size_t &at) {
  while (at < b.size() && (b[at] == ' ' || b[at] == '\t')) at++;
}

// P1 to P6 and PF/Pf (floating point): magic, then width and height as text, comments
// between; P7: WIDTH and HEIGHT lines.
PictureSize pnm(const Bytes &b) {
  if (b[1] == '7') {
    const auto field = [&](const char *name) -> int64_t {
      std::size_t at = b.find(name);
      if (at == b.size()) return -1;
      at += strlen(name);
      skip_blanks(b, at);
      return decimal(b, at);
    };
    return {field("\nWIDTH "), field("\nHEIGHT ")};
  }
  int64_t numbers[2] = {0, 0};
  std::size_t at = 2;
  for (int64_t &n : numbers) {
    for (;;) {
      while (at < b.size() && isspace(b[at])) at++;
      if (at < b.size() && b[at] == '#') {
        at = b.find("\n", at);
        if (at == b.size()) return {};
        continue;
      }
      break;
    }
    n = decimal(b, at);
  }
  return {numbers[0], numbers[1]};
}

// Magic, width and height, all big-endian words.
PictureSize sun_raster(const Bytes &b) { return {b.be32(4), b.be32(8)}; }

// Attributes after the version word: name, type, size, value; the data window is a box
// of four integers, its corners inclusive.
PictureSize exr(const Bytes &b) {
  std::size_t at = 8;
  while (b[at] != 0) {
    const std::size_t name_end = b.find(std::string(1, '\0'), at);
    const std::size_t type_end = b.find(std::string(1, '\0'), name_end + 1);
    const std::size_t value = type_end + 5;
    const uint32_t size = b.le32(value - 4);
    if (b.starts("dataWindow", at) && name_end == at + 10 && size == 16) {
      const auto corner = [&](int i) { return int64_t{static_cast<int32_t>(b.le32(value + 4 * i))}; };
      return {corner(2) - corner(0) + 1, corner(3) - corner(1) + 1};
    }
    at = value + size;
  }
  return {};
}

// Header lines, an empty line, then the resolution: "-Y 480 +X 640" or its turned forms.
PictureSize radiance(const Bytes &b) {
  std::size_t at = b.find("\n\n");
  if (at == b.size()) return {};
  at += 2;
  char axes[2];
  int64_t lengths[2];
  for (int i = 0; i < 2; i++) {
    skip_blanks(b, at);
    if (b[at] != '-' && b[at] != '+') return {};
    axes[i] = static_cast<char>(b[at + 1]);
    at += 2;
    skip_blanks(b, at);
    lengths[i] = decimal(b, at);
  }
  if (axes[0] == axes[1] || (axes[0] != 'X' && axes[0] != 'Y') || (axes[1] != 'X' && axes[1] != 'Y'))
    return {};
  return axes[0] == 'Y' ? PictureSize{lengths[1], lengths[0]} : PictureSize{lengths[0], lengths[1]};
}

// A codestream's SIZ segment: the reference grid less the image offset.
PictureSize j2k_codestream(const Bytes &b) {
  if (b.be16(0) != 0xFF4F || b.be16(2) != 0xFF51) return {};
  return {int64_t{b.be32(8)} - b.be32(16), int64_t{b.be32(12)} - b.be32(20)};
}

// The boxes of a JP2 file down to the header box's image header.
PictureSize jp2(const Bytes &b) {
  const std::size_t at = b.find("ihdr");
  if (at == b.size()) return {};
  return {b.be32(at + 8), b.be32(at + 4)};
}

PictureSize header_size(const File &file, const Bytes &b) {
  if (b.starts("\x89PNG\r\n\x1a\n")) return png(b);
  if (b[0] == 0xFF && b[1] == 0xD8) return jpeg(file);
  if (b.starts("BM")) return bmp(b);
  if (b.starts("RIFF") && b.starts("WEBP", 8)) return webp(b);
  if (b.starts("II\x2a") && b[3] == 0) return tiff(file, b);
  if (b.starts("MM") && b[2] == 0 && b[3] == 42) return tiff(file, b);
  if (b[0] == 'P' && ((b[1] >= '1' && b[1] <= '7') || b[1] == 'F' || b[1] == 'f')) return pnm(b);
  if (b.be32(0) == 0x59A66A95) return sun_raster(b);
  if (b.le32(0) == 20000630) return exr(b);
  if (b.starts("#?")) return radiance(b);
  if (b.be32(0) == 12 && b.starts("jP  \r\n\x87\n", 4)) return jp2(b);
  return j2k_codestream(b);
}

}  // namespace

PictureSize picture_header_size(const std::string &path) {
  const File file(path);
  try {
    return header_size(file, file.read(0, kHeadBytes));
  } catch (const CutShort &) {
    return {};
  }
}

bool fits_the_camera(const PictureSize &size) {
  return size.known() && size.width <= kMaxPicturePixels && size.height <= kMaxPicturePixels &&
         size.width * size.height <= kMaxPicturePixels;
}

std::string picture_refusal(const PictureSize &size) {
  if (fits_the_camera(size)) return "";
  if (!size.known())
    return "cannot decode the image: no header the camera reads gives its size (it takes PNG, JPEG, BMP, "
           "WebP, TIFF, PNM, PAM, PFM, Sun raster, OpenEXR, Radiance and JPEG 2000 pictures)";
  return "a picture of " + std::to_string(size.width) + "x" + std::to_string(size.height) +
         " pixels is larger than the camera takes (" + std::to_string(kMaxPicturePixels) + " pixels at most)";
}

}  // namespace board

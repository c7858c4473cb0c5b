#include "picture_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace board {
namespace {

// The headers read here lie in a file's first bytes, a TIFF directory aside.
constexpr std::size_t kHeadBytes = 1 << 16;

class File {
 public:
  explicit File(const std::string &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // Up to `n` bytes from `offset`.
  std::vector<uint8_t> read(uint64_t offset, std::size_t n) const {
    std::vector<uint8_t> bytes(n);
    std::size_t got = 0;
    while (fd_ >= 0 && got < n) {
      const ssize_t r = pread(fd_, bytes.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int fd_;
};

uint32_t be16(const uint8_t *p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t *p) { return uint32_t{p[1]} << 8 | p[0]; }
uint32_t le32(const uint8_t *p) { return le16(p + 2) << 16 | le16(p); }

bool starts(const std::vector<uint8_t> &b, const char *magic, std::size_t at = 0) {
  const std::size_t n = strlen(magic);
  return b.size() >= at + n && memcmp(b.data() + at, magic, n) == 0;
}

PictureSize png(const std::vector<uint8_t> &b) {
  if (b.size() < 24 || !starts(b, "IHDR", 12)) return {};
  return {be32(&b[16]), be32(&b[20])};
}

// The first frame header (SOFn) among the segments before the scan.
PictureSize jpeg(const std::vector<uint8_t> &b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return {};
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      at++;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const uint32_t length = be16(&b[at + 2]);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return {};
      return {be16(&b[at + 7]), be16(&b[at + 5])};
    }
    if (marker == 0xDA || length < 2) return {};
    at += 2 + length;
  }
  return {};
}

PictureSize bmp(const std::vector<uint8_t> &b) {
  if (b.size() < 26) return {};
  if (le32(&b[14]) == 12) return {le16(&b[18]), le16(&b[20])};
  const int32_t height = static_cast<int32_t>(le32(&b[22]));
  return {static_cast<int32_t>(le32(&b[18])), height < 0 ? -int64_t{height} : height};
}

PictureSize webp(const std::vector<uint8_t> &b) {
  if (starts(b, "VP8X", 12) && b.size() >= 30)
    return {int64_t{le32(&b[24]) & 0xFFFFFF} + 1, int64_t{le32(&b[27]) & 0xFFFFFF} + 1};
  if (starts(b, "VP8L", 12) && b.size() >= 25) {
    const uint32_t bits = le32(&b[21]);
    return {int64_t{bits & 0x3FFF} + 1, int64_t{(bits >> 14) & 0x3FFF} + 1};
  }
  if (starts(b, "VP8 ", 12) && b.size() >= 30) return {le16(&b[26]) & 0x3FFF, le16(&b[28]) & 0x3FFF};
  return {};
}

// The first directory's ImageWidth and ImageLength.
PictureSize tiff(const File &file, const std::vector<uint8_t> &b) {
  const bool little = b[0] == 'I';
  const auto u16 = [&](const uint8_t *p) { return little ? le16(p) : be16(p); };
  const auto u32 = [&](const uint8_t *p) { return little ? le32(p) : be32(p); };
  const std::vector<uint8_t> count = file.read(u32(&b[4]), 2);
  if (count.size() < 2) return {};
  const std::size_t entries = u16(count.data());
  const std::vector<uint8_t> dir = file.read(u32(&b[4]) + 2, entries * 12);
  PictureSize size;
  for (std::size_t e = 0; e + 12 <= dir.size(); e += 12) {
    const uint8_t *entry = &dir[e];
    const uint32_t tag = u16(entry), type = u16(entry + 2);
    const int64_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
    if (tag == 256) size.width = value;
    if (tag == 257) size.height = value;
  }
  return size;
}

// P1 to P6: magic, then width and height as text, comments between; P7: WIDTH and HEIGHT
// lines.
PictureSize pnm(const std::vector<uint8_t> &b) {
  const std::string text(b.begin(), b.end());
  if (text[1] == '7') {
    const std::size_t w = text.find("\nWIDTH "), h = text.find("\nHEIGHT ");
    if (w == std::string::npos || h == std::string::npos) return {};
    return {atoll(text.c_str() + w + 7), atoll(text.c_str() + h + 8)};
  }
  int64_t numbers[2] = {0, 0};
  std::size_t at = 2;
  for (int64_t &n : numbers) {
    for (;;) {
      while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) at++;
      if (at < text.size() && text[at] == '#') {
        at = text.find('\n', at);
        if (at == std::string::npos) return {};
        continue;
      }
      break;
    }
    if (at >= text.size() || !isdigit(static_cast<unsigned char>(text[at]))) return {};
    n = atoll(text.c_str() + at);
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) at++;
  }
  return {numbers[0], numbers[1]};
}

// Attributes after the version word: name, type, size, value; the data window is a box
// of four integers, its corners inclusive.
PictureSize exr(const std::vector<uint8_t> &b) {
  std::size_t at = 8;
  while (at < b.size() && b[at] != 0) {
    const auto name_end = std::find(b.begin() + static_cast<long>(at), b.end(), 0);
    const auto type_end = name_end == b.end() ? b.end() : std::find(name_end + 1, b.end(), 0);
    if (type_end == b.end() || type_end + 5 > b.end()) return {};
    const std::string name(b.begin() + static_cast<long>(at), name_end);
    const std::size_t value = static_cast<std::size_t>(type_end - b.begin()) + 5;
    const uint32_t size = le32(&b[value - 4]);
    if (name == "dataWindow" && size == 16 && value + 16 <= b.size()) {
      const auto corner = [&](int i) { return int64_t{static_cast<int32_t>(le32(&b[value + 4 * i]))}; };
      return {corner(2) - corner(0) + 1, corner(3) - corner(1) + 1};
    }
    at = value + size;
  }
  return {};
}

// Header lines, an empty line, then the resolution: "-Y 480 +X 640" or its turned forms.
PictureSize radiance(const std::vector<uint8_t> &b) {
  const std::string text(b.begin(), b.end());
  const std::size_t blank = text.find("\n\n");
  if (blank == std::string::npos) return {};
  const std::size_t line = blank + 2;
  char first[3] = {}, second[3] = {};
  long long a = 0, c = 0;
  if (sscanf(text.c_str() + line, "%2s %lld %2s %lld", first, &a, second, &c) != 4) return {};
  return first[1] == 'Y' ? PictureSize{c, a} : PictureSize{a, c};
}

// A codestream's SIZ segment: the reference grid less the image offset.
PictureSize j2k_codestream(const std::vector<uint8_t> &b, std::size_t at) {
  if (at + 24 > b.size() || be16(&b[at]) != 0xFF4F || be16(&b[at + 2]) != 0xFF51) return {};
  return {int64_t{be32(&b[at + 8])} - be32(&b[at + 16]), int64_t{be32(&b[at + 12])} - be32(&b[at + 20])};
}

// The boxes of a JP2 file down to the header box's image header.
PictureSize jp2(const std::vector<uint8_t> &b) {
  const auto ihdr = std::search(b.begin(), b.end(), "ihdr", "ihdr" + 4);
  if (ihdr == b.end() || ihdr + 12 > b.end()) return {};
  const std::size_t at = static_cast<std::size_t>(ihdr - b.begin()) + 4;
  return {be32(&b[at + 4]), be32(&b[at])};
}

}  // namespace

PictureSize picture_header_size(const std::string &path) {
  const File file(path);
  const std::vector<uint8_t> b = file.read(0, kHeadBytes);
  if (b.size() < 12) return {};
  if (starts(b, "\x89PNG\r\n\x1a\n")) return png(b);
  if (b[0] == 0xFF && b[1] == 0xD8) return jpeg(b);
  if (starts(b, "BM")) return bmp(b);
  if (starts(b, "RIFF") && starts(b, "WEBP", 8)) return webp(b);
  if ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42))
    return tiff(file, b);
  if (b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return pnm(b);
  if (le32(&b[0]) == 20000630) return exr(b);
  if (starts(b, "#?")) return radiance(b);
  static const uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
  if (memcmp(b.data(), kJp2Signature, sizeof kJp2Signature) == 0) return jp2(b);
  return j2k_codestream(b, 0);
}

}  // namespace board

#include "clip_scaler.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "vector_clones.h"
#include "vector_units.h"

namespace board {
namespace {

constexpr int kPhases = 64;  // per source sample, each way
constexpr int kBlock = 8;    // outputs of one vector step across

// Where output sample `x` of `dst` lies over `src` samples, centres aligned: the source
// sample at or before it and the far sample's weight. Outside the first and last
// centres the edge sample is repeated.
void tap(int x, int src, int dst, int32_t &near, int32_t &far, uint8_t &weight) {
  const int64_t at = (int64_t{2 * x + 1} * src * kPhases) / (int64_t{2} * dst) - kPhases / 2;
  near = at <= 0 ? 0 : static_cast<int32_t>(at / kPhases);
  weight = at <= 0 ? 0 : static_cast<uint8_t>(at % kPhases);
  if (near >= src - 1) {
    near = src - 1;
    weight = 0;
  }
  far = std::min(near + 1, src - 1);
}

// Across: each output the two source samples' weighted sum, 0..255 * 64.
void across_plain(const uint8_t *src, const int32_t *left, const int32_t *right, const uint8_t *weight,
                  uint16_t *out, int from, int to) {
  for (int x = from; x < to; x++)
    out[x] = static_cast<uint16_t>(src[left[x]] * (kPhases - weight[x]) + src[right[x]] * weight[x]);
}

#if defined(__x86_64__)
// Eight outputs a step: their sixteen source bytes are within 16 of the block's first
// (the picture is made no smaller), so one shuffle pairs them and one multiply-add weighs
// them, with the same sums as the plain loop.
__attribute__((target("ssse3"))) void across_ssse3(const uint8_t *src, const int32_t *base,
                                                   const uint8_t *pairs, const uint8_t *weights,
                                                   uint16_t *out, int blocks) {
  for (int b = 0; b < blocks; b++) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + base[b]));
    const __m128i p = _mm_shuffle_epi8(s, _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairs + 16 * b)));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 16 * b));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kBlock * b), _mm_maddubs_epi16(p, w));
  }
}
#endif

// Down: two rows scaled across, weighed, rounded to 0..255.
VECTOR_CLONES void down_plain(const uint16_t *__restrict top, const uint16_t *__restrict bottom, int weight,
                              uint8_t *__restrict out, int from, int to) {
  const int32_t near = kPhases - weight;
  for (int x = from; x < to; x++)
    out[x] = static_cast<uint8_t>((top[x] * near + bottom[x] * weight + kPhases * kPhases / 2) >> 12);
}

#if defined(__x86_64__)
// Sixteen outputs of two rows: each pair of samples side by side, weighed by one
// multiply-add into exact 32-bit sums (both fit 16 bits), as the plain loop's; in order
// within each half of the result.
__attribute__((target("avx2"))) inline __m256i down_sixteen(const uint16_t *top, const uint16_t *bottom,
                                                            __m256i weights) {
  const __m256i half = _mm256_set1_epi32(kPhases * kPhases / 2);
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(top));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bottom));
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights);
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), 12),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, half), 12));
}

// Thirty-two outputs a step; returns how many it made.
__attribute__((target("avx2"))) int down_avx2(const uint16_t *top, const uint16_t *bottom, int weight,
                                              uint8_t *out, int n) {
  const __m256i weights = _mm256_set1_epi32(weight << 16 | (kPhases - weight));
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m256i bytes = _mm256_packus_epi16(down_sixteen(top + x, bottom + x, weights),
                                              down_sixteen(top + x + 16, bottom + x + 16, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_permute4x64_epi64(bytes, 0xD8));
  }
  return x;
}
#endif

}  // namespace

bool ClipScaler::takes(cv::Size source, cv::Size content) {
  return source.width > 0 && source.height > 0 && content.width >= source.width &&
         content.height >= source.height && content.width % 2 == 0;
}

ClipScaler::ClipScaler(cv::Size source, cv::Size content, bool full_range) : full_range_(full_range) {
#if defined(__x86_64__)
  vectors_ = accel::may_use(accel::vector_unit::ssse3);
  avx2_ = accel::may_use(accel::vector_unit::avx2);
#else
  vectors_ = false;
#endif
  const int chroma_width = (source.width + 1) / 2, chroma_height = (source.height + 1) / 2;
  lay_out(planes_[0], source.width, source.height, content.width, content.height, vectors_);
  for (int c = 1; c < 3; c++)
    lay_out(planes_[c], chroma_width, chroma_height, content.width / 2, content.height, vectors_);
  for (int i = 0; i < 256; i++) {
    narrow_luma_[i] = static_cast<uint8_t>(std::lround(16 + i * 219.0 / 255.0));
    narrow_chroma_[i] = static_cast<uint8_t>(std::lround(128 + (i - 128) * 224.0 / 255.0));
  }
}

void ClipScaler::lay_out(Plane &p, int src_width, int src_height, int width, int height, bool vectors) {
  p.width = width;
  p.height = height;
  p.left.resize(width);
  p.right.resize(width);
  p.across.resize(width);
  for (int x = 0; x < width; x++) tap(x, src_width, width, p.left[x], p.right[x], p.across[x]);
  p.top.resize(height);
  p.bottom.resize(height);
  p.down.resize(height);
  for (int y = 0; y < height; y++) tap(y, src_height, height, p.top[y], p.bottom[y], p.down[y]);
  for (auto &r : p.rows) r.assign(static_cast<std::size_t>(width) + kBlock, 0);
  p.vector_blocks = 0;
  if (!vectors) return;
  // Blocks go while their sixteen bytes lie inside the source row; the rest are plain.
  const int blocks = width / kBlock;
  p.base.resize(blocks);
  p.pairs.resize(16 * static_cast<std::size_t>(blocks));
  p.weights.resize(16 * static_cast<std::size_t>(blocks));
  for (int b = 0; b < blocks; b++) {
    const int base = p.left[kBlock * b];
    if (base + 16 > src_width) break;
    p.base[b] = base;
    for (int k = 0; k < kBlock; k++) {
      const int x = kBlock * b + k;
      p.pairs[16 * b + 2 * k] = static_cast<uint8_t>(p.left[x] - base);
      p.pairs[16 * b + 2 * k + 1] = static_cast<uint8_t>(p.right[x] - base);
      p.weights[16 * b + 2 * k] = static_cast<uint8_t>(kPhases - p.across[x]);
      p.weights[16 * b + 2 * k + 1] = p.across[x];
    }
    p.vector_blocks = b + 1;
  }
}

// Source row `r` scaled across, from the two kept; the one that is not `keep` makes room.
const uint16_t *ClipScaler::row(Plane &p, const uint8_t *src, int stride, int r, int keep) {
  for (int k = 0; k < 2; k++)
    if (p.row_of[k] == r) return p.rows[k].data();
  const int k = p.row_of[0] == keep ? 1 : 0;
  const uint8_t *line = src + static_cast<std::ptrdiff_t>(stride) * r;
  uint16_t *out = p.rows[k].data();
  int done = 0;
#if defined(__x86_64__)
  if (p.vector_blocks > 0) {
    across_ssse3(line, p.base.data(), p.pairs.data(), p.weights.data(), out, p.vector_blocks);
    done = kBlock * p.vector_blocks;
  }
#endif
  across_plain(line, p.left.data(), p.right.data(), p.across.data(), out, done, p.width);
  p.row_of[k] = r;
  return out;
}

void ClipScaler::scale_plane(Plane &p, const uint8_t *src, int stride, uint8_t *dst, std::size_t dst_stride,
                             const uint8_t *narrow) {
  p.row_of[0] = p.row_of[1] = -1;
  for (int y = 0; y < p.height; y++) {
    const uint16_t *top = row(p, src, stride, p.top[y], -1);
    const uint16_t *bottom = row(p, src, stride, p.bottom[y], p.top[y]);
    uint8_t *out = dst + dst_stride * y;
    int done = 0;
#if defined(__x86_64__)
    if (avx2_) done = down_avx2(top, bottom, p.down[y], out, p.width);
#endif
    down_plain(top, bottom, p.down[y], out, done, p.width);
    if (narrow)
      for (int x = 0; x < p.width; x++) out[x] = narrow[out[x]];
  }
}

void ClipScaler::scale(const uint8_t *const src[3], const int stride[3], uint8_t *y, std::size_t y_stride,
                       uint8_t *cb, uint8_t *cr, std::size_t c_stride) {
  scale_plane(planes_[0], src[0], stride[0], y, y_stride, full_range_ ? narrow_luma_ : nullptr);
  scale_plane(planes_[1], src[1], stride[1], cb, c_stride, full_range_ ? narrow_chroma_ : nullptr);
  scale_plane(planes_[2], src[2], stride[2], cr, c_stride, full_range_ ? narrow_chroma_ : nullptr);
}

}  // namespace board

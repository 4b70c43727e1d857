#include "projection/sampling/texture_samples_simd.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "projection/sampling/byte_filters.h"
#include "projection/sampling/channel_count.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vorrelind {

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

#define VORRELIND_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw")))
// The loops' helpers, always inlined: as the file grew, the compiler began to call some of them,
// which cost the bicubic loop a tenth of its time.
#define VORRELIND_LANES VORRELIND_AVX512 inline __attribute__((always_inline))

static_assert(sizeof(Footprint) == 40 && offsetof(Footprint, row) == 8 &&
              offsetof(Footprint, coverage) == 32);

// The 4 bytes from each offset, the texel's first byte lowest. An offset whose 4 bytes would
// pass the readable end is read from 4 bytes before the end and shifted down instead.
VORRELIND_LANES __m256i gatherWords(const ByteTexels& t, __mmask8 lanes, __m256i offsets) noexcept {
  const __m256i lastWord = _mm256_set1_epi32(static_cast<int>(t.readable - 4));
  const __mmask8 past = _mm256_mask_cmpgt_epu32_mask(lanes, offsets, lastWord);
  if (past == 0)  // all but the texture's last texels
    return _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), lanes, offsets, t.base, 1);
  const __m256i shift = _mm256_maskz_slli_epi32(past, _mm256_sub_epi32(offsets, lastWord), 3);
  const __m256i at = _mm256_min_epu32(offsets, lastWord);
  const __m256i words = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), lanes, at, t.base, 1);
  return _mm256_srlv_epi32(words, shift);
}

// The 8 bytes from each offset, as gatherWords takes 4: two texels side by side in one read.
// REQUIRES: 8 <= t.readable.
VORRELIND_LANES __m512i gatherPairs(const ByteTexels& t, __mmask8 lanes, __m256i offsets) noexcept {
  const __m256i lastPair = _mm256_set1_epi32(static_cast<int>(t.readable - 8));
  const __mmask8 past = _mm256_mask_cmpgt_epu32_mask(lanes, offsets, lastPair);
  if (past == 0)
    return _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), lanes, offsets, t.base, 1);
  const __m512i shift =
      _mm512_cvtepu32_epi64(_mm256_maskz_slli_epi32(past, _mm256_sub_epi32(offsets, lastPair), 3));
  const __m256i at = _mm256_min_epu32(offsets, lastPair);
  return _mm512_srlv_epi64(
      _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), lanes, at, t.base, 1), shift);
}

// Texels read with plain loads rather than gathers, which cost several times more on some
// processors: 16 bytes per lane (lanes 0-3 in low, 4-7 in high), each 16 picked into four words
// by `pick`, then transposed so that pairs[0] holds word 0 of every lane then word 1, and
// pairs[1] words 2 and 3.
VORRELIND_LANES void pickWords(__m512i low, __m512i high, __m512i pick, __m512i* pairs) noexcept {
  low = _mm512_shuffle_epi8(low, pick);
  high = _mm512_shuffle_epi8(high, pick);
  // Lane l's word k is dword 4 l + k of low and high together.
  const __m512i k0 = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
  pairs[0] = _mm512_permutex2var_epi32(low, k0, high);
  pairs[1] = _mm512_permutex2var_epi32(low, _mm512_add_epi32(k0, _mm512_set1_epi32(2)), high);
}

// Two such pairs as four words of eight lanes each, and back.
VORRELIND_LANES void splitWords(const __m512i* pairs, __m256i* words) noexcept {
  words[0] = _mm512_castsi512_si256(pairs[0]);
  words[1] = _mm512_extracti64x4_epi64(pairs[0], 1);
  words[2] = _mm512_castsi512_si256(pairs[1]);
  words[3] = _mm512_extracti64x4_epi64(pairs[1], 1);
}

VORRELIND_LANES void joinWords(const __m256i* words, __m512i* pairs) noexcept {
  pairs[0] = _mm512_inserti64x4(_mm512_zextsi256_si512(words[0]), words[1], 1);
  pairs[1] = _mm512_inserti64x4(_mm512_zextsi256_si512(words[2]), words[3], 1);
}

// The 16 bytes lane(l) gives for each lane l, picked into two pairs of words as pickWords does.
template <class Lane>
VORRELIND_LANES void pickLanes(const Lane& lane, __m512i pick, __m512i* pairs) noexcept {
  __m512i low = _mm512_zextsi128_si512(lane(0));
  __m512i high = _mm512_zextsi128_si512(lane(4));
  low = _mm512_inserti32x4(low, lane(1), 1);
  high = _mm512_inserti32x4(high, lane(5), 1);
  low = _mm512_inserti32x4(low, lane(2), 2);
  high = _mm512_inserti32x4(high, lane(6), 2);
  low = _mm512_inserti32x4(low, lane(3), 3);
  high = _mm512_inserti32x4(high, lane(7), 3);
  pickWords(low, high, pick, pairs);
}

// The shuffle that takes word k of each 16 bytes from byte first[k] of them.
VORRELIND_LANES __m512i wordPicks(const int* first) noexcept {
  alignas(64) std::int8_t pick[64];
  for (int i = 0; i < 64; ++i) pick[i] = static_cast<std::int8_t>(first[i % 16 / 4] + i % 4);
  return _mm512_load_si512(pick);
}

// Each lane's offsets (0 for a lane not in `lanes`), for plain loads.
VORRELIND_LANES void laneOffsets(__mmask8 lanes, __m256i offsets, std::uint32_t* at) noexcept {
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_maskz_mov_epi32(lanes, offsets));
}

// Four texels side by side from each offset, as gatherWords would give texel k's word from
// offset + k pixelBytes, as two pairs of words (pickWords): one 16-byte read per lane. Returns
// false, with nothing read, where a read would pass the readable end.
class QuadReads {
 public:
  VORRELIND_AVX512 explicit QuadReads(const ByteTexels& t) noexcept
      : last_(t.readable >= 16 ? static_cast<int>(t.readable - 16) : -1) {
    const int first[4] = {0, t.pixelBytes, 2 * t.pixelBytes, 3 * t.pixelBytes};
    pick_ = wordPicks(first);
  }

  VORRELIND_LANES bool read(const ByteTexels& t, __mmask8 lanes, __m256i offsets,
                            __m512i* pairs) const noexcept {
    alignas(32) std::uint32_t at[8];
    if (!start(lanes, offsets, 0, at)) return false;
    readFrom(t, at, 0, pairs);
    return true;
  }

  // The same in two steps, for reads at offsets + some `further` bytes: start() keeps the lanes'
  // offsets (false, where a read up to `reach` bytes further would pass the readable end), then
  // readFrom() reads `further` bytes on. REQUIRES: further <= reach.
  VORRELIND_LANES bool start(__mmask8 lanes, __m256i offsets, std::uint32_t reach,
                             std::uint32_t* at) const noexcept {
    if (last_ < 0 || static_cast<std::uint32_t>(last_) < reach ||
        _mm256_mask_cmpgt_epu32_mask(lanes, offsets,
                                     _mm256_set1_epi32(static_cast<int>(last_ - reach))) != 0)
      return false;
    laneOffsets(lanes, offsets, at);
    return true;
  }

  VORRELIND_LANES void readFrom(const ByteTexels& t, const std::uint32_t* at, std::uint32_t further,
                                __m512i* pairs) const noexcept {
    const std::uint8_t* base = t.base + further;
    const auto quad = [&](int l) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at[l]));
    };
    pickLanes(quad, pick_, pairs);
  }

 private:
  int last_;  // the last offset a 16-byte read may start at, or -1
  __m512i pick_;
};

// Two texels side by side from each of two offsets, as gatherWords would give them, as two
// pairs of words (pickWords): pairs[0] from `top` and top + pixelBytes, pairs[1] from `bottom`
// and bottom + pixelBytes; one 8-byte read from each. REQUIRES: 8 <= t.readable; no offset in
// `lanes` past readable - 8.
class PairReads {
 public:
  VORRELIND_AVX512 explicit PairReads(const ByteTexels& t) noexcept {
    const int first[4] = {0, t.pixelBytes, 8, 8 + t.pixelBytes};
    pick_ = wordPicks(first);
  }

  VORRELIND_LANES void read(const ByteTexels& t, __mmask8 lanes, __m256i top, __m256i bottom,
                            __m512i* pairs) const noexcept {
    alignas(32) std::uint32_t upper[8];
    alignas(32) std::uint32_t lower[8];
    laneOffsets(lanes, top, upper);
    laneOffsets(lanes, bottom, lower);
    const auto both = [&](int l) {
      const auto* row0 = reinterpret_cast<const __m128i*>(t.base + upper[l]);
      const auto* row1 = reinterpret_cast<const double*>(t.base + lower[l]);
      return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(row0)), row1));
    };
    pickLanes(both, pick_, pairs);
  }

 private:
  __m512i pick_;
};

// The byte `shift` bits up each word, as the filters take it: float(byte) / 255 in doubles.
// The byte times 1 / 255 in doubles, rounded to float, is that quotient for each of the 256
// bytes (asserted below), and a multiplication costs far less than a division.
static_assert([] {
  for (int b = 0; b < 256; ++b)
    if (static_cast<float>(b * (1.0 / 255.0)) != static_cast<float>(b) / 255.0f) return false;
  return true;
}());
VORRELIND_LANES __m512d byteValues(__m256i words, __m128i shift) noexcept {
  const __m256i bytes = _mm256_and_si256(_mm256_srl_epi32(words, shift), _mm256_set1_epi32(0xFF));
  const __m512d scaled = _mm512_mul_pd(_mm512_cvtepi32_pd(bytes), _mm512_set1_pd(1.0 / 255.0));
  return _mm512_cvtps_pd(_mm512_cvtpd_ps(scaled));
}

// The byte arithmetic's texel values (byte_filters.h): one byte of each word as a float level
// from 0 to 255. pickByte(b) is the shuffle that takes byte b of each word to its lowest byte and
// clears the others.
VORRELIND_LANES __m256i pickByte(int byte) noexcept {
  return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(0x80808000u) + byte),
                          _mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12));
}

VORRELIND_LANES __m256 levels(__m256i words, __m256i pick) noexcept {
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(words, pick));
}

// The same for sixteen words at once.
VORRELIND_LANES __m512i widePickByte(int byte) noexcept {
  return _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(0x80808000u) + byte),
                          _mm512_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12));
}

VORRELIND_LANES __m512 levels(__m512i words, __m512i pick) noexcept {
  return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(words, pick));
}

VORRELIND_LANES __m256 upperHalf(__m512 v) noexcept {
  return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}

// The column x (an integer) wrapped into [0, width): x - width floor(x / width), put right where
// the quotient rounded across a multiple of width. The quotient is taken as a product with the
// reciprocal, which may round across one more often; the correction covers that too, and each
// product of integers is exact, so the column is the same.
VORRELIND_LANES __m512d wrapColumn(__m512d x, __m512d width, __m512d reciprocal) noexcept {
  const __m512d zero = _mm512_setzero_pd();
  __m512d u = _mm512_sub_pd(
      x, _mm512_mul_pd(_mm512_roundscale_pd(_mm512_mul_pd(x, reciprocal),
                                            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                       width));
  u = _mm512_mask_add_pd(u, _mm512_cmp_pd_mask(u, zero, _CMP_LT_OQ), u, width);
  return _mm512_mask_sub_pd(u, _mm512_cmp_pd_mask(u, width, _CMP_GE_OQ), u, width);
}

// GCC 12 warns that the intrinsics' own placeholder operand may be used uninitialized (its bug
// 105593); the placeholder is never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Eight lanes' values of C channels into out, footprint after footprint, as floats (0 for a lane
// not covered).
template <int C>
VORRELIND_LANES void storeLanes(const __m512d* value, __mmask8 covered, int n,
                                float* out) noexcept {
  alignas(32) float lanes[4][8];
  for (int c = 0; c < C; ++c) _mm256_store_ps(lanes[c], _mm512_maskz_cvtpd_ps(covered, value[c]));
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < C; ++c) out[k * C + c] = lanes[c][k];
}

// Eight lanes' bytes of C channels (the low 8 bytes of each of lanes[0 ... C-1]) into out, pixel
// after pixel, up to the n-th lane's last byte.
template <int C>
VORRELIND_LANES void storeBytes(const __m128i* lanes, int n, std::uint8_t* out) noexcept {
  // The channels interleaved pixel by pixel, then stored up to the last lane's last byte.
  const auto first = [](int bytes) {
    return static_cast<__mmask16>((1u << std::clamp(bytes, 0, 16)) - 1);
  };
  const int bytes = n * C;
  __m128i low;
  __m128i high = _mm_setzero_si128();
  if constexpr (C == 1) {
    low = lanes[0];
  } else if constexpr (C == 2) {
    low = _mm_unpacklo_epi8(lanes[0], lanes[1]);
  } else if constexpr (C == 3) {
    // Byte j of the pixels is channel j % 3 of lane j / 3: channels 0 and 1 from `both`,
    // channel 2 from the third (-1 picks nothing).
    const __m128i both = _mm_unpacklo_epi64(lanes[0], lanes[1]);
    const __m128i lowBoth = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m128i lowThird =
        _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i highBoth =
        _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i highThird =
        _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    low = _mm_or_si128(_mm_shuffle_epi8(both, lowBoth), _mm_shuffle_epi8(lanes[2], lowThird));
    high = _mm_or_si128(_mm_shuffle_epi8(both, highBoth), _mm_shuffle_epi8(lanes[2], highThird));
  } else {
    const __m128i pairs01 = _mm_unpacklo_epi8(lanes[0], lanes[1]);
    const __m128i pairs23 = _mm_unpacklo_epi8(lanes[2], lanes[3]);
    low = _mm_unpacklo_epi16(pairs01, pairs23);
    high = _mm_unpackhi_epi16(pairs01, pairs23);
  }
  _mm_mask_storeu_epi8(out, first(bytes), low);
  if (bytes > 16) _mm_mask_storeu_epi8(out + 16, first(bytes - 16), high);
}

// Eight lanes' levels of C channels rounded as the byte arithmetic rounds them: clamped to
// [0, 255], plus a half, truncated.
template <int C>
VORRELIND_LANES void storeLevels(const __m256* value, int n, std::uint8_t* out) noexcept {
  __m128i lanes[4];
  for (int c = 0; c < C; ++c) {
    const __m256 v =
        _mm256_min_ps(_mm256_max_ps(value[c], _mm256_setzero_ps()), _mm256_set1_ps(255));
    lanes[c] = _mm256_cvtepi32_epi8(_mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f))));
  }
  storeBytes<C>(lanes, n, out);
}

// Where the point filters' loops take eight points from: footprints (gathered from their
// fields) or arrays of points (loaded). Sets the lanes of `wanted` that are covered, and their
// points (0 in the others).
struct FootprintLanes {
  const Footprint* f;
  VORRELIND_LANES void load(int i, __mmask8 wanted, __mmask8& covered, __m512d& col,
                            __m512d& row) const noexcept {
    constexpr int kStride = sizeof(Footprint);
    const __m256i step = _mm256_setr_epi32(0, kStride, 2 * kStride, 3 * kStride, 4 * kStride,
                                           5 * kStride, 6 * kStride, 7 * kStride);
    const auto* base = reinterpret_cast<const char*>(f + i);
    const __m256 coverage = _mm256_mmask_i32gather_ps(_mm256_setzero_ps(), wanted, step,
                                                      base + offsetof(Footprint, coverage), 1);
    covered = _mm256_mask_cmp_ps_mask(wanted, coverage, _mm256_setzero_ps(), _CMP_GT_OQ);
    col = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), covered, step,
                                   base + offsetof(Footprint, col), 1);
    row = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), covered, step,
                                   base + offsetof(Footprint, row), 1);
  }
};

struct ArrayLanes {
  const PointSpan& points;
  VORRELIND_LANES void load(int i, __mmask8 wanted, __mmask8& covered, __m512d& col,
                            __m512d& row) const noexcept {
    const __m256 coverage = _mm256_maskz_loadu_ps(wanted, points.coverage + i);
    covered = _mm256_mask_cmp_ps_mask(wanted, coverage, _mm256_setzero_ps(), _CMP_GT_OQ);
    col = _mm512_maskz_loadu_pd(covered, points.col + i);
    row = _mm512_maskz_loadu_pd(covered, points.row + i);
  }
};

// The lanes of `covered` up to the first whose point is beyond +-limit or not a number, which
// the loops leave to the caller; n (the group's lanes) is cut to the lanes before it. Returns
// whether there was one.
VORRELIND_LANES bool cutAtUnfit(__mmask8& covered, int& n, __m512d col, __m512d row,
                                double limit) noexcept {
  const __m512d bound = _mm512_set1_pd(limit);
  const __mmask8 fits = _mm512_cmp_pd_mask(_mm512_abs_pd(col), bound, _CMP_LT_OQ) &
                        _mm512_cmp_pd_mask(_mm512_abs_pd(row), bound, _CMP_LT_OQ);
  const auto unfit = static_cast<unsigned>(covered & ~fits);
  if (unfit == 0) return false;
  n = std::countr_zero(unfit);
  covered = static_cast<__mmask8>(covered & ((1u << n) - 1));
  return true;
}

// Eight footprints per step, each lane as TextureSamples::run<Bilinear> works out one (into
// floats), or in the byte arithmetic (into bytes).
template <int C, class Out, class Points>
VORRELIND_AVX512 int bilinearAvx512Of(const ByteTexels& t, const Points& points, int count,
                                      Out* out) noexcept {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d lastRow = _mm512_set1_pd(t.lastRow);
  const __m512d width = _mm512_set1_pd(t.width);
  const __m512d reciprocal = _mm512_set1_pd(1.0 / t.width);
  const __m256i widthI = _mm256_set1_epi32(static_cast<int>(t.width));
  const __m256i lastRowI = _mm256_set1_epi32(static_cast<int>(t.lastRow));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.stride));
  const __m256i pixel = _mm256_set1_epi32(t.pixelBytes);
  const __m256i one = _mm256_set1_epi32(1);
  __m256i pick[C];
  for (int c = 0; c < C; ++c) pick[c] = pickByte(t.channelByte[c]);
  const bool pairs = t.readable >= 8;
  const PairReads pairReads(t);
  const __m128i nextTexel = _mm_cvtsi32_si128(8 * t.pixelBytes);
  constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  for (int i = 0; i < count; i += 8) {
    int n = std::min(8, count - i);
    const auto wanted = static_cast<__mmask8>((1u << n) - 1);
    __mmask8 covered;
    __m512d col, row;
    points.load(i, wanted, covered, col, row);
    const bool stop = cutAtUnfit(covered, n, col, row, 2147483648.0);
    if (n == 0) return i;
    if (!std::is_same_v<Out, float> && covered == 0) {  // no bytes to make
      if (stop) return i + n;
      continue;
    }
    const __m512d x = _mm512_roundscale_pd(col, kFloor);
    const __m512d y = _mm512_min_pd(_mm512_max_pd(row, zero), lastRow);
    const __m512d y0 = _mm512_roundscale_pd(y, kFloor);
    const __m512d fx = _mm512_sub_pd(col, x);
    const __m512d fy = _mm512_sub_pd(y, y0);
    const __m256i u0 = _mm512_cvttpd_epi32(wrapColumn(x, width, reciprocal));
    const __m256i next = _mm256_add_epi32(u0, one);
    const __m256i u1 = _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(next, widthI), next,
                                               _mm256_setzero_si256());
    const __m256i v0 = _mm512_cvttpd_epi32(y0);
    const __m256i v1 = _mm256_min_epi32(_mm256_add_epi32(v0, one), lastRowI);
    const __m256i r0 = _mm256_mullo_epi32(v0, stride);
    const __m256i r1 = _mm256_mullo_epi32(v1, stride);
    const __m256i c0 = _mm256_mullo_epi32(u0, pixel);
    const __m256i c1 = _mm256_mullo_epi32(u1, pixel);
    __m256i a, b, d, e;
    if (std::is_same_v<Out, float> || !pairs) {
      a = gatherWords(t, covered, _mm256_add_epi32(r0, c0));
      b = gatherWords(t, covered, _mm256_add_epi32(r0, c1));
      d = gatherWords(t, covered, _mm256_add_epi32(r1, c0));
      e = gatherWords(t, covered, _mm256_add_epi32(r1, c1));
    } else {
      // Each row's two texels in one read, the second pixelBytes further; but at the seam,
      // where the second is the row's first texel.
      const __m256i top = _mm256_add_epi32(r0, c0);
      const __m256i bottom = _mm256_add_epi32(r1, c0);
      const __m256i lastPair = _mm256_set1_epi32(static_cast<int>(t.readable - 8));
      if (_mm256_mask_cmpgt_epu32_mask(covered, _mm256_max_epu32(top, bottom), lastPair) == 0) {
        __m512i both[2];
        __m256i words[4];
        pairReads.read(t, covered, top, bottom, both);
        splitWords(both, words);
        a = words[0];
        b = words[1];
        d = words[2];
        e = words[3];
      } else {  // the texture's last texels
        const __m512i upper = gatherPairs(t, covered, top);
        const __m512i lower = gatherPairs(t, covered, bottom);
        a = _mm512_cvtepi64_epi32(upper);
        b = _mm512_cvtepi64_epi32(_mm512_srl_epi64(upper, nextTexel));
        d = _mm512_cvtepi64_epi32(lower);
        e = _mm512_cvtepi64_epi32(_mm512_srl_epi64(lower, nextTexel));
      }
      const __mmask8 seam = _mm256_mask_cmpeq_epi32_mask(covered, u1, _mm256_setzero_si256());
      if (seam != 0) {
        b = _mm256_mask_mov_epi32(b, seam, gatherWords(t, seam, _mm256_add_epi32(r0, c1)));
        e = _mm256_mask_mov_epi32(e, seam, gatherWords(t, seam, _mm256_add_epi32(r1, c1)));
      }
    }
    Out* o = out + static_cast<std::ptrdiff_t>(i) * C;
    if constexpr (std::is_same_v<Out, float>) {
      __m512d value[C];
      for (int c = 0; c < C; ++c) {
        const __m128i shift = _mm_cvtsi32_si128(8 * t.channelByte[c]);
        const __m512d va = byteValues(a, shift);
        const __m512d vb = byteValues(b, shift);
        const __m512d vd = byteValues(d, shift);
        const __m512d ve = byteValues(e, shift);
        const __m512d top = _mm512_add_pd(va, _mm512_mul_pd(_mm512_sub_pd(vb, va), fx));
        const __m512d bottom = _mm512_add_pd(vd, _mm512_mul_pd(_mm512_sub_pd(ve, vd), fx));
        value[c] = _mm512_add_pd(top, _mm512_mul_pd(_mm512_sub_pd(bottom, top), fy));
      }
      storeLanes<C>(value, covered, n, o);
    } else {
      const __m256 fxs = _mm512_cvtpd_ps(fx);
      const __m256 fys = _mm512_cvtpd_ps(fy);
      __m256 value[C];
      for (int c = 0; c < C; ++c) {
        const __m256 la = levels(a, pick[c]);
        const __m256 lb = levels(b, pick[c]);
        const __m256 ld = levels(d, pick[c]);
        const __m256 le = levels(e, pick[c]);
        const __m256 top = _mm256_add_ps(la, _mm256_mul_ps(_mm256_sub_ps(lb, la), fxs));
        const __m256 bottom = _mm256_add_ps(ld, _mm256_mul_ps(_mm256_sub_ps(le, ld), fxs));
        value[c] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), fys));
      }
      storeLevels<C>(value, n, o);
    }
    if (stop) return i + n;
  }
  return count;
}

template <class Out>
VORRELIND_AVX512 int bilinearAvx512(const ByteTexels& t, const Footprint* f, int count,
                                    Out* out) noexcept {
  return byChannels(t.channels, [&](auto channels) {
    return bilinearAvx512Of<channels(), Out>(t, FootprintLanes{f}, count, out);
  });
}

VORRELIND_AVX512 int bilinearPointsAvx512(const ByteTexels& t, const PointSpan& points, int count,
                                          std::uint8_t* out) noexcept {
  return byChannels(t.channels, [&](auto channels) {
    return bilinearAvx512Of<channels(), std::uint8_t>(t, ArrayLanes{points}, count, out);
  });
}

// The share of a trapezoid (boxes a >= b convolved, centred at 0) lying below t, as the scalar
// loop's Trapezoid works it out, lane by lane; box: the lanes where b counts as none.
struct TrapezoidLanes {
  __mmask8 box;
  __m512d s;
  __m512d d;
  __m512d half;
  __m512d scale;
};

// Only the lanes of `lanes` are worked out; the others' shares are unspecified.
VORRELIND_LANES TrapezoidLanes trapezoid(__m512d a, __m512d b, __mmask8 lanes) noexcept {
  const __m512d two = _mm512_set1_pd(2);
  const __m512d halfOf = _mm512_set1_pd(0.5);  // halving by a product is exact
  const __m512d one = _mm512_set1_pd(1);
  const __mmask8 box = _mm512_mask_cmp_pd_mask(lanes, b, _mm512_set1_pd(kNarrow), _CMP_LT_OQ);
  // One division: 1 / a for a box, else 1 / (2ab).
  const __m512d scale =
      _mm512_div_pd(one, _mm512_mask_mov_pd(_mm512_mul_pd(_mm512_mul_pd(two, a), b), box, a));
  return {box, _mm512_mul_pd(_mm512_add_pd(a, b), halfOf),
          _mm512_mul_pd(_mm512_sub_pd(a, b), halfOf), _mm512_mul_pd(a, halfOf), scale};
}

// max(x, 0)^2, with std::max's choice on a tie.
VORRELIND_LANES __m512d ramp(__m512d x) noexcept {
  const __m512d p = _mm512_max_pd(_mm512_setzero_pd(), x);
  return _mm512_mul_pd(p, p);
}

VORRELIND_LANES __m512d below(const TrapezoidLanes& z, __m512d t) noexcept {
  const __m512d ramps = _mm512_add_pd(
      _mm512_sub_pd(_mm512_sub_pd(ramp(_mm512_add_pd(t, z.s)), ramp(_mm512_add_pd(t, z.d))),
                    ramp(_mm512_sub_pd(t, z.d))),
      ramp(_mm512_sub_pd(t, z.s)));
  if (z.box == 0) return _mm512_mul_pd(ramps, z.scale);  // the usual case: no lane is a box
  const __m512d boxed = _mm512_min_pd(
      _mm512_set1_pd(1),
      _mm512_max_pd(_mm512_setzero_pd(), _mm512_mul_pd(_mm512_add_pd(t, z.half), z.scale)));
  return _mm512_mask_blend_pd(z.box, _mm512_mul_pd(ramps, z.scale), boxed);
}

// The wider and the narrower box of a footprint's axis with the reconstruction's unit box
// folded into the narrower, with std::max's and std::min's choices on a tie.
VORRELIND_LANES void widths(__m512d a, __m512d b, __m512d& wide, __m512d& narrow) noexcept {
  const __m512d larger = _mm512_max_pd(b, a);
  const __m512d smaller = _mm512_min_pd(b, a);
  const __m512d folded =
      _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(smaller, smaller), _mm512_set1_pd(1)));
  wide = _mm512_max_pd(folded, larger);
  narrow = _mm512_min_pd(folded, larger);
}

VORRELIND_LANES __m512d floorOf(__m512d x) noexcept {
  return _mm512_roundscale_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// The words of one row's texels at `offsets` (from rowStart) for columns [0, count), as pairs
// (pickWords: pairs[m] holds columns 2m and 2m + 1), four columns at a time; a lane whose columns
// wrap within the four reads those past the seam on its own, as do all near the texture's
// readable end. pairs has room for count + 3 columns.
VORRELIND_LANES void rowPairs(const ByteTexels& t, const QuadReads& quads, __mmask8 lanes,
                              __m256i rowStart, const __m256i* offsets, const __mmask8* wrapped,
                              int count, __m512i* pairs) noexcept {
  for (int k = 0; k < count; k += 4) {
    const int end = std::min(k + 4, count);
    __m512i* quad = pairs + k / 2;
    __m256i words[4];
    if (quads.read(t, lanes, _mm256_add_epi32(rowStart, offsets[k]), quad)) {
      __mmask8 seam = 0;
      for (int m = k + 1; m < end; ++m) seam |= wrapped[m];
      seam &= lanes;
      if (seam == 0) continue;
      splitWords(quad, words);
      for (int m = k + 1; m < end; ++m)
        words[m - k] = _mm256_mask_mov_epi32(
            words[m - k], seam, gatherWords(t, seam, _mm256_add_epi32(rowStart, offsets[m])));
    } else {
      for (int m = k; m < k + 4; ++m)
        words[m - k] = m < end ? gatherWords(t, lanes, _mm256_add_epi32(rowStart, offsets[m]))
                               : _mm256_setzero_si256();
    }
    joinWords(words, quad);
  }
}

// Column k's words of such pairs.
VORRELIND_LANES __m256i wordsOf(const __m512i* pairs, int k) noexcept {
  return k % 2 == 0 ? _mm512_castsi512_si256(pairs[k / 2])
                    : _mm512_extracti64x4_epi64(pairs[k / 2], 1);
}

// The fields of footprints f[0 ... n) (n <= 8) a lane each, read with five plain loads and
// shuffled apart rather than gathered field by field. Lanes past n read 0.
struct FootprintFields {
  __m512d col;
  __m512d row;
  __m256 colWidth;
  __m256 colWidth2;
  __m256 rowWidth;
  __m256 rowWidth2;
  __m256 coverage;
};

// Qword q of each of eight footprints held in z[0 ... 4]: footprint l's is qword 5 l + q of them,
// in z[0 ... 1] below 16, z[2 ... 3] below 32, else z[4]. A permutation takes its index's low bits
// only, so one index serves all three.
VORRELIND_LANES __m512i qwordField(const __m512i* z, int q) noexcept {
  const __m512i at =
      _mm512_add_epi64(_mm512_setr_epi64(0, 5, 10, 15, 20, 25, 30, 35), _mm512_set1_epi64(q));
  __m512i v = _mm512_permutex2var_epi64(z[0], at, z[1]);
  v = _mm512_mask_blend_epi64(_mm512_cmpge_epi64_mask(at, _mm512_set1_epi64(16)), v,
                              _mm512_permutex2var_epi64(z[2], at, z[3]));
  return _mm512_mask_blend_epi64(_mm512_cmpge_epi64_mask(at, _mm512_set1_epi64(32)), v,
                                 _mm512_permutexvar_epi64(at, z[4]));
}

// Dword d of each, as floats: footprint l's is dword 10 l + d, likewise below 32, below 64, else
// in z[4].
VORRELIND_LANES __m256 dwordField(const __m512i* z, int d) noexcept {
  const __m512i at =
      _mm512_add_epi32(_mm512_setr_epi32(0, 10, 20, 30, 40, 50, 60, 70, 0, 0, 0, 0, 0, 0, 0, 0),
                       _mm512_set1_epi32(d));
  __m512i v = _mm512_permutex2var_epi32(z[0], at, z[1]);
  v = _mm512_mask_blend_epi32(_mm512_cmpge_epi32_mask(at, _mm512_set1_epi32(32)), v,
                              _mm512_permutex2var_epi32(z[2], at, z[3]));
  v = _mm512_mask_blend_epi32(_mm512_cmpge_epi32_mask(at, _mm512_set1_epi32(64)), v,
                              _mm512_permutexvar_epi32(at, z[4]));
  return _mm256_castsi256_ps(_mm512_castsi512_si256(v));
}

VORRELIND_LANES FootprintFields loadFootprints(const Footprint* f, int n) noexcept {
  static_assert(sizeof(Footprint) == 40 && offsetof(Footprint, colWidth) == 16 &&
                offsetof(Footprint, colWidth2) == 20 && offsetof(Footprint, rowWidth) == 24 &&
                offsetof(Footprint, rowWidth2) == 28);
  // The 8 x 40 bytes as five vectors of 64; a load's lanes past the last footprint are masked.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(f);
  const int qwords = 5 * n;
  __m512i z[5];
  for (int k = 0; k < 5; ++k) {
    const int in = std::clamp(qwords - 8 * k, 0, 8);
    z[k] = _mm512_maskz_loadu_epi64(static_cast<__mmask8>((1u << in) - 1), bytes + 64 * k);
  }
  return {_mm512_castsi512_pd(qwordField(z, 0)),
          _mm512_castsi512_pd(qwordField(z, 1)),
          dwordField(z, 4),
          dwordField(z, 5),
          dwordField(z, 6),
          dwordField(z, 7),
          dwordField(z, 8)};
}

// Eight footprints per step, each lane as TextureSamples::area sums one texel by texel: the
// same shares in the same order (a share or weight the scalar loop skips adds a zero here).
// Into bytes, in the byte arithmetic, it takes only the footprints of pixels wholly covered, and
// leaves the rest.
template <int C, class Out>
VORRELIND_AVX512 void areaAvx512Of(const ByteTexels& t, const Footprint* f, int count, Out* out,
                                   std::uint8_t* leftOver) noexcept {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d width = _mm512_set1_pd(t.width);
  const __m512d reciprocal = _mm512_set1_pd(1.0 / t.width);
  const __m512d lastRow = _mm512_set1_pd(t.lastRow);
  const __m256i widthI = _mm256_set1_epi32(static_cast<int>(t.width));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.stride));
  const __m256i pixel = _mm256_set1_epi32(t.pixelBytes);
  const __m256i one = _mm256_set1_epi32(1);
  const QuadReads quads(t);
  for (int i = 0; i < count; i += 8) {
    const int n = std::min(8, count - i);
    const auto wanted = static_cast<__mmask8>((1u << n) - 1);
    const FootprintFields fields = loadFootprints(f + i, n);
    const __m256 coverage = fields.coverage;
    const __mmask8 covered =
        _mm256_mask_cmp_ps_mask(wanted, coverage, _mm256_setzero_ps(), _CMP_GT_OQ);
    // The lanes not covered as zeros, as the scalar loop skips them.
    const __m512d col = _mm512_maskz_mov_pd(covered, fields.col);
    const __m512d row = _mm512_maskz_mov_pd(covered, fields.row);
    __m512d colA, colB, rowA, rowB;
    widths(_mm512_cvtps_pd(_mm256_maskz_mov_ps(covered, fields.colWidth)),
           _mm512_cvtps_pd(_mm256_maskz_mov_ps(covered, fields.colWidth2)), colA, colB);
    widths(_mm512_cvtps_pd(_mm256_maskz_mov_ps(covered, fields.rowWidth)),
           _mm512_cvtps_pd(_mm256_maskz_mov_ps(covered, fields.rowWidth2)), rowA, rowB);
    const __m512d s = _mm512_mul_pd(_mm512_add_pd(colA, colB), half);
    const __mmask8 single = _mm512_cmp_pd_mask(rowA, _mm512_set1_pd(kNarrow), _CMP_LT_OQ);
    const __m512d reach = _mm512_mul_pd(_mm512_add_pd(rowA, rowB), half);
    // Columns and rows, as doubles holding integers.
    const __m512d firstCol = floorOf(_mm512_add_pd(_mm512_sub_pd(col, s), half));
    const __m512d lastCol = floorOf(_mm512_add_pd(_mm512_add_pd(col, s), half));
    const __m512d firstRow =
        _mm512_mask_blend_pd(single, floorOf(_mm512_add_pd(_mm512_sub_pd(row, reach), half)),
                             floorOf(_mm512_add_pd(row, half)));
    const __m512d lastRowOf = _mm512_mask_blend_pd(
        single, floorOf(_mm512_add_pd(_mm512_add_pd(row, reach), half)), firstRow);
    const __m512d columns = _mm512_sub_pd(lastCol, firstCol);  // less one
    const __m512d rows = _mm512_sub_pd(lastRowOf, firstRow);
    const __mmask8 direct =
        covered & _mm512_cmp_pd_mask(colA, width, _CMP_LT_OQ) &
        _mm512_cmp_pd_mask(s, _mm512_set1_pd(kDirectReach), _CMP_LE_OQ) &
        _mm512_cmp_pd_mask(rows, _mm512_set1_pd(kAreaRows - 1), _CMP_LE_OQ) &
        _mm512_cmp_pd_mask(_mm512_abs_pd(col), _mm512_set1_pd(1 << 30), _CMP_LT_OQ) &
        _mm512_cmp_pd_mask(_mm512_abs_pd(row), _mm512_set1_pd(1 << 30), _CMP_LT_OQ);
    const __mmask8 taken =
        std::is_same_v<Out, float>
            ? direct
            : direct & _mm256_cmp_ps_mask(coverage, _mm256_set1_ps(1), _CMP_EQ_OQ);
    _mm_mask_storeu_epi8(leftOver + i, static_cast<__mmask16>(wanted),
                         _mm_maskz_set1_epi8(static_cast<__mmask16>(covered & ~taken), 1));
    Out* o = out + static_cast<std::ptrdiff_t>(i) * C;
    __m512d sum[4] = {zero, zero, zero, zero};
    if (taken == 0) {
      if constexpr (std::is_same_v<Out, float>) {
        storeLanes<C>(sum, 0, n, o);
      } else {
        const __m256 none[4] = {};
        storeLevels<C>(none, n, o);
      }
      continue;
    }
    const int columnCount = static_cast<int>(_mm512_mask_reduce_max_pd(taken, columns)) + 1;
    const int rowCount = static_cast<int>(_mm512_mask_reduce_max_pd(taken, rows)) + 1;
    // Each column's share and byte offset in its row.
    const TrapezoidLanes across = trapezoid(colA, colB, taken);
    __m512d shares[kDirectColumns];
    __m256i offsets[kDirectColumns];
    // The lanes whose column k is the row's first after its last.
    __mmask8 wrapped[kDirectColumns] = {};
    {
      __m256i ui = _mm512_cvttpd_epi32(wrapColumn(firstCol, width, reciprocal));
      __m512d edge = below(across, _mm512_sub_pd(_mm512_sub_pd(firstCol, half), col));
      for (int k = 0; k < columnCount; ++k) {
        const __m512d kd = _mm512_add_pd(firstCol, _mm512_set1_pd(k));
        const __m512d next = below(across, _mm512_sub_pd(_mm512_add_pd(kd, half), col));
        const __m512d share = _mm512_sub_pd(next, edge);
        edge = next;
        const __mmask8 counted = _mm512_cmp_pd_mask(share, zero, _CMP_GT_OQ) &
                                 _mm512_cmp_pd_mask(kd, lastCol, _CMP_LE_OQ);
        shares[k] = _mm512_maskz_mov_pd(counted, share);
        offsets[k] = _mm256_mullo_epi32(ui, pixel);
        ui = _mm256_add_epi32(ui, one);
        const __mmask8 wraps = _mm256_cmpeq_epi32_mask(ui, widthI);
        if (k + 1 < kDirectColumns) wrapped[k + 1] = wraps;
        ui = _mm256_mask_blend_epi32(wraps, ui, _mm256_setzero_si256());
      }
    }
    // The byte arithmetic weighs the texels with the shares in single precision, two columns'
    // side by side as their words lie in the pairs (a column past the last weighs 0).
    constexpr int kPairs = (kDirectColumns + 3) / 4 * 2;
    const int pairCount = (columnCount + 1) / 2;
    __m512 sharePairs[kPairs];
    __m512i widePick[C];
    if constexpr (!std::is_same_v<Out, float>) {
      for (int m = 0; m < pairCount; ++m)
        sharePairs[m] = _mm512_insertf32x8(
            _mm512_zextps256_ps512(_mm512_cvtpd_ps(shares[2 * m])),
            2 * m + 1 < columnCount ? _mm512_cvtpd_ps(shares[2 * m + 1]) : _mm256_setzero_ps(), 1);
      for (int c = 0; c < C; ++c) widePick[c] = widePickByte(t.channelByte[c]);
    }
    __m256 levelSum[4];
    for (int c = 0; c < C; ++c) levelSum[c] = _mm256_setzero_ps();
    const TrapezoidLanes down = trapezoid(rowA, rowB, taken);
    __m512d edge = below(down, _mm512_sub_pd(_mm512_sub_pd(firstRow, half), row));
    for (int j = 0; j < rowCount; ++j) {
      const __m512d vd = _mm512_add_pd(firstRow, _mm512_set1_pd(j));
      const __m512d next = below(down, _mm512_sub_pd(_mm512_add_pd(vd, half), row));
      __m512d weight = _mm512_sub_pd(next, edge);
      edge = next;
      weight = _mm512_mask_blend_pd(single, weight, _mm512_set1_pd(j == 0 ? 1 : 0));
      const __mmask8 counted = _mm512_cmp_pd_mask(weight, zero, _CMP_GT_OQ) &
                               _mm512_cmp_pd_mask(vd, lastRowOf, _CMP_LE_OQ);
      weight = _mm512_maskz_mov_pd(counted, weight);
      const __m256i v = _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(vd, zero), lastRow));
      const __m256i rowStart = _mm256_mullo_epi32(v, stride);
      if constexpr (std::is_same_v<Out, float>) {
        __m512d total[4] = {zero, zero, zero, zero};
        __m512i pairs[kPairs];
        rowPairs(t, quads, taken, rowStart, offsets, wrapped, columnCount, pairs);
        for (int k = 0; k < columnCount; ++k) {
          const __m256i words = wordsOf(pairs, k);
          for (int c = 0; c < C; ++c)
            total[c] = _mm512_add_pd(
                total[c],
                _mm512_mul_pd(shares[k],
                              byteValues(words, _mm_cvtsi32_si128(8 * t.channelByte[c]))));
        }
        for (int c = 0; c < C; ++c) sum[c] = _mm512_add_pd(sum[c], _mm512_mul_pd(weight, total[c]));
      } else {
        __m256 total[4];
        for (int c = 0; c < C; ++c) total[c] = _mm256_setzero_ps();
        __m512i pairs[kPairs];
        rowPairs(t, quads, taken, rowStart, offsets, wrapped, columnCount, pairs);
        // Two columns' products in each step, added in order.
        for (int m = 0; m < pairCount; ++m) {
          const bool second = 2 * m + 1 < columnCount;
          for (int c = 0; c < C; ++c) {
            const __m512 both = _mm512_mul_ps(sharePairs[m], levels(pairs[m], widePick[c]));
            total[c] = _mm256_add_ps(total[c], _mm512_castps512_ps256(both));
            if (second) total[c] = _mm256_add_ps(total[c], upperHalf(both));
          }
        }
        const __m256 weightOf = _mm512_cvtpd_ps(weight);
        for (int c = 0; c < C; ++c)
          levelSum[c] = _mm256_add_ps(levelSum[c], _mm256_mul_ps(weightOf, total[c]));
      }
    }
    if constexpr (std::is_same_v<Out, float>) {
      // The lanes left over get 0 here, and the caller's values later.
      storeLanes<C>(sum, taken, n, o);
    } else {
      storeLevels<C>(levelSum, n, o);
    }
  }
}

template <class Out>
VORRELIND_AVX512 void areaAvx512(const ByteTexels& t, const Footprint* f, int count, Out* out,
                                 std::uint8_t* leftOver) noexcept {
  return byChannels(t.channels, [&](auto channels) {
    return areaAvx512Of<channels(), Out>(t, f, count, out, leftOver);
  });
}

// Catmull-Rom's four weights at t, as the scalar loop's cubicWeights works them out (halving by
// a product is exact).
VORRELIND_LANES void cubicWeights(__m512d t, __m512d* w) noexcept {
  const __m512d two = _mm512_set1_pd(2);
  const __m512d three = _mm512_set1_pd(3);
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d t2 = _mm512_mul_pd(t, t);
  const __m512d t3 = _mm512_mul_pd(t2, t);
  w[0] = _mm512_mul_pd(_mm512_sub_pd(_mm512_sub_pd(_mm512_mul_pd(two, t2), t3), t), half);
  w[1] = _mm512_mul_pd(
      _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(three, t3), _mm512_mul_pd(_mm512_set1_pd(5), t2)),
                    two),
      half);
  w[2] = _mm512_mul_pd(
      _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(4), t2), _mm512_mul_pd(three, t3)),
                    t),
      half);
  w[3] = _mm512_mul_pd(_mm512_sub_pd(t3, t2), half);
}

// Eight footprints per step, each lane as TextureSamples::run<Bicubic> works out one.
template <int C, class Out, class Points>
VORRELIND_AVX512 int bicubicAvx512Of(const ByteTexels& t, const Points& points, int count,
                                     Out* out) noexcept {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d lastRow = _mm512_set1_pd(t.lastRow);
  const __m512d width = _mm512_set1_pd(t.width);
  const __m512d reciprocal = _mm512_set1_pd(1.0 / t.width);
  const __m256i widthI = _mm256_set1_epi32(static_cast<int>(t.width));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.stride));
  const __m256i pixel = _mm256_set1_epi32(t.pixelBytes);
  const __m256i one = _mm256_set1_epi32(1);
  __m512i widePick[C];
  for (int c = 0; c < C; ++c) widePick[c] = widePickByte(t.channelByte[c]);
  const bool pairs = t.readable >= 8;
  const QuadReads quads(t);
  const __m128i nextTexel = _mm_cvtsi32_si128(8 * t.pixelBytes);
  for (int i = 0; i < count; i += 8) {
    int n = std::min(8, count - i);
    const auto wanted = static_cast<__mmask8>((1u << n) - 1);
    __mmask8 covered;
    __m512d col, row;
    points.load(i, wanted, covered, col, row);
    const bool stop = cutAtUnfit(covered, n, col, row, 1 << 30);
    if (n == 0) return i;
    if (!std::is_same_v<Out, float> && covered == 0) {  // no bytes to make
      if (stop) return i + n;
      continue;
    }
    const __m512d x = floorOf(col);
    const __m512d y = floorOf(row);
    __m512d wx[4];
    __m512d wy[4];
    cubicWeights(_mm512_sub_pd(col, x), wx);
    cubicWeights(_mm512_sub_pd(row, y), wy);
    // The first column, x - 1 wrapped, and the three after it.
    const __m512d first = _mm512_sub_pd(x, _mm512_set1_pd(1));
    __m256i columns[4];
    __mmask8 wrapped[4];  // the lanes whose column k is the row's first after its last
    __m256i ui = _mm512_cvttpd_epi32(wrapColumn(first, width, reciprocal));
    for (int k = 0; k < 4; ++k) {
      columns[k] = _mm256_mullo_epi32(ui, pixel);
      ui = _mm256_add_epi32(ui, one);
      wrapped[(k + 1) % 4] = _mm256_cmpeq_epi32_mask(ui, widthI);
      ui = _mm256_mask_blend_epi32(wrapped[(k + 1) % 4], ui, _mm256_setzero_si256());
    }
    // Columns read in pairs: the second of a pair is pixelBytes after the first but where it
    // wrapped.
    const __mmask8 seam1 = covered & wrapped[1];
    const __mmask8 seam3 = covered & wrapped[3];
    // Read four at once, a lane's texels after the seam are the row's first.
    const __mmask8 seam = seam1 | (covered & wrapped[2]) | seam3;
    Out* o = out + static_cast<std::ptrdiff_t>(i) * C;
    if constexpr (std::is_same_v<Out, float>) {
      __m512d total[4] = {zero, zero, zero, zero};
      for (int j = 0; j < 4; ++j) {
        const __m512d vd = _mm512_add_pd(y, _mm512_set1_pd(j - 1));
        const __m256i v = _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(vd, zero), lastRow));
        const __m256i rowStart = _mm256_mullo_epi32(v, stride);
        __m256i words[4];
        for (int k = 0; k < 4; ++k)
          words[k] = gatherWords(t, covered, _mm256_add_epi32(rowStart, columns[k]));
        for (int c = 0; c < C; ++c) {
          const __m128i shift = _mm_cvtsi32_si128(8 * t.channelByte[c]);
          __m512d across = _mm512_mul_pd(wx[0], byteValues(words[0], shift));
          for (int k = 1; k < 4; ++k)
            across = _mm512_add_pd(across, _mm512_mul_pd(wx[k], byteValues(words[k], shift)));
          total[c] = _mm512_add_pd(total[c], _mm512_mul_pd(wy[j], across));
        }
      }
      storeLanes<C>(total, covered, n, o);
    } else {
      // Two texels' weights side by side, as their words lie in the pairs.
      const __m512 wx01 = _mm512_insertf32x8(_mm512_zextps256_ps512(_mm512_cvtpd_ps(wx[0])),
                                             _mm512_cvtpd_ps(wx[1]), 1);
      const __m512 wx23 = _mm512_insertf32x8(_mm512_zextps256_ps512(_mm512_cvtpd_ps(wx[2])),
                                             _mm512_cvtpd_ps(wx[3]), 1);
      __m256 total[4];
      for (int c = 0; c < C; ++c) total[c] = _mm256_setzero_ps();
      // Where every lane's four rows lie within the texture, each is a stride below the one
      // before: the lanes' offsets are worked out once.
      const __mmask8 inside =
          _mm512_cmp_pd_mask(y, _mm512_set1_pd(1), _CMP_GE_OQ) &
          _mm512_cmp_pd_mask(y, _mm512_sub_pd(lastRow, _mm512_set1_pd(2)), _CMP_LE_OQ);
      alignas(32) std::uint32_t at[8];
      const bool straight =
          (covered & ~inside) == 0 &&
          quads.start(covered,
                      _mm256_add_epi32(
                          _mm256_mullo_epi32(
                              _mm512_cvttpd_epi32(_mm512_sub_pd(y, _mm512_set1_pd(1))), stride),
                          columns[0]),
                      3 * t.stride, at);
      for (int j = 0; j < 4; ++j) {
        const __m512d vd = _mm512_add_pd(y, _mm512_set1_pd(j - 1));
        const __m256i v = _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(vd, zero), lastRow));
        const __m256i rowStart = _mm256_mullo_epi32(v, stride);
        __m512i quad[2];  // words 0 and 1 of every lane, then 2 and 3
        if (straight) quads.readFrom(t, at, static_cast<std::uint32_t>(j) * t.stride, quad);
        if (straight || quads.read(t, covered, _mm256_add_epi32(rowStart, columns[0]), quad)) {
          if (seam != 0) {
            __m256i words[4];
            splitWords(quad, words);
            for (int k = 1; k < 4; ++k)
              words[k] = _mm256_mask_mov_epi32(
                  words[k], seam, gatherWords(t, seam, _mm256_add_epi32(rowStart, columns[k])));
            joinWords(words, quad);
          }
        } else {
          __m256i words[4];
          if (pairs) {
            const __m512i left = gatherPairs(t, covered, _mm256_add_epi32(rowStart, columns[0]));
            const __m512i right = gatherPairs(t, covered, _mm256_add_epi32(rowStart, columns[2]));
            words[0] = _mm512_cvtepi64_epi32(left);
            words[1] = _mm512_cvtepi64_epi32(_mm512_srl_epi64(left, nextTexel));
            words[2] = _mm512_cvtepi64_epi32(right);
            words[3] = _mm512_cvtepi64_epi32(_mm512_srl_epi64(right, nextTexel));
            if (seam1 != 0)
              words[1] = _mm256_mask_mov_epi32(
                  words[1], seam1, gatherWords(t, seam1, _mm256_add_epi32(rowStart, columns[1])));
            if (seam3 != 0)
              words[3] = _mm256_mask_mov_epi32(
                  words[3], seam3, gatherWords(t, seam3, _mm256_add_epi32(rowStart, columns[3])));
          } else {
            for (int k = 0; k < 4; ++k)
              words[k] = gatherWords(t, covered, _mm256_add_epi32(rowStart, columns[k]));
          }
          joinWords(words, quad);
        }
        const __m256 wys = _mm512_cvtpd_ps(wy[j]);
        for (int c = 0; c < C; ++c) {
          // The products of texels 0 and 1, then 2 and 3, each in one step; added in order.
          const __m512 near = _mm512_mul_ps(wx01, levels(quad[0], widePick[c]));
          const __m512 far = _mm512_mul_ps(wx23, levels(quad[1], widePick[c]));
          __m256 across = _mm256_add_ps(_mm512_castps512_ps256(near), upperHalf(near));
          across = _mm256_add_ps(across, _mm512_castps512_ps256(far));
          across = _mm256_add_ps(across, upperHalf(far));
          total[c] = _mm256_add_ps(total[c], _mm256_mul_ps(wys, across));
        }
      }
      storeLevels<C>(total, n, o);
    }
    if (stop) return i + n;
  }
  return count;
}

template <class Out>
VORRELIND_AVX512 int bicubicAvx512(const ByteTexels& t, const Footprint* f, int count,
                                   Out* out) noexcept {
  return byChannels(t.channels, [&](auto channels) {
    return bicubicAvx512Of<channels(), Out>(t, FootprintLanes{f}, count, out);
  });
}

VORRELIND_AVX512 int bicubicPointsAvx512(const ByteTexels& t, const PointSpan& points, int count,
                                         std::uint8_t* out) noexcept {
  return byChannels(t.channels, [&](auto channels) {
    return bicubicAvx512Of<channels(), std::uint8_t>(t, ArrayLanes{points}, count, out);
  });
}
#pragma GCC diagnostic pop
#undef VORRELIND_LANES
#undef VORRELIND_AVX512

}  // namespace

ByteLoops byteLoops(Filter filter, SimdLevel level) noexcept {
  if (level != SimdLevel::Avx512) return portableByteLoops(filter);
  switch (filter) {
    case Filter::Bilinear:
      return {bilinearAvx512<float>, bilinearAvx512<std::uint8_t>, bilinearPointsAvx512, nullptr,
              nullptr};
    case Filter::Bicubic:
      return {bicubicAvx512<float>, bicubicAvx512<std::uint8_t>, bicubicPointsAvx512, nullptr,
              nullptr};
    case Filter::Area:
      return {nullptr, nullptr, nullptr, areaAvx512<float>, areaAvx512<std::uint8_t>};
    case Filter::Nearest:
      break;
  }
  return {};
}
#else
ByteLoops byteLoops(Filter filter, SimdLevel) noexcept {
  return portableByteLoops(filter);
}
#endif

}  // namespace vorrelind

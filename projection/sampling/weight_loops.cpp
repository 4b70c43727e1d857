#include "projection/sampling/weight_loops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vorrelind {
namespace {

template <class Sample>
Sample loadSample(const std::uint8_t* p) noexcept {
  Sample s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

template <class Sample>
void storeSample(void* out, int i, std::int32_t value) noexcept {
  const auto s = static_cast<Sample>(value);
  std::memcpy(static_cast<std::uint8_t*>(out) + static_cast<std::size_t>(i) * sizeof(Sample), &s,
              sizeof s);
}

// What a sample enters the sums as: 16-bit samples as the vector loops' signed words, so that
// a sample past 32767 (none of a plane within its levels) gives the same on every level.
template <class Sample>
using Term = std::conditional_t<sizeof(Sample) == 1, std::uint8_t, std::int16_t>;

std::int32_t rounded(std::int32_t sum, int maxLevel) noexcept {
  return std::clamp((sum + (1 << 14)) >> 15, 0, maxLevel);
}

template <class Sample>
void blocksFrom(const BlockSpan& s, int from) noexcept {
  const auto size = static_cast<std::size_t>(s.columns + s.rows);
  for (int i = from; i < s.count; ++i) {
    const std::uint8_t* p = s.texels + s.offsets[i];
    const std::int16_t* across = s.weights + static_cast<std::size_t>(i) * size;
    const std::int16_t* down = across + s.columns;
    std::int32_t sum = 0;
    for (int j = 0; j < s.rows; ++j, p += s.stride)
      for (int k = 0; k < s.columns; ++k)
        sum += blockWeight(across[k], down[j]) * loadSample<Term<Sample>>(p + k * sizeof(Sample));
    storeSample<Sample>(s.out, i, rounded(sum, s.maxLevel));
  }
}

template <class Sample>
void blocksPortable(const BlockSpan& s) noexcept {
  blocksFrom<Sample>(s, 0);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VORRELIND_AVX2 __attribute__((target("avx2")))
// The loops' vectors never cross a call between functions of different targets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

VORRELIND_AVX2 inline __m128i rowsOf16(const std::uint8_t* top,
                                       const std::uint8_t* bottom) noexcept {
  return _mm_set_epi64x(bottom != nullptr ? loadSample<long long>(bottom) : 0,
                        loadSample<long long>(top));
}

VORRELIND_AVX2 inline __m128i row128(const std::uint8_t* p) noexcept {
  return p != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : _mm_setzero_si128();
}

// Byte shuffles spreading a pixel's four row factors (words 0 ... 3 of each lane) over the
// lanes' words, each factor over the columns of its row: 4 columns (rows 0 and 1 in the low
// lane, 2 and 3 in the high), or 8 from row `first` (its row low, the next high).
constexpr std::array<std::int8_t, 32> spreadIndex(int columns, int first) {
  std::array<std::int8_t, 32> index{};
  for (int b = 0; b < 32; ++b) {
    const int word = b / 2;
    const int row = columns == 4 ? word / 4 : first + word / 8;
    index[static_cast<std::size_t>(b)] = static_cast<std::int8_t>(2 * row % 8 + b % 2);
  }
  return index;
}
alignas(32) constexpr std::array<std::int8_t, 32> kSpread4 = spreadIndex(4, 0);
alignas(32) constexpr std::array<std::int8_t, 32> kSpread8Top = spreadIndex(8, 0);
alignas(32) constexpr std::array<std::int8_t, 32> kSpread8Bottom = spreadIndex(8, 2);

VORRELIND_AVX2 inline __m256i spread(__m256i factors,
                                     const std::array<std::int8_t, 32>& index) noexcept {
  return _mm256_shuffle_epi8(factors,
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(index.data())));
}

// The weights of four rows' texels, lane by lane as the texels lie in the vectors below: each
// column's factor times its row's (`down` the first of the four rows' factors), rounded
// (blockWeight).
VORRELIND_AVX2 inline __m256i blockWeights(const std::int16_t* down, __m256i across,
                                           const std::array<std::int8_t, 32>& index) noexcept {
  const __m256i factors = _mm256_broadcastsi128_si256(
      _mm_cvtsi64_si128(loadSample<long long>(reinterpret_cast<const std::uint8_t*>(down))));
  return _mm256_mulhrs_epi16(across, spread(factors, index));
}

// Two rows of 8 texels from r0 and r1 (none: zeros) as words, r0's in the low lane.
template <class Sample>
VORRELIND_AVX2 inline __m256i rowPair(const std::uint8_t* r0, const std::uint8_t* r1) noexcept {
  if constexpr (sizeof(Sample) == 1) {
    return _mm256_cvtepu8_epi16(rowsOf16(r0, r1));
  } else {
    return _mm256_set_m128i(row128(r1), row128(r0));
  }
}

// Four rows of 4 texels from r[0] ... r[3] (none: zeros) as words, row after row.
template <class Sample>
VORRELIND_AVX2 inline __m256i rowQuad(const std::uint8_t* const* r) noexcept {
  if constexpr (sizeof(Sample) == 1) {
    const auto word = [](const std::uint8_t* q) {
      return q != nullptr ? loadSample<std::int32_t>(q) : 0;
    };
    return _mm256_cvtepu8_epi16(_mm_setr_epi32(word(r[0]), word(r[1]), word(r[2]), word(r[3])));
  } else {
    const auto quad = [](const std::uint8_t* q) {
      return q != nullptr ? loadSample<long long>(q) : 0;
    };
    return _mm256_set_epi64x(quad(r[3]), quad(r[2]), quad(r[1]), quad(r[0]));
  }
}

// One pixel's products, summed in pairs: eight 32-bit partial sums. Rows past `Rows` read as
// zeros, so the factors loaded past the pixel's own (the next pixel's, or the slack) add nothing.
template <class Sample, int Columns, int Rows>
VORRELIND_AVX2 inline __m256i blockProducts(const std::uint8_t* p, std::size_t stride,
                                            const std::int16_t* w) noexcept {
  constexpr int kRounded = (Rows + 3) / 4 * 4;
  const std::uint8_t* r[kRounded];
  for (int j = 0; j < kRounded; ++j)
    r[j] = j < Rows ? p + static_cast<std::size_t>(j) * stride : nullptr;
  const std::int16_t* down = w + Columns;
  if constexpr (Columns == 4) {
    const __m256i across =
        _mm256_set1_epi64x(loadSample<long long>(reinterpret_cast<const std::uint8_t*>(w)));
    __m256i sum = _mm256_madd_epi16(rowQuad<Sample>(r), blockWeights(down, across, kSpread4));
    if constexpr (Rows > 4)
      sum = _mm256_add_epi32(
          sum, _mm256_madd_epi16(rowQuad<Sample>(r + 4), blockWeights(down + 4, across, kSpread4)));
    return sum;
  } else {
    const __m256i across =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < Rows; j += 2)
      sum = _mm256_add_epi32(
          sum, _mm256_madd_epi16(rowPair<Sample>(r[j], r[j + 1]),
                                 blockWeights(down + j / 4 * 4, across,
                                              j % 4 == 0 ? kSpread8Top : kSpread8Bottom)));
    return sum;
  }
}

// Eight pixels' samples into out, their partial sums added across in one tree.
template <class Sample, int Columns, int Rows>
VORRELIND_AVX2 inline void eightBlocks(const BlockSpan& s, const std::uint32_t* offsets,
                                       const std::int16_t* weights, std::uint8_t* out) noexcept {
  constexpr int kSize = Columns + Rows;
  __m256i p[8];
  for (int k = 0; k < 8; ++k)
    p[k] =
        blockProducts<Sample, Columns, Rows>(s.texels + offsets[k], s.stride, weights + k * kSize);
  const __m256i a = _mm256_hadd_epi32(_mm256_hadd_epi32(p[0], p[1]), _mm256_hadd_epi32(p[2], p[3]));
  const __m256i b = _mm256_hadd_epi32(_mm256_hadd_epi32(p[4], p[5]), _mm256_hadd_epi32(p[6], p[7]));
  __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                                 _mm256_permute2x128_si256(a, b, 0x31));
  sum = _mm256_min_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 14)), 15),
                         _mm256_set1_epi32(s.maxLevel));
  const __m128i words =
      _mm_packus_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  if constexpr (sizeof(Sample) == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
  }
}

// Eight pixels at a time; the last few with them, the missing pixels read at offset 0 (the
// texture's first block) and their samples dropped.
template <class Sample, int Columns, int Rows>
VORRELIND_AVX2 void blocksAvx2(const BlockSpan& s) noexcept {
  constexpr int kSize = Columns + Rows;
  auto* out = static_cast<std::uint8_t*>(s.out);
  int i = 0;
  for (; i + 8 <= s.count; i += 8)
    eightBlocks<Sample, Columns, Rows>(s, s.offsets + i, s.weights + i * kSize,
                                       out + static_cast<std::size_t>(i) * sizeof(Sample));
  if (i == s.count) return;
  std::uint32_t offsets[8] = {};
  std::copy(s.offsets + i, s.offsets + s.count, offsets);
  std::uint8_t last[8 * sizeof(Sample)];
  eightBlocks<Sample, Columns, Rows>(s, offsets, s.weights + i * kSize, last);
  std::memcpy(out + static_cast<std::size_t>(i) * sizeof(Sample), last,
              static_cast<std::size_t>(s.count - i) * sizeof(Sample));
}

template <class Sample, int Columns, int... Rows>
void blocksAvx2Rows(const BlockSpan& s, std::integer_sequence<int, Rows...>) noexcept {
  // The loop of the span's height, 1 to kMostBlockRows.
  ((s.rows == Rows + 1 ? blocksAvx2<Sample, Columns, Rows + 1>(s) : void()), ...);
}

template <class Sample>
void blocksAvx2(const BlockSpan& s) noexcept {
  constexpr auto kHeights = std::make_integer_sequence<int, kMostBlockRows>();
  if (s.columns == 4) return blocksAvx2Rows<Sample, 4>(s, kHeights);
  blocksAvx2Rows<Sample, 8>(s, kHeights);
}

#pragma GCC diagnostic pop
#undef VORRELIND_AVX2
#endif

}  // namespace

BlockLoop portableBlockLoop(int sampleBytes) noexcept {
  return sampleBytes == 1 ? blocksPortable<std::uint8_t> : blocksPortable<std::uint16_t>;
}

BlockLoop blockLoop(int sampleBytes, SimdLevel level) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  // AVX-512's processors run the AVX2 loop: a block is no wider than its registers.
  if (level != SimdLevel::Baseline)
    return sampleBytes == 1 ? blocksAvx2<std::uint8_t> : blocksAvx2<std::uint16_t>;
#else
  (void)level;
#endif
  return portableBlockLoop(sampleBytes);
}

}  // namespace vorrelind

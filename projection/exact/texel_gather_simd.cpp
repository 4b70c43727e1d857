#include "projection/exact/texel_gather_simd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vorrelind {

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Sixteen texels per step: one masked gather of 4 bytes at each texel (its blue, green and red,
// and the byte after, dropped), then the 16 words packed into 48 bytes. Texels outside the
// texture are not read: their lanes stay zero, which is black.
__attribute__((target("avx512f,avx512bw"))) void gatherAvx512(
    const std::uint8_t* base, std::uint32_t stride, std::uint32_t columns, std::uint32_t rows,
    std::uint8_t* out, int count, const std::int32_t* u, const std::int32_t* v) noexcept {
  const __m512i columnLimit = _mm512_set1_epi32(static_cast<int>(columns));
  const __m512i rowLimit = _mm512_set1_epi32(static_cast<int>(rows));
  const __m512i rowBytes = _mm512_set1_epi32(static_cast<int>(stride));
  const __m512i three = _mm512_set1_epi32(3);
  // Within each 128-bit lane: the low 3 bytes of its 4 words to its first 12 bytes.
  const __m512i packLane =
      _mm512_set4_epi32(static_cast<int>(0x80808080u), 0x0E0D0C0A, 0x09080605, 0x04020100);
  // Then the lanes' 12 bytes (3 words each) one after the other.
  const __m512i packLanes = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
  for (int i = 0; i < count; i += 16) {
    const int lanes = count - i < 16 ? count - i : 16;
    const __mmask16 wanted = static_cast<__mmask16>((1u << lanes) - 1);
    const __m512i cu = _mm512_maskz_loadu_epi32(wanted, u + i);
    const __m512i cv = _mm512_maskz_loadu_epi32(wanted, v + i);
    const __mmask16 inside = static_cast<__mmask16>(
        wanted & _mm512_cmplt_epu32_mask(cu, columnLimit) & _mm512_cmplt_epu32_mask(cv, rowLimit));
    const __m512i offsets =
        _mm512_add_epi32(_mm512_mullo_epi32(cv, rowBytes), _mm512_mullo_epi32(cu, three));
    const __m512i texels =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, offsets, base, 1);
    const __m512i packed =
        _mm512_maskz_permutexvar_epi32(0xFFFF, packLanes, _mm512_shuffle_epi8(texels, packLane));
    const __mmask64 bytes =
        lanes == 16 ? (__mmask64{1} << 48) - 1 : (__mmask64{1} << (3 * lanes)) - 1;
    _mm512_mask_storeu_epi8(out + 3 * i, bytes, packed);
  }
}

}  // namespace

Bgr24Gather vectorBgr24Gather(SimdLevel level) noexcept {
  return level == SimdLevel::Avx512 ? gatherAvx512 : nullptr;
}
#else
Bgr24Gather vectorBgr24Gather(SimdLevel) noexcept {
  return nullptr;
}
#endif

}  // namespace vorrelind

#include "projection/sampling/texture_samples_simd.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vorrelind {

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

#define VORRELIND_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw")))

static_assert(sizeof(Footprint) == 40 && offsetof(Footprint, row) == 8 &&
              offsetof(Footprint, coverage) == 32);

// The 4 bytes from each offset, the texel's first byte lowest. An offset whose 4 bytes would
// pass the readable end is read from 4 bytes before the end and shifted down instead.
VORRELIND_AVX512 inline __m256i gatherWords(const ByteTexels& t, __mmask8 lanes,
                                            __m256i offsets) noexcept {
  const __m256i lastWord = _mm256_set1_epi32(static_cast<int>(t.readable - 4));
  const __mmask8 past = _mm256_mask_cmpgt_epu32_mask(lanes, offsets, lastWord);
  const __m256i shift = _mm256_maskz_slli_epi32(past, _mm256_sub_epi32(offsets, lastWord), 3);
  const __m256i at = _mm256_min_epu32(offsets, lastWord);
  const __m256i words = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), lanes, at, t.base, 1);
  return _mm256_srlv_epi32(words, shift);
}

// The byte `shift` bits up each word, as the filters take it: float(byte) / 255 in doubles.
VORRELIND_AVX512 inline __m512d byteValues(__m256i words, __m128i shift) noexcept {
  const __m256i bytes = _mm256_and_si256(_mm256_srl_epi32(words, shift), _mm256_set1_epi32(0xFF));
  return _mm512_cvtps_pd(_mm256_div_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(255.0f)));
}

// GCC 12 warns that the intrinsics' own placeholder operand may be used uninitialized (its bug
// 105593); the placeholder is never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Eight footprints per step, each lane as TextureSamples::run<Bilinear> works out one.
VORRELIND_AVX512 int bilinearAvx512(const ByteTexels& t, const Footprint* f, int count,
                                    float* out) noexcept {
  const int C = t.channels;
  constexpr int kStride = sizeof(Footprint);
  const __m256i step = _mm256_setr_epi32(0, kStride, 2 * kStride, 3 * kStride, 4 * kStride,
                                         5 * kStride, 6 * kStride, 7 * kStride);
  const __m512d zero = _mm512_setzero_pd();
  const __m512d lastRow = _mm512_set1_pd(t.lastRow);
  const __m512d width = _mm512_set1_pd(t.width);
  const __m512d limit = _mm512_set1_pd(2147483648.0);
  const __m256i widthI = _mm256_set1_epi32(static_cast<int>(t.width));
  const __m256i lastRowI = _mm256_set1_epi32(static_cast<int>(t.lastRow));
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.stride));
  const __m256i pixel = _mm256_set1_epi32(t.pixelBytes);
  const __m256i one = _mm256_set1_epi32(1);
  constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  for (int i = 0; i < count; i += 8) {
    const int n = std::min(8, count - i);
    const auto wanted = static_cast<__mmask8>((1u << n) - 1);
    const auto* base = reinterpret_cast<const char*>(f + i);
    const __m256 coverage =
        _mm256_mmask_i32gather_ps(_mm256_setzero_ps(), wanted, step, base + 32, 1);
    const __mmask8 covered =
        _mm256_mask_cmp_ps_mask(wanted, coverage, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m512d col = _mm512_mask_i32gather_pd(zero, covered, step, base, 1);
    const __m512d row = _mm512_mask_i32gather_pd(zero, covered, step, base + 8, 1);
    const __mmask8 fits = _mm512_cmp_pd_mask(_mm512_abs_pd(col), limit, _CMP_LT_OQ) &
                          _mm512_cmp_pd_mask(_mm512_abs_pd(row), limit, _CMP_LT_OQ);
    if ((covered & ~fits) != 0) return i;
    const __m512d x = _mm512_roundscale_pd(col, kFloor);
    const __m512d y = _mm512_min_pd(_mm512_max_pd(row, zero), lastRow);
    const __m512d y0 = _mm512_roundscale_pd(y, kFloor);
    const __m512d fx = _mm512_sub_pd(col, x);
    const __m512d fy = _mm512_sub_pd(y, y0);
    // The column wrapped: x - W floor(x / W), exact in doubles, then put right where the
    // division rounded across a multiple of W.
    __m512d u = _mm512_sub_pd(
        x, _mm512_mul_pd(_mm512_roundscale_pd(_mm512_div_pd(x, width), kFloor), width));
    u = _mm512_mask_add_pd(u, _mm512_cmp_pd_mask(u, zero, _CMP_LT_OQ), u, width);
    u = _mm512_mask_sub_pd(u, _mm512_cmp_pd_mask(u, width, _CMP_GE_OQ), u, width);
    const __m256i u0 = _mm512_cvttpd_epi32(u);
    const __m256i next = _mm256_add_epi32(u0, one);
    const __m256i u1 = _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(next, widthI), next,
                                               _mm256_setzero_si256());
    const __m256i v0 = _mm512_cvttpd_epi32(y0);
    const __m256i v1 = _mm256_min_epi32(_mm256_add_epi32(v0, one), lastRowI);
    const __m256i r0 = _mm256_mullo_epi32(v0, stride);
    const __m256i r1 = _mm256_mullo_epi32(v1, stride);
    const __m256i c0 = _mm256_mullo_epi32(u0, pixel);
    const __m256i c1 = _mm256_mullo_epi32(u1, pixel);
    const __m256i a = gatherWords(t, covered, _mm256_add_epi32(r0, c0));
    const __m256i b = gatherWords(t, covered, _mm256_add_epi32(r0, c1));
    const __m256i d = gatherWords(t, covered, _mm256_add_epi32(r1, c0));
    const __m256i e = gatherWords(t, covered, _mm256_add_epi32(r1, c1));
    alignas(32) float lanes[4][8];
    for (int c = 0; c < C; ++c) {
      const __m128i shift = _mm_cvtsi32_si128(8 * t.channelByte[c]);
      const __m512d va = byteValues(a, shift);
      const __m512d vb = byteValues(b, shift);
      const __m512d vd = byteValues(d, shift);
      const __m512d ve = byteValues(e, shift);
      const __m512d top = _mm512_add_pd(va, _mm512_mul_pd(_mm512_sub_pd(vb, va), fx));
      const __m512d bottom = _mm512_add_pd(vd, _mm512_mul_pd(_mm512_sub_pd(ve, vd), fx));
      const __m512d value = _mm512_add_pd(top, _mm512_mul_pd(_mm512_sub_pd(bottom, top), fy));
      _mm256_store_ps(lanes[c], _mm512_maskz_cvtpd_ps(covered, value));
    }
    float* o = out + static_cast<std::ptrdiff_t>(i) * C;
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < C; ++c) o[k * C + c] = lanes[c][k];
  }
  return count;
}

#pragma GCC diagnostic pop
#undef VORRELIND_AVX512

}  // namespace

BilinearBytes vectorBilinearBytes(SimdLevel level) noexcept {
  return level == SimdLevel::Avx512 ? bilinearAvx512 : nullptr;
}
#else
BilinearBytes vectorBilinearBytes(SimdLevel) noexcept {
  return nullptr;
}
#endif

}  // namespace vorrelind

#include "projection/exact/fisheye_trace.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "projection/atan_turns.h"
#include "projection/cpu_features.h"
#include "projection/exact/fisheye_math.h"

namespace vorrelind {
namespace {

// How far the fast values may stray from the exact ones, and why the margins cover it.
// - Angle, in turns: the polynomial's 9.5e-13, the division a = min/max (relative 2^-53) and
//   the Horner steps and folds (each below 2^-53 on values below 1) add up to under 1e-12; the
//   exact path's own rounding of theta to a double adds 2^-54. The column index is W times that.
// - Radius: both are a correctly rounded square root of a sum of two squares, one in doubles,
//   one in long double and then rounded to a double: they differ by under 2^-50. The row index
//   is W / 4 times that, plus its own rounding.
// kIndexMargin, per unit of W, is ten times the angle bound and far above the radius one;
// kRadiusMargin is a thousand times the radius bound. A fast value farther than its margin from
// a .5 tie (or from r = 1) therefore rounds (or compares) exactly as the exact one does.
constexpr double kIndexMargin = 1e-11;
constexpr double kRadiusMargin = 1e-12;
// Slack on r^2 for a row's quick bounds on xn: far above the roundings of those bounds, so the
// pixels outside them have r > 1 for certain.
constexpr double kDiscSlack = 1e-9;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to an integer, ties to even.
constexpr double kRoundMagic = 6755399441055744.0;
constexpr std::int32_t kRecompute = -2;

#if defined(__GNUC__)
#define VORRELIND_INLINE_BODY inline __attribute__((always_inline))
#else
#define VORRELIND_INLINE_BODY inline
#endif

// The branch-free approximation over [begin, end): written so the compiler vectorises it.
// Returns how many pixels need the exact path.
VORRELIND_INLINE_BODY
int approximateSpan(const double* __restrict xn, int begin, int end, double yn, double width,
                    std::int32_t* __restrict u, std::int32_t* __restrict v) noexcept {
  const double y2 = yn * yn;
  const double ay = std::fabs(yn);
  const bool upper = yn < 0;
  const double quarterWidth = width * 0.25;
  const double tieLimit = 0.5 - width * kIndexMargin;
  int recompute = 0;
  for (int i = begin; i < end; ++i) {
    const double x = xn[i];
    const double r = std::sqrt(x * x + y2);
    const double ax = std::fabs(x);
    const double a = std::min(ax, ay) / std::max(ax, ay);
    const double z = a * a;
    double p = kAtanTurns[12];
    p = p * z + kAtanTurns[11];
    p = p * z + kAtanTurns[10];
    p = p * z + kAtanTurns[9];
    p = p * z + kAtanTurns[8];
    p = p * z + kAtanTurns[7];
    p = p * z + kAtanTurns[6];
    p = p * z + kAtanTurns[5];
    p = p * z + kAtanTurns[4];
    p = p * z + kAtanTurns[3];
    p = p * z + kAtanTurns[2];
    p = p * z + kAtanTurns[1];
    p = p * z + kAtanTurns[0];
    double turn = a * p;                     // angle of (|x|, |y|) below the diagonal
    turn = ax < ay ? 0.25 - turn : turn;     // |theta| within the quadrant, [0, 1/4]
    turn = x < 0 ? 0.5 - turn : turn;        // |theta| / (2 pi), [0, 1/2]
    turn = upper ? 0.5 + turn : 0.5 - turn;  // (pi - theta) / (2 pi), [0, 1]
    const double tu = width * turn;
    const double tv = quarterWidth * r;
    const double ru = (tu + kRoundMagic) - kRoundMagic;
    const double rv = (tv + kRoundMagic) - kRoundMagic;
    const bool nearTie = (std::fabs(tu - ru) >= tieLimit) | (std::fabs(tv - rv) >= tieLimit) |
                         (std::fabs(r - 1.0) <= kRadiusMargin);
    const double wrapped = ru >= width ? ru - width : ru;  // column W is column 0
    u[i] = static_cast<std::int32_t>(wrapped);
    const std::int32_t row = r <= 1.0 ? static_cast<std::int32_t>(rv) : kOutsideDisc;
    v[i] = nearTie ? kRecompute : row;
    recompute += nearTie;
  }
  return recompute;
}

using SpanFunction = int (*)(const double*, int, int, double, double, std::int32_t*,
                             std::int32_t*) noexcept;

int approximatePortable(const double* xn, int begin, int end, double yn, double width,
                        std::int32_t* u, std::int32_t* v) noexcept {
  return approximateSpan(xn, begin, end, yn, width, u, v);
}

// The same loop compiled for wider vectors (and fused multiply-adds), for the processors that
// have them.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) int approximateAvx2(const double* xn, int begin, int end,
                                                        double yn, double width, std::int32_t* u,
                                                        std::int32_t* v) noexcept {
  return approximateSpan(xn, begin, end, yn, width, u, v);
}

__attribute__((target("avx512f"))) int approximateAvx512(const double* xn, int begin, int end,
                                                         double yn, double width, std::int32_t* u,
                                                         std::int32_t* v) noexcept {
  return approximateSpan(xn, begin, end, yn, width, u, v);
}

SpanFunction spanFunction(SimdLevel level) noexcept {
  switch (level) {
    case SimdLevel::Avx512:
      return approximateAvx512;
    case SimdLevel::Avx2:
      return approximateAvx2;
    case SimdLevel::Baseline:
      break;
  }
  return approximatePortable;
}
#else
SpanFunction spanFunction(SimdLevel) noexcept {
  return approximatePortable;
}
#endif

// A first pass in single precision, sixteen pixels per vector, for textures up to
// kSingleWidthLimit wide; only the pixels it cannot settle go on to the double pass above.
//
// atan(a) / (2 pi) ~ a * Q(a^2) on 0 <= a <= 1, Q of degree 7 interpolating at Chebyshev nodes,
// its coefficients rounded to float: at most 1.6e-8 turns from a 40-digit atan at 4,001 points.
constexpr float kAtanTurnsSingle[] = {
    0.15915492177009583f,  -0.053049229085445404f, 0.03177840635180473f,  -0.022286929190158844f,
    0.015706786885857582f, -0.009363045915961266f, 0.003784787142649293f, -0.0007257134420797229f};
// How far the single-precision values may stray from the exact ones:
// - Angle, in turns: xn and yn rounded to float move the angle by at most 2^-24 radians
//   (9.5e-9 turns); the division 4.7e-9; z = a^2 3e-9; Q 1.6e-8; the seven Horner steps and the
//   product a * Q, each under half an ulp of values below 0.16, 6e-8; the three folds 5.2e-8.
//   Under 1.5e-7 in all (7.0e-8 is the most seen); W times that, plus the rounding of W * turn
//   (W * 2^-24), is the column index's error: under 2.1e-7 * W.
// - Radius: yn rounded to float and squared (3 * 2^-24 on yn^2), the fused sum of squares and
//   the square root leave r within 3 * 2^-24 (1.8e-7) relative (2.76 * 2^-24 is the most seen);
//   the row index W / 4 * r, with the rounding of the product, is then within 6.0e-8 * W.
// kSingleIndexMargin, per unit of W, is more than four times the index bounds, and
// kSingleRadiusMargin more than five times the radius bound. W * turn stays below 2^22, where
// adding and subtracting 1.5 * 2^23 rounds a float to an integer, ties to even.
constexpr float kSingleIndexMargin = 1e-6f;
constexpr float kSingleRadiusMargin = 1e-6f;
constexpr float kSingleRoundMagic = 12582912.0f;
constexpr std::int32_t kSingleWidthLimit = 16384;

// Writes u and v of the pixels [begin, end) it can settle, and the indices of the others to
// unsettled; returns how many those are. REQUIRES 0 < width <= kSingleWidthLimit.
using SingleFunction = int (*)(const double*, int, int, double, std::int32_t, std::int32_t*,
                               std::int32_t*, std::int32_t*) noexcept;

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 warns that the intrinsics' own placeholder operand may be used uninitialized (its bug
// 105593); the operand is never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512dq,avx512vl"))) int approximateSingleAvx512(
    const double* xn, int begin, int end, double yn, std::int32_t W, std::int32_t* u,
    std::int32_t* v, std::int32_t* unsettled) noexcept {
  const auto yf = static_cast<float>(yn);
  const auto width = static_cast<float>(W);
  const __m512 y2 = _mm512_set1_ps(yf * yf);
  const __m512 ay = _mm512_set1_ps(std::fabs(yf));
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512 quarter = _mm512_set1_ps(0.25f);
  const __m512 w = _mm512_set1_ps(width);
  const __m512 quarterWidth = _mm512_set1_ps(width * 0.25f);
  const __m512 magic = _mm512_set1_ps(kSingleRoundMagic);
  const __m512 tieLimit = _mm512_set1_ps(0.5f - width * kSingleIndexMargin);
  const __m512 radiusMargin = _mm512_set1_ps(kSingleRadiusMargin);
  const __m512i lanesFrom0 =
      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const bool upper = yn < 0;
  int count = 0;
  for (int i = begin; i < end; i += 16) {
    const int lanes = end - i < 16 ? end - i : 16;
    const auto wanted = static_cast<__mmask16>((1u << lanes) - 1);
    const auto low = static_cast<__mmask8>(wanted);
    const auto high = static_cast<__mmask8>(wanted >> 8);
    const __m256 x0 = _mm512_cvtpd_ps(_mm512_maskz_loadu_pd(low, xn + i));
    const __m256 x1 = _mm512_cvtpd_ps(_mm512_maskz_loadu_pd(high, xn + i + 8));
    const __m512 x = _mm512_insertf32x8(_mm512_castps256_ps512(x0), x1, 1);
    const __m512 ax = _mm512_abs_ps(x);
    const __m512 r = _mm512_sqrt_ps(_mm512_fmadd_ps(x, x, y2));
    const __m512 a = _mm512_div_ps(_mm512_min_ps(ax, ay), _mm512_max_ps(ax, ay));
    const __m512 z = _mm512_mul_ps(a, a);
    __m512 q = _mm512_set1_ps(kAtanTurnsSingle[7]);
    for (int k = 6; k >= 0; --k) q = _mm512_fmadd_ps(q, z, _mm512_set1_ps(kAtanTurnsSingle[k]));
    __m512 turn = _mm512_mul_ps(a, q);
    turn = _mm512_mask_sub_ps(turn, _mm512_cmp_ps_mask(ax, ay, _CMP_LT_OQ), quarter, turn);
    turn = _mm512_mask_sub_ps(turn, _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_LT_OQ), half,
                              turn);
    turn = upper ? _mm512_add_ps(half, turn) : _mm512_sub_ps(half, turn);
    const __m512 tu = _mm512_mul_ps(w, turn);
    const __m512 tv = _mm512_mul_ps(quarterWidth, r);
    const __m512 ru = _mm512_sub_ps(_mm512_add_ps(tu, magic), magic);
    const __m512 rv = _mm512_sub_ps(_mm512_add_ps(tv, magic), magic);
    // Unordered comparisons: a value that is not a number is never settled here.
    const auto open = static_cast<__mmask16>(
        (_mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(tu, ru)), tieLimit, _CMP_NLT_UQ) |
         _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(tv, rv)), tieLimit, _CMP_NLT_UQ) |
         _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(r, one)), radiusMargin, _CMP_NGT_UQ)) &
        wanted);
    const __m512 wrapped = _mm512_mask_sub_ps(ru, _mm512_cmp_ps_mask(ru, w, _CMP_GE_OQ), ru, w);
    const __m512i column = _mm512_cvttps_epi32(wrapped);
    const __m512i row =
        _mm512_mask_mov_epi32(_mm512_cvttps_epi32(rv), _mm512_cmp_ps_mask(r, one, _CMP_NLE_UQ),
                              _mm512_set1_epi32(kOutsideDisc));
    _mm512_mask_storeu_epi32(u + i, wanted, column);
    _mm512_mask_storeu_epi32(v + i, wanted, row);
    _mm512_mask_compressstoreu_epi32(unsettled + count, open,
                                     _mm512_add_epi32(lanesFrom0, _mm512_set1_epi32(i)));
    count += __builtin_popcount(open);
  }
  return count;
}
#pragma GCC diagnostic pop

SingleFunction singleFunction(SimdLevel level) noexcept {
  return level == SimdLevel::Avx512 ? approximateSingleAvx512 : nullptr;
}
#else
SingleFunction singleFunction(SimdLevel) noexcept {
  return nullptr;
}
#endif

// Pixels per round of the single pass, whose unsettled indices and their double-pass values are
// kept on the stack.
constexpr int kSingleChunk = 512;

// The single pass over [begin, end), then the double pass (and the exact one after it) over the
// pixels it left unsettled.
void traceSingleThenDouble(SingleFunction approximateSingle, SpanFunction approximate,
                           const double* xn, int begin, int end, double yn, std::int32_t W,
                           std::int32_t* u, std::int32_t* v) noexcept {
  std::int32_t unsettled[kSingleChunk];
  double x[kSingleChunk];
  std::int32_t du[kSingleChunk];
  std::int32_t dv[kSingleChunk];
  for (int from = begin; from < end; from += kSingleChunk) {
    const int to = std::min(end, from + kSingleChunk);
    const int open = approximateSingle(xn, from, to, yn, W, u, v, unsettled);
    if (open == 0) continue;
    for (int k = 0; k < open; ++k) x[k] = xn[unsettled[k]];
    const int recompute = approximate(x, 0, open, yn, static_cast<double>(W), du, dv);
    for (int k = 0; k < open; ++k) {
      if (recompute != 0 && dv[k] == kRecompute) {
        const TexelChoice texel = exactTexel(x[k], yn, W);  // cannot throw: W != 0
        du[k] = texel.u;
        dv[k] = texel.inside ? texel.v : kOutsideDisc;
      }
      u[unsettled[k]] = du[k];
      v[unsettled[k]] = dv[k];
    }
  }
}

}  // namespace

void traceRow(const double* xn, int count, double yn, std::int32_t W, std::int32_t* u,
              std::int32_t* v) noexcept {
  int begin = 0;
  int end = 0;
  const double rest = 1.0 + kDiscSlack - yn * yn;
  if (rest >= 0) {
    const double halfWidth = std::sqrt(rest);
    // Pixels with |xn| > halfWidth are outside: xn^2 + yn^2 > 1 + kDiscSlack / 2 even after the
    // roundings of halfWidth, so the exact r exceeds 1 too.
    begin = static_cast<int>(std::lower_bound(xn, xn + count, -halfWidth) - xn);
    end = std::max(begin, static_cast<int>(std::upper_bound(xn, xn + count, halfWidth) - xn));
  }
  std::fill(v, v + begin, kOutsideDisc);
  std::fill(u, u + begin, 0);
  std::fill(v + end, v + count, kOutsideDisc);
  std::fill(u + end, u + count, 0);
  if (begin == end) return;
  const SimdLevel level = simdLevel();
  const SpanFunction approximate = spanFunction(level);
  const SingleFunction approximateSingle = singleFunction(level);
  if (approximateSingle != nullptr && W > 0 && W <= kSingleWidthLimit) {
    traceSingleThenDouble(approximateSingle, approximate, xn, begin, end, yn, W, u, v);
    return;
  }
  int recompute = end - begin;
  if (W < 0) {
    // Only a texture width read from a bitmap reaches the program, never a negative one; an
    // odd caller still gets the exact texels, just without the shortcut.
    std::fill(v + begin, v + end, kRecompute);
  } else {
    recompute = approximate(xn, begin, end, yn, static_cast<double>(W), u, v);
  }
  if (recompute == 0) return;
  for (int i = begin; i < end; ++i) {
    if (v[i] != kRecompute) continue;
    const TexelChoice texel = exactTexel(xn[i], yn, W);  // cannot throw: W != 0
    u[i] = texel.u;
    v[i] = texel.inside ? texel.v : kOutsideDisc;
  }
}

}  // namespace vorrelind

#include "projection/fisheye_trace.h"

#include <algorithm>
#include <cmath>

#include "projection/fisheye_math.h"

namespace vorrelind {
namespace {

// atan(a) / (2 pi) ~ a * P(a^2) on 0 <= a <= 1: P of degree 12 interpolating at Chebyshev nodes.
// Its error, measured against a 50-digit atan at 40,001 evenly spaced points (the error curve
// has 14 smooth extrema, so the grid resolves it), is at most 9.5e-13 turns.
constexpr double kAtanTurns[] = {
    0.15915494309010295,  -0.05305164708984204,  0.031830954139397696, -0.022735642687216243,
    0.017674644610170577, -0.014402215836894675, 0.011929080572452812, -0.009584623234103997,
    0.006946570458926807, -0.004138982809864359, 0.001818764323935762, -0.0005085677223438069,
    6.672218621877844e-05};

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

// The same loop compiled for wider vectors (and fused multiply-adds), chosen once by what the
// processor offers.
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

SpanFunction chooseSpanFunction() noexcept {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return approximateAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return approximateAvx2;
  return approximatePortable;
}
#else
SpanFunction chooseSpanFunction() noexcept {
  return approximatePortable;
}
#endif

const SpanFunction approximate = chooseSpanFunction();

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

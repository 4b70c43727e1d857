// AimMapping::span: the general mapping for a row's span of pixels, branch-free so that the
// compiler vectorises it, compiled for each SIMD level as the fisheye trace is.
//
// How far it strays from near() (measured by the tests over grids of several aims):
// - Angles, in turns: the atan polynomial's 9.5e-13 and the roundings of its argument and Horner
//   steps (each below 2^-53 on values below 1) stay under 1e-12 turns, and near()'s atan2 is
//   within an ulp. So the default aim's col is within W * 1e-12 of near()'s, and its row, W / 4
//   times a correctly rounded square root in both, within W * 2^-52.
// - Any other aim: the sin and cos polynomials are within 1.3e-16 and 1.6e-16 of sin(u) / u and
//   cos(u) for u = r * halfFov <= 3.5 (measured at 40,001 points against a 50-digit reference; 3.5
//   covers the rim of fov 360 and the pixels partly on it), and their Horner steps round within
//   1e-15; the rotation adds a few ulps. The direction is within 2e-15 of near()'s, so the polar
//   angle is within 2e-15 radians, and the row within W * 1e-12; the azimuth is within
//   2e-15 / sin(polar) radians, so the col within W * (1e-12 + 4e-16 / sin(polar)): the azimuth
//   is ill-defined at the poles, for both. Beyond u = 3.5 (pixels wholly outside the disc) the
//   points are finite but not held to a bound.
// - The slopes are the derivatives of the same expressions, within a relative 1e-12 of the exact
//   ones away from the poles; at a pole they may be infinite or not a number.
#include <cmath>
#include <numbers>

#include "projection/atan_turns.h"
#include "projection/cpu_features.h"
#include "projection/sampling/aim.h"
#include "projection/sin_cos_poly.h"

namespace vorrelind {
namespace {

// Keeps divisions by a vanishing length finite.
constexpr double kTiny = 1e-300;

// atan2(ay, ax) / (2 pi) for ax, ay >= 0: in [0, 1/4], 0 when both are 0.
VORRELIND_INLINE_BODY double quadrantTurns(double ax, double ay) noexcept {
  const double a = std::min(ax, ay) / std::max(std::max(ax, ay), kTiny);
  const double turn = a * horner(kAtanTurns, a * a);
  return ax < ay ? 0.25 - turn : turn;
}

struct Setup {
  double width;
  double halfFov;
  double m[3][3];
};

template <bool kDefault, bool kSlopes>
VORRELIND_INLINE_BODY void spanBody(const Setup& s, const double* __restrict xn, int count,
                                    double yn, double* __restrict col, double* __restrict row,
                                    const SpanSlopes* slopes) noexcept {
  const double W = s.width;
  const double y2 = yn * yn;
  const double ay = std::fabs(yn);
  const bool upper = std::signbit(yn);
  const double unit = kSlopes ? slopes->unit : 0;
  const double colScale = W / (2 * std::numbers::pi) * unit;
  double* __restrict colX = kSlopes ? slopes->colX : nullptr;
  double* __restrict colY = kSlopes ? slopes->colY : nullptr;
  double* __restrict rowX = kSlopes ? slopes->rowX : nullptr;
  double* __restrict rowY = kSlopes ? slopes->rowY : nullptr;
  if constexpr (kDefault) {
    const double quarter = W / 4;
    const double rowScale = quarter * unit;
    for (int i = 0; i < count; ++i) {
      const double x = xn[i];
      const double r2 = x * x + y2;
      const double r = std::sqrt(r2);
      double turn = quadrantTurns(std::fabs(x), ay);  // |theta| within the quadrant
      turn = x < 0 ? 0.5 - turn : turn;               // |theta| / (2 pi)
      turn = upper ? 0.5 + turn : 0.5 - turn;         // (pi - theta) / (2 pi)
      col[i] = W * turn;
      row[i] = quarter * r;
      if constexpr (kSlopes) {
        // col = W (pi - atan2(yn, xn)) / (2 pi), row = W r / 4.
        const double ir = 1 / std::max(r, kTiny);
        colX[i] = colScale * ay * ir * ir;
        colY[i] = colScale * std::fabs(x) * ir * ir;
        rowX[i] = rowScale * std::fabs(x) * ir;
        rowY[i] = rowScale * ay * ir;
      }
    }
    return;
  }
  const double h = s.halfFov;
  const double h2 = h * h;
  const auto& m = s.m;
  for (int i = 0; i < count; ++i) {
    const double x = xn[i];
    const double r2 = x * x + y2;
    // The direction at angle zeta = r * halfFov from the fisheye's axis: its sine over r
    // multiplies (xn, yn), so no angle theta is needed.
    const double z = r2 * h2;
    const double sinc = horner(kSinc, z);  // sin(zeta) / zeta
    const double cosine = horner(kCos, z);
    const double d0 = h * sinc * x;
    const double d1 = h * sinc * yn;
    const double e0 = m[0][0] * d0 + m[0][1] * d1 + m[0][2] * cosine;
    const double e1 = m[1][0] * d0 + m[1][1] * d1 + m[1][2] * cosine;
    const double e2 = m[2][0] * d0 + m[2][1] * d1 + m[2][2] * cosine;
    const double rho2 = e0 * e0 + e1 * e1;
    const double rho = std::sqrt(rho2);  // sine of the polar angle
    double polar = quadrantTurns(std::fabs(e2), rho);
    polar = e2 < 0 ? 0.5 - polar : polar;
    double turn = quadrantTurns(std::fabs(e0), std::fabs(e1));
    turn = e0 < 0 ? 0.5 - turn : turn;
    // -0 takes col 0 where near() takes W, the same column (a sign test does not vectorise).
    turn = e1 < 0 ? 0.5 + turn : 0.5 - turn;
    col[i] = W * turn;
    row[i] = W * polar;
    if constexpr (kSlopes) {
      // The direction's derivatives along x and y, with c and t the cosine and sine of theta:
      // d/dx = h (c^2 C + t^2 S, c t (C - S), -h S x), d/dy = h (c t (C - S), t^2 C + c^2 S,
      // -h S yn), for S = sin(zeta) / zeta and C = cos(zeta).
      const double ir = 1 / std::max(std::sqrt(r2), kTiny);
      const double c = x * ir;
      const double t = yn * ir;
      const double cross = h * c * t * (cosine - sinc);
      const double dx[3] = {h * (c * c * cosine + t * t * sinc), cross, -h2 * sinc * x};
      const double dy[3] = {cross, h * (t * t * cosine + c * c * sinc), -h2 * sinc * yn};
      double ex[3];
      double ey[3];
      for (int k = 0; k < 3; ++k) {
        ex[k] = m[k][0] * dx[0] + m[k][1] * dx[1] + m[k][2] * dx[2];
        ey[k] = m[k][0] * dy[0] + m[k][1] * dy[1] + m[k][2] * dy[2];
      }
      // d azimuth = (e0 de1 - e1 de0) / rho^2; d polar = (e2 (e0 de0 + e1 de1) / rho - rho de2)
      // / |e|^2.
      const double azimuthScale = colScale / rho2;
      const double polarScale = colScale / (rho * (rho2 + e2 * e2));
      colX[i] = std::fabs((e0 * ex[1] - e1 * ex[0]) * azimuthScale);
      colY[i] = std::fabs((e0 * ey[1] - e1 * ey[0]) * azimuthScale);
      rowX[i] = std::fabs((e2 * (e0 * ex[0] + e1 * ex[1]) - rho2 * ex[2]) * polarScale);
      rowY[i] = std::fabs((e2 * (e0 * ey[0] + e1 * ey[1]) - rho2 * ey[2]) * polarScale);
    }
  }
}

using SpanFunction = void (*)(const Setup&, const double*, int, double, double*, double*,
                              const SpanSlopes*) noexcept;

template <bool kDefault, bool kSlopes>
void spanPortable(const Setup& s, const double* xn, int count, double yn, double* col, double* row,
                  const SpanSlopes* slopes) noexcept {
  spanBody<kDefault, kSlopes>(s, xn, count, yn, col, row, slopes);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <bool kDefault, bool kSlopes>
__attribute__((target("avx2,fma"))) void spanAvx2(const Setup& s, const double* xn, int count,
                                                  double yn, double* col, double* row,
                                                  const SpanSlopes* slopes) noexcept {
  spanBody<kDefault, kSlopes>(s, xn, count, yn, col, row, slopes);
}

template <bool kDefault, bool kSlopes>
__attribute__((target("avx512f"))) void spanAvx512(const Setup& s, const double* xn, int count,
                                                   double yn, double* col, double* row,
                                                   const SpanSlopes* slopes) noexcept {
  spanBody<kDefault, kSlopes>(s, xn, count, yn, col, row, slopes);
}

template <bool kDefault, bool kSlopes>
SpanFunction spanFunction(SimdLevel level) noexcept {
  switch (level) {
    case SimdLevel::Avx512:
      return spanAvx512<kDefault, kSlopes>;
    case SimdLevel::Avx2:
      return spanAvx2<kDefault, kSlopes>;
    case SimdLevel::Baseline:
      break;
  }
  return spanPortable<kDefault, kSlopes>;
}
#else
template <bool kDefault, bool kSlopes>
SpanFunction spanFunction(SimdLevel) noexcept {
  return spanPortable<kDefault, kSlopes>;
}
#endif

}  // namespace

void AimMapping::span(const double* xn, int count, double yn, double* col, double* row,
                      const SpanSlopes* slopes) const noexcept {
  Setup s{static_cast<double>(W_), halfFov_, {}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.m[i][j] = rotation_.at(i, j);
  const SimdLevel level = simdLevel();
  const SpanFunction f = default_ ? (slopes != nullptr ? spanFunction<true, true>(level)
                                                       : spanFunction<true, false>(level))
                                  : (slopes != nullptr ? spanFunction<false, true>(level)
                                                       : spanFunction<false, false>(level));
  f(s, xn, count, yn, col, row, slopes);
}

}  // namespace vorrelind

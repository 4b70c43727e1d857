#include "projection/exact/fisheye_math.h"

#include <algorithm>
#include <cmath>

#include "runtime/errors.h"
#include "runtime/round.h"

namespace vorrelind {
namespace {

// Extended-precision constants (rounded to the 64-bit mantissa by the compiler).
constexpr long double kOffset = 0.00001L;
constexpr long double kPi = 3.14159265358979323846264338327950288L;
constexpr long double kTwoPi = 6.28318530717958647692528676655900577L;

}  // namespace

double normalizedPosition(std::int32_t pos, std::int32_t N) noexcept {
  const long double c = static_cast<long double>(N) / 2;
  return static_cast<double>((static_cast<long double>(pos) - c + kOffset) / c);
}

double fisheyeAngle(double xn, double yn) noexcept {
  return static_cast<double>(
      std::atan2(static_cast<long double>(yn), static_cast<long double>(xn)));
}

double fisheyeRadius(double xn, double yn) noexcept {
  const long double x = xn;
  const long double y = yn;
  return static_cast<double>(std::sqrt(x * x + y * y));
}

std::int64_t texelRow(std::int32_t W, double r) noexcept {
  return Round(static_cast<long double>(W) * static_cast<long double>(r) / 4);
}

std::int64_t texelTurn(std::int32_t W, double theta) noexcept {
  return Round(static_cast<long double>(W) * (kPi - static_cast<long double>(theta)) / kTwoPi);
}

std::int64_t wrapColumn(std::int64_t turn, std::int32_t W) {
  if (W == 0) throw EDivByZero();
  return turn % W;
}

TexelChoice exactTexel(double xn, double yn, std::int32_t W) {
  const double r = fisheyeRadius(xn, yn);
  if (r > 1) return {};
  const double theta = fisheyeAngle(xn, yn);
  const std::int64_t v = texelRow(W, r);
  const std::int64_t u = wrapColumn(texelTurn(W, theta), W);
  return {true, static_cast<std::int32_t>(u), static_cast<std::int32_t>(v)};
}

std::int64_t progressPercent(std::int32_t X, std::int32_t N) noexcept {
  return Round(static_cast<long double>(X) * 100 / static_cast<long double>(N));
}

std::int32_t firstInsideRow(std::int32_t X, std::int32_t N) noexcept {
  const double xn = normalizedPosition(X, N);
  auto inside = [&](std::int32_t Y) { return !(fisheyeRadius(xn, normalizedPosition(Y, N)) > 1); };
  // yn changes sign between rows N/2 - 1 and N/2 (the 0.00001 offset keeps it off zero), and
  // row N/2 is the nearer one for both odd and even N; the other is checked as well in case
  // rounding ever made them equal.
  const std::int32_t middle = N / 2;
  std::int32_t last = -1;
  if (inside(middle)) {
    last = middle;
  } else if (middle > 0 && inside(middle - 1)) {
    last = middle - 1;
  } else {
    return -1;
  }
  // Above `last`, r only shrinks as Y grows, so the inside rows are a contiguous run ending there.
  std::int32_t lo = 0;
  std::int32_t hi = last;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (inside(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

bool discHasPixel(std::int32_t N) noexcept {
  for (std::int32_t X = 0; X < N; ++X) {
    if (firstInsideRow(X, N) >= 0) return true;
  }
  return false;
}

std::int32_t firstTexelRow(std::int32_t Y, std::int32_t N, std::int32_t W) noexcept {
  if (W <= 0) return 0;
  const double reach = std::fabs(normalizedPosition(Y, N)) * static_cast<double>(W) / 4.0;
  return static_cast<std::int32_t>(std::max(0.0, std::floor(reach) - 1.0));
}

}  // namespace vorrelind

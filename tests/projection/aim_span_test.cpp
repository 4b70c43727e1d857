// AimMapping::span, the vectorised mapping, against near() within the bounds aim_span.cpp states,
// at every SIMD level the processor has: over a grid that crosses the azimuth's seam, and through
// the poles, where the azimuth is ill-defined and only the row is held to its bound. Its slopes
// against near()'s own differences.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_trace.h"
#include "projection/sampling/aim.h"
#include "projection/sampling/footprint.h"
#include "projection_fixtures.h"

namespace vorrelind {
namespace {

constexpr std::int32_t kW = 4096;

struct AimCase {
  std::string name;
  Aim aim;
};

void PrintTo(const AimCase& c, std::ostream* out) {
  *out << c.name;
}

const AimCase kAims[] = {
    {"Default", {}},
    {"Fov360", {360, 0, 0, 0}},
    {"Fov90Yaw45", {90, 45, 0, 0}},
    // The zenith at the disc's bottom edge, the nadir beyond the top one.
    {"Pitch90", {180, 0, 90, 0}},
    // The nadir at the disc's centre.
    {"Pitch180", {180, 0, 180, 0}},
    {"Fov200Tilted", {200, -70, 20, 30}},
    {"Fov300Roll60", {300, 10, 0, 60}},
};

// Normalised positions across the disc and a little past the rim (r <= 1.1): a grid whose rows
// and columns include 0, +-1e-17 and the edges, so the seam and the poles on the axes are hit.
std::vector<double> positions() {
  std::vector<double> p;
  for (int i = -110; i <= 110; ++i) p.push_back(i / 100.0);
  for (double extra : {1e-17, -1e-17, 1e-9, -1e-9, 0.3333333333333333, -0.7071067811865476})
    p.push_back(extra);
  return p;
}

double wrappedDistance(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, kW - d);
}

using SpanParam = std::tuple<AimCase, SimdLevel>;

class AimSpan : public ::testing::TestWithParam<SpanParam> {
 protected:
  void SetUp() override {
    if (!processorSupports(level()))
      GTEST_SKIP() << "the processor has no " << simdLevelName(level());
  }
  const Aim& aim() const { return std::get<AimCase>(GetParam()).aim; }
  SimdLevel level() const { return std::get<SimdLevel>(GetParam()); }
};

TEST_P(AimSpan, StaysWithinItsBoundOfNear) {
  const test::SimdLevelScope scope(level());
  const AimMapping mapping(aim(), kW);
  const std::vector<double> xn = positions();
  std::vector<double> col(xn.size());
  std::vector<double> row(xn.size());
  int checkedColumns = 0;
  for (double yn : positions()) {
    mapping.span(xn.data(), static_cast<int>(xn.size()), yn, col.data(), row.data());
    for (std::size_t i = 0; i < xn.size(); ++i) {
      if (xn[i] * xn[i] + yn * yn > 1.1 * 1.1) continue;
      const TexturePoint want = mapping.near(xn[i], yn);
      const std::string at = std::to_string(xn[i]) + ", " + std::to_string(yn);
      ASSERT_TRUE(col[i] >= 0 && col[i] <= kW) << at << ": col " << col[i];
      ASSERT_NEAR(row[i], want.row, kW * 1e-12) << at;
      // The azimuth's bound grows as 1 / sin(polar); at a pole it has none.
      const double sinPolar = std::sin(2 * std::numbers::pi * want.row / kW);
      const double bound = kW * (1e-12 + (aim().isDefault() ? 0 : 4e-16 / sinPolar));
      if (!(sinPolar > 0) || !(bound < kW / 4.0)) continue;
      ASSERT_LE(wrappedDistance(col[i], want.col), bound) << at;
      ++checkedColumns;
    }
  }
  EXPECT_GT(checkedColumns, 10000);
}

// The slopes are |d col / d X| and friends in texels per pixel: checked against near()'s central
// differences away from the poles and the disc's centre, where those are smooth.
TEST_P(AimSpan, SlopesAreTheMappingsDerivatives) {
  const test::SimdLevelScope scope(level());
  const AimMapping mapping(aim(), kW);
  const double unit = 2.0 / 1000;  // N = 1000
  const double h = 1e-6;
  std::vector<double> xn;
  for (int i = -19; i <= 19; ++i) xn.push_back(i / 20.0 + 0.001);
  const auto n = static_cast<int>(xn.size());
  std::vector<double> col(xn.size()), row(xn.size()), colX(xn.size()), colY(xn.size()),
      rowX(xn.size()), rowY(xn.size());
  const SpanSlopes slopes{unit, colX.data(), colY.data(), rowX.data(), rowY.data()};
  int checked = 0;
  for (int j = -19; j <= 19; ++j) {
    const double yn = j / 20.0 + 0.0007;
    mapping.span(xn.data(), n, yn, col.data(), row.data(), &slopes);
    for (std::size_t i = 0; i < xn.size(); ++i) {
      const double x = xn[i];
      if (x * x + yn * yn > 1 || x * x + yn * yn < 0.01) continue;
      const TexturePoint p = mapping.near(x, yn);
      if (std::sin(2 * std::numbers::pi * p.row / kW) < 0.1) continue;
      const TexturePoint right = mapping.near(x + h, yn);
      const TexturePoint left = mapping.near(x - h, yn);
      const TexturePoint down = mapping.near(x, yn + h);
      const TexturePoint up = mapping.near(x, yn - h);
      const auto slope = [&](double a, double b, bool wraps) {
        double d = a - b;
        if (wraps) d -= kW * std::round(d / kW);
        return std::fabs(d) / (2 * h) * unit;
      };
      const std::string at = std::to_string(x) + ", " + std::to_string(yn);
      const double tolerance = 1e-4 * kW * unit;
      EXPECT_NEAR(colX[i], slope(right.col, left.col, true), tolerance) << at;
      EXPECT_NEAR(colY[i], slope(down.col, up.col, true), tolerance) << at;
      EXPECT_NEAR(rowX[i], slope(right.row, left.row, false), tolerance) << at;
      EXPECT_NEAR(rowY[i], slope(down.row, up.row, false), tolerance) << at;
      ++checked;
    }
  }
  EXPECT_GT(checked, 500);
}

// Nearest on an aimed dome rounds to near()'s texel: on a texture so wide that the approximation's
// error reaches a .5 tie in many pixels, those are worked out again, both in the footprints and in
// the texel indices that nearest on bytes takes.
TEST_P(AimSpan, NearestOnAnAimedDomeTakesNearsTexel) {
  if (aim().isDefault()) GTEST_SKIP() << "the default aim takes the exact texels";
  const test::SimdLevelScope scope(level());
  const std::int32_t N = 301;
  const std::int32_t W = 1 << 30;
  const SamplingPlan plan(aim(), Filter::Nearest, N, W);
  const AimMapping mapping(aim(), W);
  std::vector<Footprint> footprints(static_cast<std::size_t>(N));
  std::vector<std::int32_t> u(static_cast<std::size_t>(N));
  std::vector<std::int32_t> v(static_cast<std::size_t>(N));
  const auto texel = [&](double t) {
    const auto k = static_cast<std::int64_t>(std::floor(t + 0.5));
    return k == W ? 0 : k;  // column W is column 0
  };
  int mismatches = 0;
  for (std::int32_t Y = 0; Y < N; ++Y) {
    plan.row(Y, N, footprints.data());
    plan.texels(Y, 0, N, u.data(), v.data());
    const double yn = normalizedPosition(Y, N);
    for (std::int32_t X = 0; X < N; ++X) {
      const auto i = static_cast<std::size_t>(X);
      const Footprint& f = footprints[i];
      ASSERT_EQ(v[i] == kOutsideDisc, f.coverage == 0) << X << ", " << Y;
      if (f.coverage == 0) continue;
      const TexturePoint p = mapping.near(normalizedPosition(X, N), yn);
      if ((texel(f.col) != texel(p.col) || texel(f.row) != texel(p.row)) && ++mismatches <= 5)
        ADD_FAILURE() << X << ", " << Y << ": " << f.col << ", " << f.row << " against " << p.col
                      << ", " << p.row;
      if ((texel(u[i]) != texel(p.col) || v[i] != texel(p.row)) && ++mismatches <= 5)
        ADD_FAILURE() << X << ", " << Y << ": texel " << u[i] << ", " << v[i] << " against "
                      << p.col << ", " << p.row;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(, AimSpan,
                         ::testing::Combine(::testing::ValuesIn(kAims),
                                            ::testing::ValuesIn(kSimdLevels)),
                         [](const auto& row) {
                           return std::get<AimCase>(row.param).name + "_" +
                                  simdLevelName(std::get<SimdLevel>(row.param));
                         });

}  // namespace
}  // namespace vorrelind

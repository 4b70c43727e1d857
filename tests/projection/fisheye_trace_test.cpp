// The vectorised approximation must pick exactly the texels of the exact arithmetic. Very wide
// textures put a .5 tie within reach of the approximation's error in many pixels, so they show
// whether the margins that send a pixel to the exact path are wide enough: 16384 and 16383 for
// the single-precision pass, the widest it takes, the widest textures for the double one. Each
// SIMD level the processor has is held to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <tuple>
#include <utility>
#include <vector>

#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_trace.h"
#include "projection_fixtures.h"

namespace vorrelind {
namespace {

struct TraceCase {
  std::int32_t N;
  std::int32_t W;
};

class TraceMatchesExact : public ::testing::TestWithParam<std::tuple<TraceCase, SimdLevel>> {};

TEST_P(TraceMatchesExact, EveryPixel) {
  const auto [N, W] = std::get<TraceCase>(GetParam());
  const SimdLevel level = std::get<SimdLevel>(GetParam());
  if (!processorSupports(level)) GTEST_SKIP() << "the processor has no " << simdLevelName(level);
  const test::SimdLevelScope scope(level);
  std::vector<double> xn(static_cast<std::size_t>(N));
  for (std::int32_t X = 0; X < N; ++X) xn[static_cast<std::size_t>(X)] = normalizedPosition(X, N);
  std::vector<std::int32_t> u(xn.size());
  std::vector<std::int32_t> v(xn.size());
  int mismatches = 0;
  for (std::int32_t Y = 0; Y < N; ++Y) {
    const double yn = normalizedPosition(Y, N);
    traceRow(xn.data(), N, yn, W, u.data(), v.data());
    for (std::int32_t X = 0; X < N; ++X) {
      const TexelChoice exact = exactTexel(xn[static_cast<std::size_t>(X)], yn, W);
      const std::int32_t expectedV = exact.inside ? exact.v : kOutsideDisc;
      const auto i = static_cast<std::size_t>(X);
      const bool same = v[i] == expectedV && (!exact.inside || u[i] == exact.u);
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel (" << X << ", " << Y << "): traced (" << u[i] << ", " << v[i]
                      << "), exact (" << exact.u << ", " << expectedV << ")";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, TraceMatchesExact,
    ::testing::Combine(::testing::Values(TraceCase{2048, 512}, TraceCase{1500, 16384},
                                         TraceCase{1499, 16383}, TraceCase{701, 314157},
                                         TraceCase{600, 1 << 30}, TraceCase{599, INT_MAX},
                                         TraceCase{64, -512}),
                       ::testing::ValuesIn(kSimdLevels)),
    [](const auto& row) {
      const TraceCase& c = std::get<TraceCase>(row.param);
      return "N" + std::to_string(c.N) + "_W" +
             (c.W < 0 ? "Minus" + std::to_string(-c.W) : std::to_string(c.W)) + "_" +
             simdLevelName(std::get<SimdLevel>(row.param));
    });

// A row reads no texture row above firstTexelRow, the bound the batch tool waits on while the
// texture is still being read: checked against the exact texel of every pixel, on squares whose
// rows come close to it.
TEST(FirstTexelRow, NoPixelOfTheRowReadsAbove) {
  for (const auto& [N, W] : {std::pair{1001, 4096}, std::pair{640, 513}, std::pair{97, 65536}}) {
    int closest = INT_MAX;
    for (std::int32_t Y = 0; Y < N; ++Y) {
      const std::int32_t bound = firstTexelRow(Y, N, W);
      const double yn = normalizedPosition(Y, N);
      for (std::int32_t X = 0; X < N; ++X) {
        const TexelChoice texel = exactTexel(normalizedPosition(X, N), yn, W);
        if (!texel.inside) continue;
        ASSERT_GE(texel.v, bound) << "pixel (" << X << ", " << Y << "), N " << N << ", W " << W;
        closest = std::min(closest, texel.v - bound);
      }
    }
    EXPECT_LE(closest, 2) << "the bound is far from the rows read, N " << N;
  }
  EXPECT_EQ(firstTexelRow(5, 10, 0), 0);
}

}  // namespace
}  // namespace vorrelind

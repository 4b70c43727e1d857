// An aimed dome keeps only the texture rows it can reach (sampledTextureRows): on a texture whose
// rows hold their own index, no pixel of any filter may come out at the last row kept, which is
// where a read past them would be clamped to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/texel_gather.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind {
namespace {

constexpr SampleFormat kGreyF32{1, SampleType::F32};

struct ReachCase {
  std::string name;
  Aim aim;
};

void PrintTo(const ReachCase& c, std::ostream* out) {
  *out << c.name;
}

std::string filterName(Filter filter) {
  static const char* const kNames[] = {"Nearest", "Bilinear", "Bicubic", "Area"};
  return kNames[static_cast<int>(filter)];
}

using ReachParam = std::tuple<ReachCase, Filter>;

class SampledReach : public ::testing::TestWithParam<ReachParam> {};

TEST_P(SampledReach, NoPixelReadsPastTheRowsKept) {
  const auto& [c, filter] = GetParam();
  const std::int32_t W = 512;
  const std::int32_t N = 64;
  const int height = W / 2;
  const int kept = sampledTextureRows(c.aim, N, W);
  ASSERT_LT(kept, height) << "the aim should not need the whole texture";
  TBitmap texture(W, height, kGreyF32);
  for (int v = 0; v < height; ++v)
    for (int u = 0; u < W; ++u) {
      const auto value = static_cast<float>(v);
      std::memcpy(texture.scanLine(v) + 4 * static_cast<std::size_t>(u), &value, 4);
    }
  TBitmap target(N, N, kGreyF32);
  const SampledRows rows([&]() -> TBitmap& { return texture; }, N, W, N, {filter, c.aim, {}},
                         target);
  EncodeCache cache;
  float deepest = 0;
  for (int Y = 0; Y < N; ++Y) {
    rows.fill(Y, target, Y, cache);
    for (int X = 0; X < N; ++X) {
      float value;
      std::memcpy(&value, target.scanLine(Y) + 4 * static_cast<std::size_t>(X), 4);
      deepest = std::max(deepest, value);
    }
  }
  EXPECT_LT(deepest, static_cast<float>(kept) - 1.5f);
}

INSTANTIATE_TEST_SUITE_P(
    , SampledReach,
    ::testing::Combine(::testing::Values(ReachCase{"Pitch20", {180, 0, 20, 0}},
                                         ReachCase{"Fov150Roll35Yaw10", {150, 10, 0, -35}},
                                         ReachCase{"Fov90Pitch100", {90, 0, 100, 0}},
                                         ReachCase{"Fov240Pitch30Roll20", {240, 0, 30, 20}}),
                       ::testing::Values(Filter::Nearest, Filter::Bilinear, Filter::Bicubic,
                                         Filter::Area)),
    [](const auto& entry) {
      return std::get<ReachCase>(entry.param).name + "_" +
             filterName(std::get<Filter>(entry.param));
    });

}  // namespace
}  // namespace vorrelind

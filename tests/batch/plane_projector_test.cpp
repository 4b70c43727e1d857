// A stream's plane takes the filter's finished weights while they fit the room left for the
// stream's tables, and is filtered as a single texture is when they do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "batch/raw/plane_projector.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"
#include "projection/row_team.h"
#include "projection/sampling/sampled_rows.h"

using namespace vorrelind;
using namespace vorrelind::batch;

namespace {

constexpr std::int32_t kN = 101;
constexpr std::int32_t kW = 190;
constexpr std::int32_t kH = 95;
constexpr SampleFormat kByte{1, SampleType::U8};

std::unique_ptr<TBitmap> noisePlane() {
  auto plane = std::make_unique<TBitmap>(kW, kH, kByte);
  std::uint32_t h = 12345;
  for (int v = 0; v < kH; ++v)
    for (int u = 0; u < kW; ++u) {
      h = h * 1664525u + 1013904223u;
      plane->scanLine(v)[u] = static_cast<std::uint8_t>(h >> 24);
    }
  return plane;
}

// The plane filtered as a single texture, with no table.
std::unique_ptr<TBitmap> filteredDirectly(TBitmap& plane, const Sampling& sampling) {
  auto square = std::make_unique<TBitmap>(kN, kN, kByte);
  const SampledRows rows([&]() -> TBitmap& { return plane; }, kN, kW, kN, sampling, *square);
  EncodeCache cache;
  for (int Y = 0; Y < kN; ++Y) rows.fill(Y, *square, Y, cache);
  return square;
}

std::unique_ptr<TBitmap> projected(TBitmap& plane, const Sampling& sampling, std::uint64_t& room) {
  PlaneSetup setup;
  setup.N = kN;
  setup.W = kW;
  setup.H = kH;
  setup.samples = kByte;
  setup.sampling = sampling;
  setup.black = 16;
  setup.maxSample = 255;
  const PlaneProjector projector(setup, room);
  auto square = std::make_unique<TBitmap>(kN, kN, kByte);
  RowTeam team(2);
  projector.project(plane, *square, team);
  return square;
}

int largestDifference(const TBitmap& a, const TBitmap& b) {
  int most = 0;
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x)
      most = std::max(most, std::abs(a.scanLine(y)[x] - b.scanLine(y)[x]));
  return most;
}

struct PlanCase {
  const char* name;
  Sampling sampling;
};

class PlaneProjectorRoom : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlaneProjectorRoom, WithoutRoomFiltersAsASingleTexture) {
  const auto plane = noisePlane();
  std::uint64_t room = 1000;  // less than any table of the square takes
  const auto square = projected(*plane, GetParam().sampling, room);
  EXPECT_EQ(room, 1000u);
  EXPECT_EQ(largestDifference(*square, *filteredDirectly(*plane, GetParam().sampling)), 0);
}

TEST_P(PlaneProjectorRoom, WithRoomTakesTheWeightsWithinALevel) {
  const auto plane = noisePlane();
  const std::uint64_t budget = std::uint64_t{1} << 30;
  std::uint64_t room = budget;
  const auto square = projected(*plane, GetParam().sampling, room);
  EXPECT_LT(room, budget);
  EXPECT_LE(largestDifference(*square, *filteredDirectly(*plane, GetParam().sampling)), 1);
}

Sampling sampling(Filter filter, Aim aim, TColor outside) {
  return {filter, aim, Outside{Outside::Kind::Colour, outside}};
}

INSTANTIATE_TEST_SUITE_P(
    , PlaneProjectorRoom,
    ::testing::Values(
        PlanCase{"area", sampling(Filter::Area, Aim{}, rgbColor(16, 16, 16))},
        PlanCase{"area_aimed_coloured",
                 sampling(Filter::Area, Aim{210, 20, 30, 0}, rgbColor(51, 102, 204))},
        PlanCase{"bilinear", sampling(Filter::Bilinear, Aim{}, rgbColor(128, 128, 128))},
        PlanCase{"bicubic_aimed", sampling(Filter::Bicubic, Aim{180, 0, -40, 10}, clBlack)}),
    [](const ::testing::TestParamInfo<PlanCase>& row) { return std::string(row.param.name); });

}  // namespace

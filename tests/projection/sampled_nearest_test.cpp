// Nearest on 8-bit textures goes from the mapping's texel indices straight to the row's bytes:
// it must give what the footprints give (the path a table of footprints takes), rim, outside
// colour, ties and poles included, at every vector level and for every byte layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"
#include "projection/sampling/sampled_rows.h"
#include "projection_fixtures.h"

using namespace vorrelind;

namespace {

struct Layout {
  std::string name;
  int bits;              // 24: BGR; else 8-bit samples
  SampleFormat samples;  // for samples
};

const Layout kLayouts[] = {
    {"Bgr24", 24, kRgb8},
    {"Grey8", 0, {1, SampleType::U8}},
    {"Rgb8", 0, kRgb8},
    {"Rgba8", 0, {4, SampleType::U8}},
};

struct AimCase {
  std::string name;
  Aim aim;
};

// W = 360, so whole degrees put many points on texel edges (.5 ties), and the pitches of 90 and
// 180 and fov 360 bring the poles into the disc.
const AimCase kAims[] = {
    {"Pitch20", {180, 0, 20, 0}},        {"Pitch90", {180, 0, 90, 0}},
    {"HalfColumnYaw", {180, 0.5, 0, 0}}, {"Fov360Roll33", {360, 0, 0, 33}},
    {"Pitch180Fov90", {90, 0, 180, 0}},  {"AllTurned", {250, 17, -45, 10}},
};

std::unique_ptr<TBitmap> makeTexture(const Layout& layout, int W, int H) {
  auto texture = layout.bits == 24 ? std::make_unique<TBitmap>(W, H, 24)
                                   : std::make_unique<TBitmap>(W, H, layout.samples);
  const std::size_t bytes = layout.bits == 24 ? 3 : layout.samples.pixelBytes();
  for (int v = 0; v < H; ++v)
    for (std::size_t k = 0; k < bytes * W; ++k)
      texture->scanLine(v)[k] = static_cast<std::uint8_t>((k * 37 + v * 101 + (k / 3) * v) % 251);
  return texture;
}

std::unique_ptr<TBitmap> makeTarget(const Layout& layout, int N) {
  return layout.bits == 24 ? std::make_unique<TBitmap>(N, N, 24)
                           : std::make_unique<TBitmap>(N, N, layout.samples);
}

class NearestTexels : public testing::TestWithParam<std::tuple<Layout, AimCase, SimdLevel>> {};

TEST_P(NearestTexels, MatchTheFootprintsPath) {
  const auto& [layout, aimCase, simd] = GetParam();
  if (!processorSupports(simd)) GTEST_SKIP() << "the processor lacks this level";
  const test::SimdLevelScope level(simd);
  const int W = 360;
  // A column past W, which the wrap never reads, and fewer rows than the nadir's 180: the aims
  // that reach past them clamp to the last.
  const int H = 120;
  const auto texture = makeTexture(layout, W + 1, H);
  const Sampling sampling{
      Filter::Nearest, aimCase.aim, {Outside::Kind::Colour, rgbColor(51, 102, 153)}};
  EncodeCache cache;
  // An even and an odd size, the odd one with a centre pixel on both axes.
  for (const std::int32_t N : {64, 101}) {
    const auto fast = makeTarget(layout, N);
    const auto viaTable = makeTarget(layout, N);
    const SampledRows direct([&]() -> TBitmap& { return *texture; }, N, W, N, sampling, *fast);
    const auto table =
        std::make_shared<const SamplingTable>(aimCase.aim, Filter::Nearest, N, W, N, N, 1);
    const SampledRows footprints([&]() -> TBitmap& { return *texture; }, N, W, N, sampling,
                                 *viaTable, table);
    for (int Y = 0; Y < N; ++Y) {
      direct.fill(Y, *fast, Y, cache);
      footprints.fill(Y, *viaTable, Y, cache);
      ASSERT_EQ(std::memcmp(fast->scanLine(Y), viaTable->scanLine(Y), fast->stride()), 0)
          << "N " << N << ", row " << Y;
    }
    // The outside colour reached the corner (a target of RGB samples is a 24-bit BGR one).
    const std::uint8_t* corner = fast->scanLine(0);
    if (!fast->isSampled()) {
      EXPECT_EQ(corner[0], 153);
      EXPECT_EQ(corner[2], 51);
    } else if (layout.samples.channels == 4) {
      EXPECT_EQ(corner[0], 51);
      EXPECT_EQ(corner[2], 153);
      EXPECT_EQ(corner[3], 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, NearestTexels,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(kAims),
                                          testing::ValuesIn(kSimdLevels)),
                         [](const auto& row) {
                           return std::get<Layout>(row.param).name + "_" +
                                  std::get<AimCase>(row.param).name + "_" +
                                  simdLevelName(std::get<SimdLevel>(row.param));
                         });

// A texture still being read: each span waits for rows no lower than the texels it reads, and a
// reading that fails leaves the rest of the row as it was.
TEST(NearestTexelsInPlace, WaitForTheRowsTheyRead) {
  const int W = 360;
  const auto texture = makeTexture(kLayouts[0], W, 180);
  const Sampling sampling{Filter::Nearest, {180, 0, 40, 0}, {}};
  const std::int32_t N = 80;
  TBitmap target(N, N, 24);
  TBitmap reference(N, N, 24);
  int asked = -1;
  const SampledRows rows([&]() -> TBitmap& { return *texture; }, N, W, N, sampling, target, nullptr,
                         [&](int row) {
                           asked = row;
                           return true;
                         });
  const SampledRows plain([&]() -> TBitmap& { return *texture; }, N, W, N, sampling, reference);
  const SamplingPlan plan(sampling.aim, Filter::Nearest, N, W);
  std::vector<Footprint> footprints(N);
  EncodeCache cache;
  for (int Y = 0; Y < N; ++Y) {
    asked = -1;
    rows.fill(Y, target, Y, cache);
    plain.fill(Y, reference, Y, cache);
    ASSERT_EQ(std::memcmp(target.scanLine(Y), reference.scanLine(Y), target.stride()), 0) << Y;
    plan.row(Y, N, footprints.data());
    double lowest = 1e9;
    for (const Footprint& f : footprints)
      if (f.coverage > 0) lowest = std::min(lowest, std::floor(f.row + 0.5));
    ASSERT_GE(asked, 0) << Y;
    EXPECT_LE(asked, lowest) << Y;
  }

  // A failed reading leaves the row as it was: a row through the disc, and the corner's first
  // columns, which hold no pixel of the disc.
  TBitmap untouched(N, N, 24);
  for (int Y : {0, N / 2}) std::memset(untouched.scanLine(Y), 7, untouched.stride());
  const auto fails = [](int) { return false; };
  const SampledRows failing([&]() -> TBitmap& { return *texture; }, N, W, N, sampling, untouched,
                            nullptr, fails);
  const SampledRows corner([&]() -> TBitmap& { return *texture; }, N, W, 10, sampling, untouched,
                           nullptr, fails);
  failing.fill(N / 2, untouched, N / 2, cache);
  corner.fill(0, untouched, 0, cache);
  for (int Y : {0, N / 2})
    for (std::size_t k = 0; k < untouched.stride(); ++k)
      ASSERT_EQ(untouched.scanLine(Y)[k], 7) << Y << ", " << k;
}

}  // namespace

// The area filter's finished weights: every sample within one level of the double-precision
// filter, the same samples on every processor level, and no table where it would not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/row_team.h"
#include "projection/sampling/sampled_rows.h"
#include "projection/sampling/texture_samples.h"
#include "projection/sampling/weight_table.h"
#include "projection_fixtures.h"

namespace vorrelind::test {
namespace {

enum class Pattern { Noise, Stripes, Flat };

struct WeightCase {
  const char* name;
  Filter filter;
  std::int32_t N;
  std::int32_t W;
  std::int32_t H;
  Aim aim;
  int sampleBytes;
  int maxLevel;
  Pattern pattern;
  double outside;  // level
};

// Level of texel (u, v): noise hits the quantised weights hardest (neighbours far apart),
// stripes a column at a time, and a flat plane at the top level any sum past it.
int levelAt(const WeightCase& c, int u, int v) {
  switch (c.pattern) {
    case Pattern::Noise: {
      std::uint32_t h =
          static_cast<std::uint32_t>(u) * 0x9E3779B1u ^ static_cast<std::uint32_t>(v) * 0x85EBCA77u;
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      h ^= h >> 12;
      return static_cast<int>(h % static_cast<std::uint32_t>(c.maxLevel + 1));
    }
    case Pattern::Stripes:
      return u % 2 == 0 ? c.maxLevel : 0;
    case Pattern::Flat:
      break;
  }
  return c.maxLevel;
}

// For GoogleTest's messages.
void PrintTo(const WeightCase& c, std::ostream* out) {
  *out << c.name;
}

SampleFormat planeSamples(const WeightCase& c) {
  return {1, c.sampleBytes == 1 ? SampleType::U8 : SampleType::U16};
}

std::unique_ptr<TBitmap> makePlane(const WeightCase& c) {
  auto plane = std::make_unique<TBitmap>(c.W, c.H, planeSamples(c));
  for (int v = 0; v < c.H; ++v)
    for (int u = 0; u < c.W; ++u) {
      const auto level = static_cast<std::uint16_t>(levelAt(c, u, v));
      std::uint8_t* p = plane->scanLine(v) + static_cast<std::size_t>(u * c.sampleBytes);
      if (c.sampleBytes == 1) {
        *p = static_cast<std::uint8_t>(level);
      } else {
        std::memcpy(p, &level, 2);
      }
    }
  return plane;
}

WeightPlane weightPlane(const WeightCase& c, const TBitmap& plane) {
  return {c.W, c.H, plane.stride(), c.sampleBytes, c.maxLevel, c.outside};
}

int sampleAt(const TBitmap& square, int x, int y, int sampleBytes) {
  const std::uint8_t* p = square.scanLine(y) + static_cast<std::size_t>(x * sampleBytes);
  if (sampleBytes == 1) return *p;
  std::uint16_t s;
  std::memcpy(&s, p, 2);
  return s;
}

std::unique_ptr<TBitmap> projectThrough(const WeightTable& table, const WeightCase& c,
                                        const TBitmap& plane) {
  auto square = std::make_unique<TBitmap>(c.N, c.N, planeSamples(c));
  RowTeam team(2);
  table.project(plane, *square, team);
  return square;
}

constexpr std::uint64_t kRoom = std::uint64_t{1} << 30;

class WeightTableCase : public ::testing::TestWithParam<WeightCase> {};

TEST_P(WeightTableCase, IsWithinOneLevelOfTheDoubleFilter) {
  const WeightCase& c = GetParam();
  const auto plane = makePlane(c);
  const auto table = WeightTable::make(c.aim, c.filter, c.N, weightPlane(c, *plane), kRoom, 2);
  ASSERT_NE(table, nullptr);
  const auto square = projectThrough(*table, c, *plane);

  // The filter in doubles, on the plane's levels as floats in the plane's scale (exact for these
  // levels), blended with the outside as the pixel writer blends it.
  TBitmap floats(c.W, c.H, SampleFormat{1, SampleType::F32});
  for (int v = 0; v < c.H; ++v)
    for (int u = 0; u < c.W; ++u) {
      const float f = static_cast<float>(levelAt(c, u, v)) / static_cast<float>(c.maxLevel);
      std::memcpy(floats.scanLine(v) + 4 * static_cast<std::size_t>(u), &f, 4);
    }
  const TextureSamples samples(floats, c.W, sampledTextureRows(c.aim, c.N, c.W), c.filter);
  const SamplingPlan plan(c.aim, c.filter, c.N, c.W);
  std::vector<Footprint> footprints(static_cast<std::size_t>(c.N));
  std::vector<float> values(static_cast<std::size_t>(c.N));
  double worst = 0;
  int partly = 0;
  for (int Y = 0; Y < c.N; ++Y) {
    plan.row(Y, c.N, footprints.data());
    samples.sample(footprints.data(), c.N, values.data());
    for (int X = 0; X < c.N; ++X) {
      const double cover = footprints[static_cast<std::size_t>(X)].coverage;
      partly += cover > 0 && cover < 1;
      // Stored clamped, as the pixel writer stores bicubic's overshoots.
      const double exact = std::clamp(
          cover * values[static_cast<std::size_t>(X)] * c.maxLevel + (1 - cover) * c.outside, 0.0,
          static_cast<double>(c.maxLevel));
      const int got = sampleAt(*square, X, Y, c.sampleBytes);
      // The filter's value comes back as a single float: a few millionths of a level.
      ASSERT_LE(std::fabs(got - exact), 1 + 1e-4) << "pixel " << X << ", " << Y;
      worst = std::max(worst, std::fabs(got - exact));
    }
  }
  // The area filter's rim blends with the outside; the point filters' pixels are in or out.
  if (c.filter == Filter::Area) {
    EXPECT_GT(partly, 0) << "the rim's blend is not reached";
  }
  RecordProperty("worst", std::to_string(worst));
}

TEST_P(WeightTableCase, GivesTheSameSamplesOnEveryProcessorLevel) {
  const WeightCase& c = GetParam();
  const auto plane = makePlane(c);
  const auto table = WeightTable::make(c.aim, c.filter, c.N, weightPlane(c, *plane), kRoom, 2);
  ASSERT_NE(table, nullptr);
  std::vector<std::uint8_t> plain;
  {
    const SimdLevelScope scope(SimdLevel::Baseline);
    plain = bytesOf(*projectThrough(*table, c, *plane));
  }
  for (const SimdLevel level : kSimdLevels) {
    if (!processorSupports(level)) continue;
    const SimdLevelScope scope(level);
    EXPECT_EQ(bytesOf(*projectThrough(*table, c, *plane)), plain) << simdLevelName(level);
  }
}

TEST_P(WeightTableCase, IsNotMadeWhenItDoesNotFitTheRoom) {
  const WeightCase& c = GetParam();
  const auto plane = makePlane(c);
  const auto table = WeightTable::make(c.aim, c.filter, c.N, weightPlane(c, *plane), kRoom, 2);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(WeightTable::make(c.aim, c.filter, c.N, weightPlane(c, *plane), table->bytes() - 1, 2),
            nullptr);
  const auto again =
      WeightTable::make(c.aim, c.filter, c.N, weightPlane(c, *plane), table->bytes(), 2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(bytesOf(*projectThrough(*again, c, *plane)),
            bytesOf(*projectThrough(*table, c, *plane)));
}

Aim aimed(double fov, double yaw, double pitch, double roll) {
  return Aim{fov, yaw, pitch, roll};
}

const WeightCase kCases[] = {
    // Texels a little wider than pixels, as a 3840-wide video onto 2048.
    {"noise_default_aim", Filter::Area, 101, 190, 95, Aim{}, 1, 255, Pattern::Noise, 0},
    // Many texels a pixel: blocks 8 columns wide and up to 8 rows tall, long runs at the pole.
    {"noise_shrunk", Filter::Area, 47, 400, 200, Aim{}, 1, 255, Pattern::Noise, 16},
    // Footprints five to eight rows tall but four columns wide at the rim; wider than any block
    // nearer the centre.
    {"noise_much_shrunk", Filter::Area, 41, 344, 172, Aim{}, 1, 255, Pattern::Noise, 0},
    {"stripes_shrunk", Filter::Area, 47, 400, 200, Aim{}, 1, 255, Pattern::Stripes, 128},
    // Fewer texels than pixels.
    {"noise_enlarged", Filter::Area, 150, 96, 48, Aim{}, 1, 255, Pattern::Noise, 235},
    {"flat_top_level", Filter::Area, 64, 120, 60, Aim{}, 1, 255, Pattern::Flat, 0},
    // An aimed dome crossing the seam and a pole, past the texture's last row.
    {"noise_aimed", Filter::Area, 90, 256, 100, aimed(220, 37, 25, -10), 1, 255, Pattern::Noise,
     64},
    // 10-bit samples in 16-bit words, and 16-bit ones (runs only).
    {"ten_bit_noise", Filter::Area, 101, 190, 95, Aim{}, 2, 1023, Pattern::Noise, 64},
    {"ten_bit_aimed", Filter::Area, 90, 256, 100, aimed(200, 0, -30, 15), 2, 1023, Pattern::Noise,
     512},
    {"sixteen_bit_noise", Filter::Area, 61, 190, 95, Aim{}, 2, 65535, Pattern::Noise, 4096},
    // The point filters: bicubic's negative weights past the top level and below 0.
    {"bilinear_aimed", Filter::Bilinear, 90, 256, 100, aimed(220, 37, 25, -10), 1, 255,
     Pattern::Noise, 64},
    {"bicubic_stripes", Filter::Bicubic, 101, 190, 95, Aim{}, 1, 255, Pattern::Stripes, 16},
    {"bicubic_ten_bit_aimed", Filter::Bicubic, 90, 256, 100, aimed(200, 0, -30, 15), 2, 1023,
     Pattern::Noise, 512},
};

INSTANTIATE_TEST_SUITE_P(, WeightTableCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WeightCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace vorrelind::test

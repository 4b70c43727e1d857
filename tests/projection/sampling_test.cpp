// The filtered and aimed square: the general mapping against hand-computed directions, and the
// filters on textures built so that the right answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/texel_gather.h"
#include "projection/sampling/sampled_rows.h"
#include "projection_fixtures.h"

using namespace vorrelind;

namespace {

constexpr SampleFormat kGreyF32{1, SampleType::F32};

float greyAt(const TBitmap& bitmap, int x, int y) {
  float v;
  std::memcpy(&v, bitmap.scanLine(y) + 4 * static_cast<std::size_t>(x), 4);
  return v;
}

// A float grey texture whose texel (u, v) holds value(u, v).
std::unique_ptr<TBitmap> greyTexture(int W, int H, const std::function<float(int, int)>& value) {
  auto bitmap = std::make_unique<TBitmap>(W, H, kGreyF32);
  for (int v = 0; v < H; ++v)
    for (int u = 0; u < W; ++u) {
      const float f = value(u, v);
      std::memcpy(bitmap->scanLine(v) + 4 * static_cast<std::size_t>(u), &f, 4);
    }
  return bitmap;
}

// The whole N x N square made row by row into a new bitmap of these samples.
std::unique_ptr<TBitmap> square(TBitmap& texture, std::int32_t N, const Sampling& sampling,
                                SampleFormat samples) {
  auto target = std::make_unique<TBitmap>(N, N, samples);
  const SampledRows rows([&]() -> TBitmap& { return texture; }, N, texture.Width(), N, sampling,
                         *target);
  EncodeCache cache;
  for (int Y = 0; Y < N; ++Y) rows.fill(Y, *target, Y, cache);
  return target;
}

// Sample c of pixel (x, y) of a float bitmap of `channels` samples.
float floatAt(const TBitmap& floats, int x, int y, int c, int channels) {
  float f;
  std::memcpy(&f, floats.scanLine(y) + 4 * (channels * x + c), 4);
  return f;
}

// Bytes of 8-bit textures filtered into 8-bit samples against the float texture's values: each
// the value rounded, or one step from it where single precision and doubles part near a half.
// That must stay rare: a byte truncated rather than rounded, say, is off in about half of them.
struct ByteRounding {
  int samples = 0;
  int differing = 0;
  bool agrees(int byte, float value) {
    const int rounded =
        static_cast<int>(std::clamp(static_cast<double>(value), 0.0, 1.0) * 255 + 0.5);
    ++samples;
    differing += byte != rounded;
    return std::abs(byte - rounded) <= 1;
  }
  bool rare() const { return differing * 1000 <= samples; }
};

double distanceFromCentre(int X, int Y, std::int32_t N) {
  return fisheyeRadius(normalizedPosition(X, N), normalizedPosition(Y, N)) * N / 2;
}

// --- The mapping -------------------------------------------------------------------------------

struct Direction {
  std::string name;
  Aim aim;
  double xn, yn;    // a normalised position
  double col, row;  // where it must land, for W = 1000
};

class MappingDirections : public testing::TestWithParam<Direction> {};

TEST_P(MappingDirections, LandWhereWorkedOutByHand) {
  const Direction& d = GetParam();
  const TexturePoint p = AimMapping(d.aim, 1000).at(d.xn, d.yn);
  const double col = std::fmod(p.col + 1000, 1000);
  if (d.row != 0) {  // the zenith has no longitude
    EXPECT_NEAR(std::min(std::fabs(col - d.col), 1000 - std::fabs(col - d.col)), 0, 1e-6);
  }
  EXPECT_NEAR(p.row, d.row, 1e-6);
}

// Directions: the disc's top edge reads column 3W/4, its right edge column W/2, the bottom edge
// W/4; rows are polar angles, W/4 at the horizon and W/2 at the nadir.
INSTANTIATE_TEST_SUITE_P(
    , MappingDirections,
    testing::Values(Direction{"DefaultRim", {}, 0, -1, 750, 250},
                    Direction{"Fov360RimIsTheNadir", {360, 0, 0, 0}, 1, 0, 500, 500},
                    Direction{"Fov90HalfwayIsRow62p5", {90, 0, 0, 0}, -0.5, 0, 0, 62.5},
                    Direction{"Yaw90TurnsAQuarter", {180, 90, 0, 0}, 0, 0.5, 0, 125},
                    Direction{"Pitch90CentreLooksAtTheTopEdge", {180, 0, 90, 0}, 0, 0, 750, 250},
                    Direction{"Pitch90BottomEdgeIsTheZenith", {180, 0, 90, 0}, 0, 1, 0, 0},
                    Direction{
                        "Pitch30CentreIs30DegreesDown", {180, 0, 30, 0}, 0, 0, 750, 1000.0 / 12},
                    Direction{"Roll90CentreLooksAtTheRightEdge", {180, 0, 0, 90}, 0, 0, 500, 250},
                    Direction{"Roll90LeftEdgeIsTheZenith", {180, 0, 0, 90}, -1, 0, 0, 0},
                    Direction{"Pitch90ThenYaw90", {180, 90, 90, 0}, 0, 0, 500, 250}),
    [](const testing::TestParamInfo<Direction>& row) { return row.param.name; });

TEST(DefaultAim, IsTheExactMappingsPointBeforeRounding) {
  const std::int32_t N = 97;
  const std::int32_t W = 360;
  const AimMapping mapping({}, W);
  for (int Y = 0; Y < N; Y += 3)
    for (int X = 0; X < N; X += 2) {
      const double xn = normalizedPosition(X, N);
      const double yn = normalizedPosition(Y, N);
      const TexelChoice exact = exactTexel(xn, yn, W);
      if (!exact.inside) continue;
      const TexturePoint p = mapping.at(xn, yn);
      EXPECT_EQ(std::llround(p.row), exact.v) << X << ", " << Y;
      EXPECT_EQ(std::llround(p.col) % W, exact.u) << X << ", " << Y;
    }
}

// --- The filters -------------------------------------------------------------------------------

const Filter kFilters[] = {Filter::Nearest, Filter::Bilinear, Filter::Bicubic, Filter::Area};

std::string filterName(Filter filter) {
  switch (filter) {
    case Filter::Nearest:
      return "Nearest";
    case Filter::Bilinear:
      return "Bilinear";
    case Filter::Bicubic:
      return "Bicubic";
    case Filter::Area:
      return "Area";
  }
  return "";
}

class EveryFilter : public testing::TestWithParam<Filter> {};

// Deep samples are filtered in floating point and kept at their depth: a flat 16-bit texture
// comes back as exactly its value inside the disc, on a tilted dome as well.
TEST_P(EveryFilter, KeepsAFlatTextureFlatAtItsDepth) {
  const SampleFormat rgb16{3, SampleType::U16};
  TBitmap texture(240, 120, rgb16);
  const std::uint16_t value[3] = {12345, 40000, 7};
  for (int v = 0; v < 120; ++v)
    for (int u = 0; u < 240; ++u) std::memcpy(texture.scanLine(v) + 6 * u, value, 6);
  for (const Aim& aim : {Aim{}, Aim{120, 20, 25, -10}}) {
    const std::int32_t N = 48;
    const auto result = square(texture, N, {GetParam(), aim, {}}, rgb16);
    for (int Y = 0; Y < N; ++Y)
      for (int X = 0; X < N; ++X) {
        if (distanceFromCentre(X, Y, N) > N / 2.0 - 1) continue;
        std::uint16_t got[3];
        std::memcpy(got, result->scanLine(Y) + 6 * X, 6);
        ASSERT_EQ(got[0], value[0]) << X << ", " << Y;
        ASSERT_EQ(got[1], value[1]) << X << ", " << Y;
        ASSERT_EQ(got[2], value[2]) << X << ", " << Y;
      }
  }
}

// A texture whose texels hold their own column (or row) shows the position each pixel took:
// nearest its texel, the others the mapping's point itself (a ramp is reproduced by bilinear
// and Catmull-Rom interpolation, and is its own mean over a footprint symmetric about it). Pixels
// near the column seam, the centre and the rim are left out.
TEST_P(EveryFilter, ReadsTheMappingsPoint) {
  const std::int32_t W = 400;
  const std::int32_t N = 64;
  const auto columns = greyTexture(W, 200, [](int u, int) { return static_cast<float>(u); });
  const auto rows = greyTexture(W, 200, [](int, int v) { return static_cast<float>(v); });
  for (const Aim& aim : {Aim{}, Aim{200, 0, 20, 0}}) {
    const Sampling sampling{GetParam(), aim, {}};
    const auto byColumn = square(*columns, N, sampling, kGreyF32);
    const auto byRow = square(*rows, N, sampling, kGreyF32);
    const AimMapping mapping(aim, W);
    int checked = 0;
    for (int Y = 0; Y < N; ++Y)
      for (int X = 0; X < N; ++X) {
        const double rho = distanceFromCentre(X, Y, N);
        const TexturePoint p = mapping.at(normalizedPosition(X, N), normalizedPosition(Y, N));
        const double col = std::fmod(p.col, W);
        if (rho < 6 || rho > N / 2.0 - 2 || col < 60 || col > W - 60 || p.row < 4) continue;
        // Nearest: its texel. Area: the reconstruction's box is folded in by its variance, which
        // leaves a ramp a hundredth of a texel off at most.
        const double tolerance = GetParam() == Filter::Nearest ? 0.5
                                 : GetParam() == Filter::Area  ? 0.01
                                                               : 1e-3;
        EXPECT_NEAR(greyAt(*byColumn, X, Y), col, tolerance) << X << ", " << Y;
        EXPECT_NEAR(greyAt(*byRow, X, Y), p.row, tolerance) << X << ", " << Y;
        ++checked;
      }
    EXPECT_GT(checked, N * N / 3);
  }
}

// Moving the texture k columns is a yaw of k * 360 / W degrees.
TEST_P(EveryFilter, ShiftingTheTextureIsAYaw) {
  const int W = 360;
  const int k = 37;
  const auto pattern = [](int u, int v) {
    return static_cast<float>(std::sin(u * 0.3) * std::cos(v * 0.2) + 0.001 * u);
  };
  const auto texture = greyTexture(W, 180, pattern);
  const auto shifted =
      greyTexture(W, 180, [&](int u, int v) { return pattern((u - k + W) % W, v); });
  const Aim tilt{180, 0, 15, 0};
  Aim turned = tilt;
  turned.yaw = k * 360.0 / W;
  const std::int32_t N = 50;
  const auto a = square(*shifted, N, {GetParam(), tilt, {}}, kGreyF32);
  const auto b = square(*texture, N, {GetParam(), turned, {}}, kGreyF32);
  for (int Y = 0; Y < N; ++Y)
    for (int X = 0; X < N; ++X)
      ASSERT_NEAR(greyAt(*a, X, Y), greyAt(*b, X, Y), 1e-4) << X << ", " << Y;
}

// 8-bit textures, as BGR bytes and as samples, give the same bytes, and those the same values in
// floats give, rounded: the byte layouts' own read and write paths keep the channels and the
// rounding.
TEST_P(EveryFilter, EightBitTexturesMatchTheirFloatValues) {
  const int W = 240;
  const int H = 120;
  const auto byte = [](int u, int v, int c) {
    return static_cast<std::uint8_t>((u * 37 + v * 11 + c * 91 + (u * v) % 7) % 256);
  };
  const SampleFormat rgbF32{3, SampleType::F32};
  TBitmap bgr(W, H, 24);
  TBitmap samples(W, H, kRgb8);
  TBitmap floats(W, H, rgbF32);
  for (int v = 0; v < H; ++v)
    for (int u = 0; u < W; ++u)
      for (int c = 0; c < 3; ++c) {
        bgr.scanLine(v)[3 * u + 2 - c] = byte(u, v, c);
        samples.scanLine(v)[3 * u + c] = byte(u, v, c);
        const float f = static_cast<float>(byte(u, v, c)) / 255.0f;
        std::memcpy(floats.scanLine(v) + 12 * u + 4 * c, &f, 4);
      }
  const std::int32_t N = 60;
  for (const Aim& aim : {Aim{}, Aim{200, 10, 20, 0}}) {
    const Sampling sampling{GetParam(), aim, {}};
    const auto expected = square(floats, N, sampling, rgbF32);
    TBitmap fromBgr(N, N, 24);  // a 24-bit canvas, as a BMP result has
    const SampledRows rows([&]() -> TBitmap& { return bgr; }, N, W, N, sampling, fromBgr);
    EncodeCache cache;
    for (int Y = 0; Y < N; ++Y) rows.fill(Y, fromBgr, Y, cache);
    const auto fromSamples = square(samples, N, sampling, kRgb8);
    ByteRounding rounding;
    for (int Y = 0; Y < N; ++Y)
      for (int X = 0; X < N; ++X) {
        if (distanceFromCentre(X, Y, N) > N / 2.0 - 1) continue;
        for (int c = 0; c < 3; ++c) {
          const float f = floatAt(*expected, X, Y, c, 3);
          const int bgrByte = fromBgr.scanLine(Y)[3 * X + 2 - c];
          ASSERT_TRUE(rounding.agrees(bgrByte, f)) << X << ", " << Y << ", " << c;
          ASSERT_EQ(fromSamples->scanLine(Y)[3 * X + c], bgrByte) << X << ", " << Y << ", " << c;
        }
      }
    EXPECT_TRUE(rounding.rare()) << rounding.differing << " of " << rounding.samples;
  }
}

// A transparent outside on 8-bit textures: 24-bit BGR into a 32-bit BGRA canvas, and RGBA samples
// into the same samples, hold what the same values in floats give: the colours rounded (as
// ByteRounding allows), the alpha opaque inside (the texture's own where it has one), zeros
// outside, and the rim's covered share under area.
TEST_P(EveryFilter, TransparentOutsideOnBytes) {
  const int W = 240;
  const int H = 120;
  const std::int32_t N = 60;
  const auto byte = [](int u, int v, int c) {
    return static_cast<std::uint8_t>(c == 3 ? 120 + (u * 7 + v) % 130
                                            : (u * 37 + v * 11 + c * 91 + (u * v) % 7) % 256);
  };
  const Sampling sampling{GetParam(), Aim{}, {Outside::Kind::Transparent, clBlack}};
  const SampleFormat rgbaF32{4, SampleType::F32};
  ByteRounding rounding;
  for (const int channels : {3, 4}) {
    TBitmap floats(W, H, SampleFormat{channels, SampleType::F32});
    TBitmap samples(W, H, SampleFormat{channels, SampleType::U8});
    TBitmap bgr(W, H, 24);
    for (int v = 0; v < H; ++v)
      for (int u = 0; u < W; ++u)
        for (int c = 0; c < channels; ++c) {
          const float f = static_cast<float>(byte(u, v, c)) / 255.0f;
          std::memcpy(floats.scanLine(v) + 4 * (channels * u + c), &f, 4);
          samples.scanLine(v)[channels * u + c] = byte(u, v, c);
          if (c < 3) bgr.scanLine(v)[3 * u + 2 - c] = byte(u, v, c);
        }
    const auto wanted = square(floats, N, sampling, rgbaF32);
    std::unique_ptr<TBitmap> got;
    if (channels == 3) {
      got = std::make_unique<TBitmap>(N, N, 32, std::vector<TColor>{},
                                      ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000});
      const SampledRows rows([&]() -> TBitmap& { return bgr; }, N, W, N, sampling, *got);
      EncodeCache cache;
      for (int Y = 0; Y < N; ++Y) rows.fill(Y, *got, Y, cache);
    } else {
      got = square(samples, N, sampling, SampleFormat{4, SampleType::U8});
    }
    for (int Y = 0; Y < N; ++Y)
      for (int X = 0; X < N; ++X) {
        const std::uint8_t* p = got->scanLine(Y) + 4 * X;
        const int rgba[4] = {channels == 3 ? p[2] : p[0], p[1], channels == 3 ? p[0] : p[2], p[3]};
        const float alpha = floatAt(*wanted, X, Y, 3, 4);
        for (int c = 0; c < 4; ++c) {
          const float value = floatAt(*wanted, X, Y, c, 4);
          if (alpha == 0) {
            ASSERT_EQ(rgba[c], 0) << X << ", " << Y << ", " << c;
          } else if (c == 3 && channels == 3) {  // the covered share, the texture being opaque
            ASSERT_EQ(rgba[c], static_cast<int>(value * 255 + 0.5)) << X << ", " << Y;
          } else {
            ASSERT_TRUE(rounding.agrees(rgba[c], value)) << X << ", " << Y << ", " << c;
          }
        }
      }
  }
  EXPECT_TRUE(rounding.rare()) << rounding.differing << " of " << rounding.samples;
}

INSTANTIATE_TEST_SUITE_P(, EveryFilter, testing::ValuesIn(kFilters),
                         [](const testing::TestParamInfo<Filter>& row) {
                           return filterName(row.param);
                         });

// Bilinear, bicubic and area over 8-bit textures at each vector level: rows without padding whose
// last texel ends the buffer (fov 360 reads the bottom row), texels of one to four samples and
// 24-bit BGR, the seam, and rows not a whole number of vector steps all give the portable loops'
// bytes, which are the float texture's result rounded (ByteRounding).
class FilteredBytes : public testing::TestWithParam<std::tuple<Filter, SimdLevel>> {};

TEST_P(FilteredBytes, GiveThePortableBytesToTheBuffersEnd) {
  const auto [filter, simd] = GetParam();
  if (!processorSupports(simd)) GTEST_SKIP() << "the processor lacks this level";
  const int W = 128;  // rows without padding for every layout here
  const int H = W / 2;
  const auto byte = [](int u, int v, int c) {
    return static_cast<std::uint8_t>((u * 53 + v * 29 + c * 97 + (u * v) % 11) % 256);
  };
  const std::int32_t N = 61;
  const Aim aims[] = {Aim{360, 0, 0, 0}, Aim{360, 17, 30, 10}};
  // Every result of a level: per aim, the BGR square and then those of one to four samples.
  const auto resultsAt = [&](SimdLevel level) {
    const test::SimdLevelScope scope(level);
    std::vector<std::unique_ptr<TBitmap>> results;
    for (const Aim& aim : aims) {
      const Sampling sampling{filter, aim, {}};
      // 24-bit BGR into 24-bit BGR.
      TBitmap bgr(W, H, 24);
      EXPECT_EQ(bgr.stride(), std::size_t{3} * W);
      for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u)
          for (int c = 0; c < 3; ++c) bgr.scanLine(v)[3 * u + 2 - c] = byte(u, v, c);
      auto fromBgr = std::make_unique<TBitmap>(N, N, 24);
      const SampledRows rows([&]() -> TBitmap& { return bgr; }, N, W, N, sampling, *fromBgr);
      EncodeCache cache;
      for (int Y = 0; Y < N; ++Y) rows.fill(Y, *fromBgr, Y, cache);
      results.push_back(std::move(fromBgr));
      // Samples into the same samples.
      for (int channels = 1; channels <= 4; ++channels) {
        const SampleFormat bytes{channels, SampleType::U8};
        TBitmap texture(W, H, bytes);
        EXPECT_EQ(texture.stride(), static_cast<std::size_t>(channels * W));
        for (int v = 0; v < H; ++v)
          for (int u = 0; u < W; ++u)
            for (int c = 0; c < channels; ++c)
              texture.scanLine(v)[channels * u + c] = byte(u, v, c);
        results.push_back(square(texture, N, sampling, bytes));
      }
    }
    return results;
  };
  const auto portable = resultsAt(SimdLevel::Baseline);
  const auto got = resultsAt(simd);
  ASSERT_EQ(got.size(), portable.size());
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_TRUE(test::bytesOf(*got[k]) == test::bytesOf(*portable[k]))
        << "result " << k << " differs from the portable loops'";
  // The portable bytes against the float texture's values, rounded.
  ByteRounding rounding;
  for (std::size_t a = 0; a < std::size(aims); ++a) {
    const Sampling sampling{filter, aims[a], {}};
    for (int channels = 1; channels <= 4; ++channels) {
      auto floats = std::make_unique<TBitmap>(W, H, SampleFormat{channels, SampleType::F32});
      for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u)
          for (int c = 0; c < channels; ++c) {
            const float f = static_cast<float>(byte(u, v, c)) / 255.0f;
            std::memcpy(floats->scanLine(v) + 4 * (channels * u + c), &f, 4);
          }
      const auto wanted = square(*floats, N, sampling, floats->sampleFormat());
      const TBitmap& bytes = *portable[a * 5 + static_cast<std::size_t>(channels)];
      for (int Y = 0; Y < N; ++Y)
        for (int X = 0; X < N; ++X)
          for (int c = 0; c < channels; ++c)
            ASSERT_TRUE(rounding.agrees(bytes.scanLine(Y)[channels * X + c],
                                        floatAt(*wanted, X, Y, c, channels)))
                << channels << " samples " << X << ", " << Y << ", " << c;
      if (channels != 3) continue;
      // The BGR square holds the same values in the opposite order.
      const TBitmap& bgr = *portable[a * 5];
      for (int Y = 0; Y < N; ++Y)
        for (int X = 0; X < N; ++X)
          for (int c = 0; c < 3; ++c)
            ASSERT_TRUE(
                rounding.agrees(bgr.scanLine(Y)[3 * X + 2 - c], floatAt(*wanted, X, Y, c, 3)))
                << "BGR " << X << ", " << Y << ", " << c;
    }
  }
  EXPECT_TRUE(rounding.rare()) << rounding.differing << " of " << rounding.samples;
}

INSTANTIATE_TEST_SUITE_P(, FilteredBytes,
                         testing::Combine(testing::Values(Filter::Bilinear, Filter::Bicubic,
                                                          Filter::Area),
                                          testing::ValuesIn(kSimdLevels)),
                         [](const auto& row) {
                           return filterName(std::get<Filter>(row.param)) + "_" +
                                  simdLevelName(std::get<SimdLevel>(row.param));
                         });

// A band made a few columns at a time down its rows, stored top down or bottom up, holds the
// rows that fill() makes one by one: across several tiles and a narrower last one, for an aim
// whose footprints differ along every row, with the footprints worked out or from a table.
class BandsOfRows : public testing::TestWithParam<Filter> {};

TEST_P(BandsOfRows, HoldTheRowsMadeOneByOne) {
  const int W = 256;
  TBitmap texture(W, W / 2, 24);
  for (int v = 0; v < W / 2; ++v)
    for (int b = 0; b < 3 * W; ++b)
      texture.scanLine(v)[b] = static_cast<std::uint8_t>((b * 37 + v * 101 + (b * v) % 13) % 256);
  const std::int32_t N = 300;
  const Sampling sampling{GetParam(), Aim{200, 15, 20, 5}, {}};
  const auto wanted = square(texture, N, sampling, kRgb8);
  const auto table =
      std::make_shared<const SamplingTable>(sampling.aim, sampling.filter, N, W, N, N);
  const int first = 100;
  const int count = 90;
  for (const bool tabled : {false, true}) {
    const SampledRows rows([&]() -> TBitmap& { return texture; }, N, W, N, sampling, *wanted,
                           tabled ? table : nullptr);
    for (const int step : {1, -1}) {
      TBitmap band(N, count, kRgb8);
      EncodeCache cache;
      rows.fillBand(first, first + count, band, step == 1 ? 0 : count - 1, step, cache);
      for (int k = 0; k < count; ++k) {
        const int row = step == 1 ? k : count - 1 - k;
        ASSERT_EQ(std::memcmp(band.scanLine(row), wanted->scanLine(first + k), band.stride()), 0)
            << "square row " << first + k << ", step " << step << (tabled ? ", table" : "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, BandsOfRows, testing::ValuesIn(kFilters),
                         [](const testing::TestParamInfo<Filter>& row) {
                           return filterName(row.param);
                         });

// fov 360 takes the rim to the nadir: the rim's pixels read the bottom row, through the clamp.
TEST(Fov360, ReachesTheBottomRow) {
  const auto rows = greyTexture(200, 100, [](int, int v) { return static_cast<float>(v); });
  const std::int32_t N = 40;
  const auto result = square(*rows, N, {Filter::Nearest, {360, 0, 0, 0}, {}}, kGreyF32);
  EXPECT_EQ(greyAt(*result, N / 2, 0), 99.0f);     // the top of the rim
  EXPECT_EQ(greyAt(*result, N / 2, N / 2), 0.0f);  // the centre, the zenith
}

// Alternating black and white columns, over the inner disc where a pixel spans 4 columns or
// more: the area filter gives nearly flat mid-grey, where nearest picks black or white.
TEST(AreaFilter, AveragesColumnsNearTheCentre) {
  const std::int32_t W = 1024;
  const std::int32_t N = 256;
  const auto stripes = greyTexture(W, W / 2, [](int u, int) { return static_cast<float>(u % 2); });
  const auto area = square(*stripes, N, {Filter::Area, {}, {}}, kGreyF32);
  const auto nearest = square(*stripes, N, {Filter::Bilinear, {}, {}}, kGreyF32);
  double areaSquares = 0;
  double nearestSquares = 0;
  int count = 0;
  for (int Y = 0; Y < N; ++Y)
    for (int X = 0; X < N; ++X) {
      if (distanceFromCentre(X, Y, N) >= W / (8 * std::numbers::pi)) continue;
      areaSquares += std::pow(greyAt(*area, X, Y) - 0.5, 2);
      nearestSquares += std::pow(greyAt(*nearest, X, Y) - 0.5, 2);
      ++count;
    }
  ASSERT_GT(count, 100);
  EXPECT_LT(std::sqrt(areaSquares / count), 0.02);
  EXPECT_GT(std::sqrt(nearestSquares / count), 0.1);
}

// The footprints of a table are those worked out row by row.
// 8-bit samples written onto the same samples with an outside colour: each colour blends with
// it by the covered share, and the alpha with an opaque outside.
TEST(PixelWriter, BlendsBytesWithTheOutsideColour) {
  const SampleFormat rgba8{4, SampleType::U8};
  TBitmap target(3, 1, rgba8);
  const PixelWriter writer(rgba8, target, {Outside::Kind::Colour, rgbColor(51, 102, 153)});
  const float values[] = {1, 0, 0.5f, 0.5f, 1, 0, 0.5f, 0.5f, 1, 0, 0.5f, 0.5f};
  const float coverage[] = {0, 0.5f, 1};
  EncodeCache cache;
  writer.write(target, 0, 0, 3, values, coverage, cache);
  const std::vector<int> want = {51, 102, 153, 255, 153, 51, 140, 191, 255, 0, 128, 128};
  EXPECT_EQ(std::vector<int>(target.scanLine(0), target.scanLine(0) + 12), want);
}

// The point filters' points, worked out a tile of 128 pixels at a time without footprints, are
// those a row's footprints hold (as a table holds them), and so is their coverage: the rows made
// from a table and from tiles must agree to the bit.
TEST(SamplingPlan, PointsOfTilesAreTheRowsFootprints) {
  constexpr int kTile = 128;
  for (const Aim& aim : {Aim{}, Aim{200, 10, 25, 5}})
    for (const std::int32_t N : {61, 301, 1000}) {
      const SamplingPlan plan(aim, Filter::Bilinear, N, 300);
      std::vector<Footprint> whole(static_cast<std::size_t>(N));
      for (int Y = 0; Y < N; ++Y) {
        plan.row(Y, N, whole.data());
        for (int x0 = 0; x0 < N; x0 += kTile) {
          const int count = std::min(kTile, N - x0);
          double col[kTile];
          double row[kTile];
          float coverage[kTile];
          plan.points(Y, x0, count, col, row, coverage);
          for (int i = 0; i < count; ++i) {
            const Footprint& f = whole[static_cast<std::size_t>(x0 + i)];
            ASSERT_EQ(coverage[i], f.coverage) << N << ": " << x0 + i << ", " << Y;
            if (coverage[i] > 0) {
              ASSERT_TRUE(col[i] == f.col && row[i] == f.row) << N << ": " << x0 + i << ", " << Y;
            }
          }
        }
      }
    }
}

TEST(SamplingTable, HoldsEachRowsFootprints) {
  const Aim aim{150, 10, 20, 30};
  const SamplingTable table(aim, Filter::Area, 40, 300, 35, 38, 2);
  const SamplingPlan plan(aim, Filter::Area, 40, 300);
  std::vector<Footprint> row(35);
  for (int Y = 0; Y < 38; ++Y) {
    plan.row(Y, 35, row.data());
    for (int X = 0; X < 35; ++X) {
      const Footprint& a = row[X];
      const Footprint& b = table.row(Y)[X];
      ASSERT_TRUE(a.col == b.col && a.row == b.row && a.colWidth == b.colWidth &&
                  a.colWidth2 == b.colWidth2 && a.rowWidth == b.rowWidth &&
                  a.rowWidth2 == b.rowWidth2 && a.coverage == b.coverage)
          << X << ", " << Y;
    }
  }
}

}  // namespace

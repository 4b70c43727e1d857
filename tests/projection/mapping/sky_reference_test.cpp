// The plain reference of the general mapping: the filtered fisheye path's pixels for an equirect
// input, dome masters read back as fisheye inputs, the way back to a panorama and on to the dome
// again, and texels of any layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_reference.h"
#include "projection/exact/texel_gather.h"
#include "projection/mapping/sky_reference.h"
#include "projection/sampling/sampled_rows.h"
#include "sky_fixtures.h"

using namespace vorrelind;
using namespace vorrelind::test;

namespace {

constexpr SampleFormat kGreyF32{1, SampleType::F32};

float floatAt(const TBitmap& bitmap, int x, int y) {
  float v;
  std::memcpy(&v, bitmap.scanLine(y) + 4 * static_cast<std::size_t>(x), 4);
  return v;
}

// A float grey texture of noise: every texel its own value, so a texel read in the wrong place
// shows.
std::unique_ptr<TBitmap> noiseTexture(int W, int H) {
  auto bitmap = std::make_unique<TBitmap>(W, H, kGreyF32);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0, 1);
  for (int v = 0; v < H; ++v)
    for (int u = 0; u < W; ++u) {
      const float f = value(random);
      std::memcpy(bitmap->scanLine(v) + 4 * static_cast<std::size_t>(u), &f, 4);
    }
  return bitmap;
}

struct FilteredCase {
  const char* name;
  Filter filter;
  Aim aim;
};

const FilteredCase kFiltered[] = {
    {"NearestDefault", Filter::Nearest, {}},
    {"NearestAimed", Filter::Nearest, {200, 30, 50, -10}},
    {"BilinearDefault", Filter::Bilinear, {}},
    {"BilinearOverThePole", Filter::Bilinear, {120, 0, 10, 0}},
    {"BilinearToTheNadir", Filter::Bilinear, {360, 15, 0, 0}},
    {"BicubicDefault", Filter::Bicubic, {}},
    {"BicubicAimed", Filter::Bicubic, {150, -40, 100, 20}},
};

class FilteredPath : public testing::TestWithParam<FilteredCase> {};

// An equirect input's equidistant circle is what the filtered fisheye path makes: its points,
// its wrap and its pole rows, filter by filter.
TEST_P(FilteredPath, GivesTheFilteredFisheyesPixels) {
  const FilteredCase& c = GetParam();
  constexpr int kN = 96;
  constexpr int kW = 200;
  auto texture = noiseTexture(kW, kW / 2);
  Sampling sampling;
  sampling.filter = c.filter;
  sampling.aim = c.aim;
  TBitmap filtered(kN, kN, kGreyF32);
  const SampledRows rows([&]() -> TBitmap& { return *texture; }, kN, kW, kN, sampling, filtered);
  EncodeCache cache;
  for (int Y = 0; Y < kN; ++Y) rows.fill(Y, filtered, Y, cache);
  SkyJob job;
  job.sampling = sampling;
  TBitmap reference(kN, kN, kGreyF32);
  ProjectSkyReference(*texture, job, reference);
  for (int Y = 0; Y < kN; ++Y)
    for (int X = 0; X < kN; ++X)
      ASSERT_NEAR(floatAt(reference, X, Y), floatAt(filtered, X, Y), 2e-6) << X << ", " << Y;
}

INSTANTIATE_TEST_SUITE_P(Filters, FilteredPath, testing::ValuesIn(kFiltered),
                         [](const auto& row) { return std::string(row.param.name); });

// Bytes of a 24-bit bitmap.
std::vector<std::uint8_t> bytesOf(const TBitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < bitmap.Height(); ++y)
    bytes.insert(bytes.end(), bitmap.scanLine(y), bitmap.scanLine(y) + 3 * bitmap.Width());
  return bytes;
}

// A panorama of distinct colours, one per texel.
std::unique_ptr<TBitmap> codedPanorama(int W) {
  auto bitmap = std::make_unique<TBitmap>(W, W / 2, kRgb8);
  for (int v = 0; v < W / 2; ++v)
    for (int u = 0; u < W; ++u) {
      std::uint8_t* p = bitmap->scanLine(v) + 3 * static_cast<std::size_t>(u);
      p[0] = static_cast<std::uint8_t>(u);
      p[1] = static_cast<std::uint8_t>(v);
      p[2] = static_cast<std::uint8_t>(37 * u + 11 * v);
    }
  return bitmap;
}

// The exact mapping's dome master, read back as an equidistant 180-degree fisheye input and
// projected to a dome of its size: the same pixels.
TEST(DomeMasterReadBack, GivesTheDomeMasterBack) {
  constexpr int kN = 128;
  constexpr int kW = 512;
  auto pano = codedPanorama(kW);
  TBitmap dome(kN, kN, kRgb8);
  ProjectFisheyeReference([&]() -> TBitmap& { return *pano; }, [&]() -> TBitmap& { return dome; },
                          kN, kW, {});
  SkyJob job;
  job.input.kind = SkyInput::Kind::Fisheye;
  const auto back = projectRgb(dome, job, kN, kN);
  EXPECT_EQ(bytesOf(*back), bytesOf(dome));
}

struct LensCase {
  const char* name;
  Lens lens;
  double fov;
};

const LensCase kLenses[] = {
    {"Equisolid200", Lens::Equisolid, 200},
    {"Stereographic160", Lens::Stereographic, 160},
    {"Orthographic180", Lens::Orthographic, 180},
};

class LensDomeReadBack : public testing::TestWithParam<LensCase> {};

// A dome through any lens, read back as a fisheye input of that lens and field: the same pixels,
// for nearest and (reading a texel at its own centre) bilinear.
TEST_P(LensDomeReadBack, GivesTheDomeBack) {
  const LensCase& c = GetParam();
  constexpr int kN = 120;
  auto pano = codedPanorama(400);
  SkyJob job;
  job.view.lens = c.lens;
  job.sampling.aim.fov = c.fov;
  job.sampling.aim.pitch = 30;
  const auto dome = projectRgb(*pano, job, kN, kN);
  SkyJob back;
  back.view.lens = c.lens;
  back.sampling.aim.fov = c.fov;
  back.input.kind = SkyInput::Kind::Fisheye;
  back.input.lens = c.lens;
  back.input.fov = c.fov;
  EXPECT_EQ(bytesOf(*projectRgb(*dome, back, kN, kN)), bytesOf(*dome));
  back.sampling.filter = Filter::Bilinear;
  EXPECT_EQ(bytesOf(*projectRgb(*dome, back, kN, kN)), bytesOf(*dome));
}

INSTANTIATE_TEST_SUITE_P(Lenses, LensDomeReadBack, testing::ValuesIn(kLenses),
                         [](const auto& row) { return std::string(row.param.name); });

struct WayBackCase {
  const char* name;
  Filter filter;
  double minPsnr;
};

const WayBackCase kWayBack[] = {
    {"Bilinear", Filter::Bilinear, 50},
    {"Bicubic", Filter::Bicubic, 50},
};

class WayBack : public testing::TestWithParam<WayBackCase> {};

// A smooth panorama's dome master taken back to a panorama and projected again: the dome master
// within the filter's error, on the disc (the rim too: a filter reading past the circle there
// took in the black around it, 39 dB).
TEST_P(WayBack, DomeToPanoramaToDomeKeepsTheDome) {
  constexpr int kN = 512;
  constexpr int kW = 1024;
  const auto pano = panorama(kW, smoothSky);
  SkyJob forward;
  forward.sampling.filter = GetParam().filter;
  const auto dome = projectRgb(*pano, forward, kN, kN);
  SkyJob toPanorama = forward;
  toPanorama.view.kind = SkyView::Kind::Equirect;
  toPanorama.input.kind = SkyInput::Kind::Fisheye;
  const auto back = projectRgb(*dome, toPanorama, kW, kW / 2);
  const auto again = projectRgb(*back, forward, kN, kN);
  const Difference d = compareRgb(*dome, *again, [&](int x, int y) {
    return !(fisheyeRadius(normalizedPosition(x, kN), normalizedPosition(y, kN)) > 1);
  });
  std::cout << GetParam().name << ": dome -> panorama -> dome " << d.psnr << " dB\n";
  EXPECT_GE(d.psnr, GetParam().minPsnr);
}

INSTANTIATE_TEST_SUITE_P(Filters, WayBack, testing::ValuesIn(kWayBack),
                         [](const auto& row) { return std::string(row.param.name); });

// Texels of any layout come out in the texture's scale: a paletted texture as the colours of its
// palette, 16-bit samples as they are.
TEST(TexelLayouts, ReadInTheTexturesScale) {
  constexpr int kN = 40;
  constexpr int kW = 64;
  std::vector<TColor> palette;
  for (int i = 0; i < 256; ++i)
    palette.push_back(rgbColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(7 * i)));
  TBitmap indexed(kW, kW / 2, 8, palette);
  TBitmap colours(kW, kW / 2, kRgb8);
  TBitmap deep(kW, kW / 2, SampleFormat{3, SampleType::U16});
  for (int v = 0; v < kW / 2; ++v)
    for (int u = 0; u < kW; ++u) {
      const int index = (u * 5 + v * 3) % 256;
      indexed.scanLine(v)[u] = static_cast<std::uint8_t>(index);
      colours.setPixel(u, v, palette[static_cast<std::size_t>(index)]);
      const std::uint16_t samples[3] = {static_cast<std::uint16_t>(257 * redOf(palette[index])),
                                        static_cast<std::uint16_t>(257 * greenOf(palette[index])),
                                        static_cast<std::uint16_t>(257 * blueOf(palette[index]))};
      std::memcpy(deep.scanLine(v) + 6 * static_cast<std::size_t>(u), samples, 6);
    }
  SkyJob job;
  job.sampling.filter = Filter::Bilinear;
  job.sampling.aim.pitch = 40;
  const SkyReference fromColours(colours, job, kN, kN);
  const SkyReference fromIndexed(indexed, job, kN, kN);
  const SkyReference fromDeep(deep, job, kN, kN);
  EXPECT_EQ(fromIndexed.format(), kRgb8);
  EXPECT_EQ(fromDeep.format(), (SampleFormat{3, SampleType::U16}));
  std::vector<float> a(3 * kN), b(3 * kN), d(3 * kN), coverage(kN), coverage2(kN);
  for (int Y = 0; Y < kN; ++Y) {
    fromColours.row(Y, a.data(), coverage.data());
    fromIndexed.row(Y, b.data(), coverage2.data());
    EXPECT_EQ(coverage, coverage2);
    fromDeep.row(Y, d.data(), coverage2.data());
    for (int i = 0; i < 3 * kN; ++i) {
      ASSERT_EQ(a[i], b[i]) << i << " of row " << Y;
      ASSERT_NEAR(a[i], d[i], 1e-6) << i << " of row " << Y;
    }
  }
}

// The area filter belongs to the fast rows; the plain reference says it has none.
TEST(SkyReferenceFilters, RefusesTheAreaFilter) {
  TBitmap texture(16, 8, kRgb8);
  SkyJob job;
  job.sampling.filter = Filter::Area;
  EXPECT_THROW(SkyReference(texture, job, 8, 8), std::invalid_argument);
}

}  // namespace

// The area filter on the general mapping: SkyRows' loops against the plain reference, and a flat
// texture staying flat wherever a pixel is covered (cube edges and corners, an equirect's poles,
// large reductions, the rims).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "projection/mapping/sky_rows.h"
#include "sky_rows_fixtures.h"

using namespace vorrelind;
using namespace vorrelind::test;

namespace {

struct AreaCase {
  const char* name;
  SkyInput::Kind input;
  int textureWidth;
  int textureHeight;
  SkyView view;
  Aim aim;
  TextureKind texture;
  int width;  // the view's; its height is the width (a dome) or half of it (an equirect)
};

void PrintTo(const AreaCase& c, std::ostream* out) {
  *out << c.name;
}

SkyJob jobOf(const AreaCase& c) {
  SkyJob job;
  job.input.kind = c.input;
  job.view = c.view;
  job.sampling.filter = Filter::Area;
  job.sampling.aim = c.aim;
  return job;
}

int heightOf(const AreaCase& c) {
  return c.view.kind == SkyView::Kind::Dome ? c.width : c.width / 2;
}

constexpr SkyView kDome{};
constexpr SkyView kFullEquisolid{SkyView::Kind::Dome, Lens::Equisolid, Frame::Full};
constexpr SkyView kStereographic{SkyView::Kind::Dome, Lens::Stereographic, Frame::Circle};
constexpr SkyView kOrthographicFull{SkyView::Kind::Dome, Lens::Orthographic, Frame::Full};
constexpr SkyView kEquirectView{SkyView::Kind::Equirect, Lens::Equidistant, Frame::Circle};
constexpr Aim kTilted{200, 30, 50, -20};

// Reductions (footprints of many texels, the poles' wide ones), enlargements (a texel over many
// pixels) and the rims of every frame, on each input.
const AreaCase kCases[] = {
    {"equirect_reduced_pole",
     SkyInput::Kind::Equirect,
     512,
     256,
     kDome,
     {},
     TextureKind::Bgr24,
     40},
    {"equirect_tilted_full", SkyInput::Kind::Equirect, 96, 48, kFullEquisolid, kTilted,
     TextureKind::RgbF32, 40},
    {"equirect_to_equirect_poles",
     SkyInput::Kind::Equirect,
     256,
     128,
     kEquirectView,
     {180, 10, 30, 0},
     TextureKind::Grey8,
     64},
    {"equirect180_stereographic", SkyInput::Kind::Equirect180, 64, 64, kStereographic, kTilted,
     TextureKind::Rgba16, 40},
    {"c3x2_enlarged", SkyInput::Kind::Cube3x2, 24, 16, kDome, {}, TextureKind::Bgr24, 48},
    {"c3x2_reduced_tilted", SkyInput::Kind::Cube3x2, 384, 256, kFullEquisolid, kTilted,
     TextureKind::Grey8, 40},
    {"c6x1_orthographic",
     SkyInput::Kind::Cube6x1,
     192,
     32,
     kOrthographicFull,
     {150, 0, 20, 0},
     TextureKind::RgbF32,
     40},
    {"c1x6_to_equirect",
     SkyInput::Kind::Cube1x6,
     32,
     192,
     kEquirectView,
     {},
     TextureKind::Rgba16,
     64},
    {"fisheye_to_equirect",
     SkyInput::Kind::Fisheye,
     96,
     96,
     kEquirectView,
     {},
     TextureKind::Bgr24,
     64},
    {"fisheye_tilted", SkyInput::Kind::Fisheye, 80, 64, kStereographic, kTilted, TextureKind::Grey8,
     40},
};

std::string caseName(const ::testing::TestParamInfo<AreaCase>& row) {
  return row.param.name;
}

class SkyAreaAgainstReference : public ::testing::TestWithParam<AreaCase> {};

// The loops map the corners a span shares once and read the texture in place: the same points,
// the same texels and the same sums as the reference's, so the same pixels.
TEST_P(SkyAreaAgainstReference, GivesTheReferencePixels) {
  const AreaCase& c = GetParam();
  const auto texture = scatteredTexture(c.texture, c.textureWidth, c.textureHeight);
  const SkyJob job = jobOf(c);
  auto expected = resultFor(*texture, c.width, heightOf(c));
  projectReference(*texture, job, *expected);
  auto made = resultFor(*texture, c.width, heightOf(c));
  projectSkyRows(*texture, job, c.width, heightOf(c), *made);
  EXPECT_EQ(pixelBytes(*made), pixelBytes(*expected));
}

INSTANTIATE_TEST_SUITE_P(Inputs, SkyAreaAgainstReference, ::testing::ValuesIn(kCases), caseName);

class SkyAreaFlat : public ::testing::TestWithParam<AreaCase> {};

// A flat texture gives its value at every covered pixel, whatever the footprint spans; with a
// transparent outside the colour is the mean alone and the alpha the coverage. Pixels are
// covered throughout the inside and partly along the rims.
TEST_P(SkyAreaFlat, KeepsAFlatTextureFlat) {
  const AreaCase& c = GetParam();
  const auto texture = flatTexture(TextureKind::RgbF32, c.textureWidth, c.textureHeight);
  SkyJob job = jobOf(c);
  job.sampling.outside.kind = Outside::Kind::Transparent;
  const int height = heightOf(c);
  TBitmap result(c.width, height, SampleFormat{4, SampleType::F32});
  projectSkyRows(*texture, job, c.width, height, result);
  const float flat = flatValue(TextureKind::RgbF32);
  int whole = 0;
  int partly = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const float alpha = floatSample(result, x, y, 3, 4);
      ASSERT_GE(alpha, 0.0f);
      ASSERT_LE(alpha, 1.0f);
      whole += alpha == 1.0f;
      partly += alpha > 0.0f && alpha < 1.0f;
      if (alpha == 0.0f) continue;
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_NEAR(floatSample(result, x, y, ch, 4), flat, 1e-6) << x << ", " << y;
    }
  EXPECT_GT(whole, c.width * height / 8);
  if (c.view.kind == SkyView::Kind::Dome && c.view.frame == Frame::Circle) {
    EXPECT_GT(partly, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SkyAreaFlat, ::testing::ValuesIn(kCases), caseName);

}  // namespace

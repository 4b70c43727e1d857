// A cube strip's face edges show no line under bilinear, bicubic or the area filter: a smooth
// sky drawn into a cube strip and into a panorama, each taken to a dome master (or a panorama)
// with the same filter, differ no more along the faces' edges than elsewhere. A filter that
// stopped at a face's edge, or read the neighbour's nearest texel rather than its sample where
// the texel past the edge looks, would leave a first-order error along every edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include "projection/mapping/cube_source.h"
#include "projection/mapping/sky_mapping.h"
#include "sky_rows_fixtures.h"

using namespace vorrelind;
using namespace vorrelind::test;

namespace {

// A smooth sky with some curvature everywhere, so that no filter reproduces it exactly.
float sky(const Direction& d) {
  return static_cast<float>(0.5 + 0.25 * d.x * d.y + 0.2 * std::sin(2.5 * d.z + 1.5 * d.x) +
                            0.1 * d.y);
}

Direction unit(const Direction& d) {
  const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x / n, d.y / n, d.z / n};
}

void setGrey(TBitmap& bitmap, int column, int row, float value) {
  std::memcpy(bitmap.scanLine(row) + 4 * static_cast<std::size_t>(column), &value, 4);
}

// The sky as an equirect panorama, texel (u, v) showing azimuth pi - 2 pi u / W and polar angle
// 2 pi v / W.
std::unique_ptr<TBitmap> panoramaOfSky(int W) {
  auto texture = std::make_unique<TBitmap>(W, W / 2, SampleFormat{1, SampleType::F32});
  for (int v = 0; v < W / 2; ++v)
    for (int u = 0; u < W; ++u) {
      const double azimuth = std::numbers::pi - 2 * std::numbers::pi * u / W;
      const double polar = 2 * std::numbers::pi * v / W;
      setGrey(*texture, u, v,
              sky({std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                   std::cos(polar)}));
    }
  return texture;
}

// The sky as a cube strip, each texel holding the sky at its centre's direction.
std::unique_ptr<TBitmap> stripOfSky(SkyInput::Kind kind, int F) {
  const int across = kind == SkyInput::Kind::Cube3x2 ? 3 : kind == SkyInput::Kind::Cube6x1 ? 6 : 1;
  const int down = 6 / across;
  auto texture = std::make_unique<TBitmap>(across * F, down * F, SampleFormat{1, SampleType::F32});
  const CubeSource cube(kind, {0, 0, across * F, down * F});
  for (int face = 0; face < CubeSource::kFaces; ++face)
    for (int j = 0; j < F; ++j)
      for (int i = 0; i < F; ++i) {
        double column;
        double row;
        cube.texturePosition({face, static_cast<double>(i), static_cast<double>(j)}, column, row);
        setGrey(*texture, static_cast<int>(column), static_cast<int>(row),
                sky(unit(cube.faceDirection(face, i, j))));
      }
  return texture;
}

struct SeamCase {
  const char* name;
  Filter filter;
  SkyInput::Kind strip;
  SkyView view;
  Aim aim;
};

void PrintTo(const SeamCase& c, std::ostream* out) {
  *out << c.name;
}

class SkyCubeSeams : public ::testing::TestWithParam<SeamCase> {};

TEST_P(SkyCubeSeams, ShowNoLineAlongTheFacesEdges) {
  const SeamCase& c = GetParam();
  constexpr int kF = 96;
  constexpr int kN = 160;
  const auto panorama = panoramaOfSky(4 * kF);
  const auto strip = stripOfSky(c.strip, kF);
  SkyJob job;
  job.view = c.view;
  job.sampling.filter = c.filter;
  job.sampling.aim = c.aim;
  SkyJob fromStrip = job;
  fromStrip.input.kind = c.strip;
  const int height = c.view.kind == SkyView::Kind::Dome ? kN : kN / 2;
  TBitmap expected(kN, height, SampleFormat{1, SampleType::F32});
  TBitmap made(kN, height, SampleFormat{1, SampleType::F32});
  projectSkyRows(*panorama, job, kN, height, expected);
  projectSkyRows(*strip, fromStrip, kN, height, made);

  // A pixel lies along an edge when its square's corners fall in different faces or its
  // centre within a texel of one.
  const SkyMapping mapping(fromStrip, kN, height, strip->Width(), strip->Height());
  double sum[2] = {};
  double worst[2] = {};
  int pixels[2] = {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < kN; ++x) {
      SourcePoint centre;
      if (!mapping.point(x, y, centre)) continue;
      bool edge = centre.x < 0.5 || centre.x > kF - 1.5 || centre.y < 0.5 || centre.y > kF - 1.5;
      for (const double dx : {-0.5, 0.5})
        for (const double dy : {-0.5, 0.5}) {
          SourcePoint corner;
          edge = edge || (mapping.point(x + dx, y + dy, corner) && corner.face != centre.face);
        }
      const double error =
          std::fabs(floatSample(made, x, y, 0, 1) - floatSample(expected, x, y, 0, 1));
      sum[edge] += error;
      worst[edge] = std::max(worst[edge], error);
      ++pixels[edge];
    }
  ASSERT_GT(pixels[1], kN);
  ASSERT_GT(pixels[0], kN * kN / 4);
  const double edgeMean = sum[1] / pixels[1];
  const double elsewhereMean = sum[0] / pixels[0];
  // Some error there must be (the two textures sample the sky apart), and no more of it on the
  // edges.
  EXPECT_GT(elsewhereMean, 1e-8);
  EXPECT_LE(edgeMean, 1.5 * elsewhereMean)
      << "mean error along the edges " << edgeMean << ", elsewhere " << elsewhereMean;
  EXPECT_LE(worst[1], 1.5 * worst[0])
      << "worst error along the edges " << worst[1] << ", elsewhere " << worst[0];
}

constexpr SkyView kDome{};
constexpr SkyView kFullStereographic{SkyView::Kind::Dome, Lens::Stereographic, Frame::Full};
constexpr SkyView kEquirectView{SkyView::Kind::Equirect, Lens::Equidistant, Frame::Circle};

constexpr Aim kTilted{200, -30, 60, -20};
constexpr auto kC3x2 = SkyInput::Kind::Cube3x2;
constexpr auto kC6x1 = SkyInput::Kind::Cube6x1;
constexpr auto kC1x6 = SkyInput::Kind::Cube1x6;

INSTANTIATE_TEST_SUITE_P(
    Strips, SkyCubeSeams,
    ::testing::Values(
        SeamCase{"area_c3x2", Filter::Area, kC3x2, kDome, {}},
        SeamCase{"area_c1x6_to_equirect", Filter::Area, kC1x6, kEquirectView, {}},
        SeamCase{"area_c6x1_tilted", Filter::Area, kC6x1, kFullStereographic, kTilted},
        SeamCase{"bilinear_c3x2", Filter::Bilinear, kC3x2, kDome, {}},
        SeamCase{"bilinear_c1x6_to_equirect", Filter::Bilinear, kC1x6, kEquirectView, {}},
        SeamCase{"bilinear_c6x1_tilted", Filter::Bilinear, kC6x1, kFullStereographic, kTilted},
        SeamCase{"bicubic_c3x2", Filter::Bicubic, kC3x2, kDome, {}},
        SeamCase{"bicubic_c1x6_to_equirect", Filter::Bicubic, kC1x6, kEquirectView, {}},
        SeamCase{"bicubic_c6x1_tilted", Filter::Bicubic, kC6x1, kFullStereographic, kTilted}),
    [](const ::testing::TestParamInfo<SeamCase>& row) { return std::string(row.param.name); });

}  // namespace

// The general mapping's composition, views and sources against the conventions they state: the
// equirect fisheye's own mapping, round trips through the views and sources, each source's edge
// rule, and the textures each input refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "projection/exact/fisheye_math.h"
#include "projection/mapping/sky_mapping.h"
#include "projection/sampling/aim.h"

using namespace vorrelind;

namespace {

constexpr double kPi = std::numbers::pi;

double angleBetween(const Direction& a, const Direction& b) {
  const double cross =
      std::hypot(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  return std::atan2(cross, a.x * b.x + a.y * b.y + a.z * b.z);
}

struct AimCase {
  const char* name;
  Aim aim;
};

const AimCase kAims[] = {
    {"Default", {}},
    {"Yawed", {180, 30, 0, 0}},
    {"PitchedAndRolled", {180, 0, 40, -20}},
    {"WideAndTilted", {220, -75, 25, 10}},
    {"Narrow", {90, 10, -60, 0}},
};

class EquirectDome : public testing::TestWithParam<AimCase> {};

// An equidistant circle of an equirect input is the aimed fisheye's own mapping: every pixel of
// the disc at AimMapping::near's point, none outside it.
TEST_P(EquirectDome, PointsAreAimMappingsNear) {
  constexpr int kN = 64;
  constexpr int kW = 256;
  SkyJob job;
  job.sampling.aim = GetParam().aim;
  const SkyMapping mapping(job, kN, kN, kW, kW / 2);
  const AimMapping aimed(GetParam().aim, kW);
  for (int Y = 0; Y < kN; ++Y)
    for (int X = 0; X < kN; ++X) {
      const double xn = normalizedPosition(X, kN);
      const double yn = normalizedPosition(Y, kN);
      SourcePoint p;
      const bool inside = mapping.point(X, Y, p);
      ASSERT_EQ(inside, !(fisheyeRadius(xn, yn) > 1)) << X << ", " << Y;
      if (!inside) continue;
      const TexturePoint expected = aimed.near(xn, yn);
      ASSERT_EQ(p.face, 0);
      ASSERT_NEAR(p.x, expected.col, 1e-9) << X << ", " << Y;
      ASSERT_NEAR(p.y, expected.row, 1e-9) << X << ", " << Y;
    }
}

// The way back: an equirect view of the aimed sky turns each pixel's direction by the aim, so
// the source point of view pixel (X, Y) is where the aim takes texel (X, Y)'s direction.
TEST_P(EquirectDome, EquirectViewTurnsTheSkyByTheAim) {
  constexpr int kW = 64;
  SkyJob job;
  job.view.kind = SkyView::Kind::Equirect;
  job.sampling.aim = GetParam().aim;
  const SkyMapping mapping(job, kW, kW / 2, kW, kW / 2);
  const Rotation rotation(GetParam().aim);
  for (int Y = 0; Y < kW / 2; Y += 3)
    for (int X = 0; X < kW; X += 5) {
      const double azimuth = kPi - 2 * kPi * X / kW;
      const double polar = 2 * kPi * Y / kW;
      const Direction texel{std::sin(polar) * std::cos(azimuth),
                            std::sin(polar) * std::sin(azimuth), std::cos(polar)};
      Direction d;
      ASSERT_TRUE(mapping.direction(X, Y, d));
      EXPECT_LT(angleBetween(d, rotation.apply(texel)), 1e-12) << X << ", " << Y;
    }
}

INSTANTIATE_TEST_SUITE_P(Aims, EquirectDome, testing::ValuesIn(kAims),
                         [](const auto& row) { return std::string(row.param.name); });

// Without an aim the equirect view reads an equirect texture texel for texel.
TEST(EquirectView, IsTheTextureWithoutAnAim) {
  constexpr int kW = 48;
  SkyJob job;
  job.view.kind = SkyView::Kind::Equirect;
  const SkyMapping mapping(job, kW, kW / 2, kW, kW / 2);
  for (int Y = 0; Y < kW / 2; ++Y)
    for (int X = 0; X < kW; ++X) {
      SourcePoint p;
      ASSERT_TRUE(mapping.point(X, Y, p));
      EXPECT_NEAR(p.y, Y, 1e-9);
      // Row 0 is the zenith, where every column is the same direction.
      if (Y == 0) continue;
      // Column 0 is azimuth pi, which the source gives as column 0 or W.
      const double off = std::remainder(p.x - X, kW);
      EXPECT_NEAR(off, 0, 1e-9) << X << ", " << Y;
    }
}

struct DomeCase {
  const char* name;
  Lens lens;
  double fov;
};

const DomeCase kDomes[] = {
    {"Equidistant180", Lens::Equidistant, 180},     {"Equidistant240", Lens::Equidistant, 240},
    {"Equisolid180", Lens::Equisolid, 180},         {"Equisolid360", Lens::Equisolid, 360},
    {"Stereographic200", Lens::Stereographic, 200}, {"Orthographic150", Lens::Orthographic, 150},
};

class DomeReadBack : public testing::TestWithParam<DomeCase> {};

// A dome of a lens read back as a fisheye input of the same lens and field: every disc pixel
// finds itself (within the 0.00001 the dome's pixels are offset by).
TEST_P(DomeReadBack, FindsEachPixelItself) {
  const DomeCase& c = GetParam();
  constexpr int kN = 40;
  SkyJob job;
  job.view.lens = c.lens;
  job.sampling.aim.fov = c.fov;
  job.input.kind = SkyInput::Kind::Fisheye;
  job.input.lens = c.lens;
  job.input.fov = c.fov;
  const SkyMapping mapping(job, kN, kN, kN, kN);
  for (int Y = 0; Y < kN; ++Y)
    for (int X = 0; X < kN; ++X) {
      SourcePoint p;
      if (!mapping.point(X, Y, p)) {
        EXPECT_GT(fisheyeRadius(normalizedPosition(X, kN), normalizedPosition(Y, kN)), 1);
        continue;
      }
      double column, row;
      mapping.texturePosition(p, column, row);
      EXPECT_NEAR(column, X + 0.00001, 1e-8) << X << ", " << Y;
      EXPECT_NEAR(row, Y + 0.00001, 1e-8) << X << ", " << Y;
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, DomeReadBack, testing::ValuesIn(kDomes),
                         [](const auto& row) { return std::string(row.param.name); });

// The fisheye input's circle: centred in its region, as large as its shorter side, the zenith at
// the centre, the horizon of a 180-degree lens on its rim, x right and y down; nothing past it.
TEST(FisheyeInput, LargestCentredCircleInItsRegion) {
  SkyJob job;
  job.view.kind = SkyView::Kind::Equirect;
  job.input.kind = SkyInput::Kind::Fisheye;
  job.input.region = {10, 5, 40, 30};
  const SkyMapping mapping(job, 8, 4, 60, 40);
  struct Case {
    Direction d;
    bool inside;
    double column;
    double row;
  };
  const Case cases[] = {
      {{0, 0, 1}, true, 30, 20},
      {{1, 0, 0}, true, 45, 20},
      {{0, 1, 0}, true, 30, 35},
      {{-1, 0, 0}, true, 15, 20},
      {{0, -0.6, 0.8}, true, 30, 20 - 15 * std::acos(0.8) / (kPi / 2)},
      {{0, 0, -1}, false, 0, 0},
      {{0.6, 0, -0.8}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SourcePoint p;
    ASSERT_EQ(mapping.sourcePoint(c.d, p), c.inside) << c.d.x << " " << c.d.y << " " << c.d.z;
    if (!c.inside) continue;
    double column, row;
    mapping.texturePosition(p, column, row);
    EXPECT_NEAR(column, c.column, 1e-9);
    EXPECT_NEAR(row, c.row, 1e-9);
  }
}

// A whole-sphere fisheye shows the nadir all round its rim: the point found is on the rim.
TEST(FisheyeInput, WholeSphereFindsTheNadirOnItsRim) {
  SkyJob job;
  job.input.kind = SkyInput::Kind::Fisheye;
  job.input.fov = 360;
  const SkyMapping mapping(job, 8, 8, 50, 50);
  SourcePoint p;
  ASSERT_TRUE(mapping.sourcePoint({0, 0, -1}, p));
  EXPECT_NEAR(std::hypot(p.x - 25, p.y - 25), 25, 1e-9);
  ASSERT_TRUE(mapping.sourcePoint({0, 0, 1}, p));
  EXPECT_NEAR(p.x, 25, 1e-12);
  EXPECT_NEAR(p.y, 25, 1e-12);
}

// The half equirect: the half of the sky around +y, azimuth pi at the left edge to 0 at the right,
// texel centres half a texel in from each edge; the other half is outside.
TEST(HalfEquirectInput, CoversTheHalfAroundTheDiscsBottomEdge) {
  constexpr int kW = 32;
  SkyJob job;
  job.input.kind = SkyInput::Kind::Equirect180;
  const SkyMapping mapping(job, 16, 16, kW, kW);
  struct Case {
    Direction d;
    bool inside;
    double x;
    double y;
  };
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {{0, 1, 0}, true, kW / 2.0 - 0.5, kW / 2.0 - 0.5},
      {{-1, 0, 0}, true, -0.5, kW / 2.0 - 0.5},
      {{1, 0, 0}, true, kW - 0.5, kW / 2.0 - 0.5},
      {{0, s, s}, true, kW / 2.0 - 0.5, kW / 4.0 - 0.5},
      {{0, 0, 1}, true, kW - 0.5, -0.5},
      {{0, -1, 0}, false, 0, 0},
      {{s, -s, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SourcePoint p;
    ASSERT_EQ(mapping.sourcePoint(c.d, p), c.inside) << c.d.x << " " << c.d.y << " " << c.d.z;
    if (!c.inside) continue;
    EXPECT_NEAR(p.x, c.x, 1e-9);
    EXPECT_NEAR(p.y, c.y, 1e-9);
  }
  // At the default aim the disc's lower half shows it, its upper half nothing.
  SourcePoint p;
  EXPECT_TRUE(mapping.point(8, 12, p));
  EXPECT_FALSE(mapping.point(8, 3, p));
}

struct TexelCase {
  const char* name;
  SkyInput::Kind kind;
  std::int64_t i;
  std::int64_t j;
  int column;
  int row;
};

// A 16 x 8 region at (5, 2) of a 30 x 12 texture.
const TexelCase kTexels[] = {
    {"EquirectInside", SkyInput::Kind::Equirect, 3, 4, 8, 6},
    {"EquirectWrapsLeft", SkyInput::Kind::Equirect, -1, 4, 20, 6},
    {"EquirectWrapsRight", SkyInput::Kind::Equirect, 16, 4, 5, 6},
    {"EquirectWrapsTurns", SkyInput::Kind::Equirect, -33, 4, 20, 6},
    {"EquirectAboveZenithReadsFirstRow", SkyInput::Kind::Equirect, 3, -1, 8, 2},
    {"EquirectBelowLastRowReadsIt", SkyInput::Kind::Equirect, 3, 9, 8, 9},
    {"HalfClampsLeft", SkyInput::Kind::Equirect180, -2, 4, 5, 6},
    {"HalfClampsRight", SkyInput::Kind::Equirect180, 16, 4, 20, 6},
    {"HalfClampsTop", SkyInput::Kind::Equirect180, 3, -1, 8, 2},
    // The fisheye's circle: centre (8, 4), radius 4.
    {"FisheyeInside", SkyInput::Kind::Fisheye, 10, 5, 15, 7},
    {"FisheyePastTheCircleReadsTheRimAcross", SkyInput::Kind::Fisheye, -3, 4, 9, 6},
    {"FisheyePastTheCircleReadsTheRimAlongTheRay", SkyInput::Kind::Fisheye, 17, 8, 16, 7},
};

class EdgeRule : public testing::TestWithParam<TexelCase> {};

TEST_P(EdgeRule, ResolvesTheTexel) {
  const TexelCase& c = GetParam();
  SkyJob job;
  job.input.kind = c.kind;
  job.input.region = {5, 2, 16, 8};
  const SkyMapping mapping(job, 16, 16, 30, 12);
  int column = -1;
  int row = -1;
  ASSERT_TRUE(mapping.texel(0, c.i, c.j, column, row));
  EXPECT_EQ(column, c.column);
  EXPECT_EQ(row, c.row);
  EXPECT_FALSE(mapping.texel(1, c.i, c.j, column, row));
}

INSTANTIATE_TEST_SUITE_P(Sources, EdgeRule, testing::ValuesIn(kTexels),
                         [](const auto& row) { return std::string(row.param.name); });

struct StripCase {
  const char* name;
  SkyInput::Kind kind;
  int width;
  int height;
  int columns;  // faces across the strip
};

const StripCase kStrips[] = {
    {"C3x2", SkyInput::Kind::Cube3x2, 48, 32, 3},
    {"C6x1", SkyInput::Kind::Cube6x1, 96, 16, 6},
    {"C1x6", SkyInput::Kind::Cube1x6, 16, 96, 1},
};

// Faces in the order r l u d f b, named for the messages.
const char kFaceLetters[] = "rludfb";

// The direction of a face's texel position in the strip, worked out from the face table of
// ffmpeg v360's cube_to_xyz (its frame's x right, y down, z forward is (-y, -z, x) here), not
// from the source.
Direction faceDirection(int face, double x, double y, int F) {
  const double u = 2 * (x + 0.5) / F - 1;
  const double v = 2 * (y + 0.5) / F - 1;
  double l[3];  // v360's frame
  switch (face) {
    case 0:
      l[0] = 1, l[1] = v, l[2] = -u;
      break;  // right
    case 1:
      l[0] = -1, l[1] = v, l[2] = u;
      break;  // left
    case 2:
      l[0] = u, l[1] = -1, l[2] = v;
      break;  // up
    case 3:
      l[0] = u, l[1] = 1, l[2] = -v;
      break;  // down
    case 4:
      l[0] = u, l[1] = v, l[2] = 1;
      break;  // front
    default:
      l[0] = -u, l[1] = v, l[2] = -1;
      break;  // back
  }
  return {l[2], -l[0], -l[1]};
}

class CubeStrip : public testing::TestWithParam<StripCase> {};

// Every texel centre of every face maps back to itself.
TEST_P(CubeStrip, TexelCentresComeBackToThemselves) {
  const StripCase& c = GetParam();
  SkyJob job;
  job.input.kind = c.kind;
  const SkyMapping mapping(job, 16, 16, c.width, c.height);
  const int F = mapping.faceWidth();
  ASSERT_EQ(F, c.width / c.columns);
  ASSERT_EQ(mapping.faces(), 6);
  for (int face = 0; face < 6; ++face)
    for (int j = 0; j < F; ++j)
      for (int i = 0; i < F; ++i) {
        SourcePoint p;
        ASSERT_TRUE(mapping.sourcePoint(faceDirection(face, i, j, F), p));
        ASSERT_EQ(p.face, face) << kFaceLetters[face] << " " << i << ", " << j;
        EXPECT_NEAR(p.x, i, 1e-9);
        EXPECT_NEAR(p.y, j, 1e-9);
        double column, row;
        mapping.texturePosition(p, column, row);
        EXPECT_NEAR(column, (face % c.columns) * F + i, 1e-9);
        EXPECT_NEAR(row, (face / c.columns) * F + j, 1e-9);
      }
}

// A texel one past any face's edge is read from the neighbouring face, at the texel nearest the
// direction of its centre on the face's extended plane, and that is the face the cube puts
// across that edge.
TEST_P(CubeStrip, TexelsPastEachEdgeReadTheNeighbour) {
  const StripCase& c = GetParam();
  SkyJob job;
  job.input.kind = c.kind;
  const SkyMapping mapping(job, 16, 16, c.width, c.height);
  const int F = mapping.faceWidth();
  // The face across each face's left, right, top and bottom edge.
  const char* const kAcross[6] = {"fbud", "bfud", "lrbf", "lrfb", "lrud", "rlud"};
  for (int face = 0; face < 6; ++face)
    for (int edge = 0; edge < 4; ++edge)
      for (int k = 0; k < F; ++k) {
        const std::int64_t i = edge == 0 ? -1 : edge == 1 ? F : k;
        const std::int64_t j = edge == 2 ? -1 : edge == 3 ? F : k;
        int column, row;
        ASSERT_TRUE(mapping.texel(face, i, j, column, row));
        const int across = (column / F) + c.columns * (row / F);
        ASSERT_EQ(kFaceLetters[across], kAcross[face][edge])
            << kFaceLetters[face] << " edge " << edge << " texel " << k;
        // The texel read is the one nearest the direction: within ~0.71 of its face's texels.
        const Direction wanted =
            faceDirection(face, static_cast<double>(i), static_cast<double>(j), F);
        const Direction got = faceDirection(across, column % F, row % F, F);
        const double texelAngle = 2.0 / F;  // a texel at a face's centre, the widest
        EXPECT_LT(angleBetween(wanted, got), 0.75 * texelAngle)
            << kFaceLetters[face] << " edge " << edge << " texel " << k;
      }
}

INSTANTIATE_TEST_SUITE_P(Strips, CubeStrip, testing::ValuesIn(kStrips),
                         [](const auto& row) { return std::string(row.param.name); });

struct BadTexture {
  const char* name;
  SkyInput::Kind kind;
  SkyInput::Region region;
  int width;
  int height;
  const char* message;
};

const BadTexture kBadTextures[] = {
    {"C3x2NotSquareFaces",
     SkyInput::Kind::Cube3x2,
     {},
     300,
     180,
     "a c3x2 cube map is 3 x 2 square faces (3F x 2F pixels), not 300 x 180"},
    {"C6x1Uneven",
     SkyInput::Kind::Cube6x1,
     {},
     100,
     16,
     "a c6x1 cube map is 6 x 1 square faces (6F x 1F pixels), not 100 x 16"},
    {"C1x6Turned",
     SkyInput::Kind::Cube1x6,
     {},
     96,
     16,
     "a c1x6 cube map is 1 x 6 square faces (1F x 6F pixels), not 96 x 16"},
    {"RegionPastTheTexture",
     SkyInput::Kind::Equirect,
     {0, 10, 64, 32},
     64,
     40,
     "the input's region 64 x 32 at (0, 10) is empty or lies outside the 64 x 40 texture"},
    {"EmptyRegion",
     SkyInput::Kind::Equirect,
     {0, 0, 64, 0},
     64,
     40,
     "the input's region 64 x 0 at (0, 0) is empty or lies outside the 64 x 40 texture"},
    {"EmptyTexture", SkyInput::Kind::Fisheye, {}, 0, 0, "the texture is empty (0 x 0)"},
};

class TextureRefusal : public testing::TestWithParam<BadTexture> {};

TEST_P(TextureRefusal, SaysWhatIsWrong) {
  const BadTexture& c = GetParam();
  SkyJob job;
  job.input.kind = c.kind;
  job.input.region = c.region;
  try {
    const SkyMapping mapping(job, 16, 16, c.width, c.height);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, TextureRefusal, testing::ValuesIn(kBadTextures),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

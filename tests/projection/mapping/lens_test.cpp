// Each lens puts a known direction at the radius its formula gives, through the lens functions
// and through a dome's pixels; fields of view a lens cannot show are refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "projection/mapping/lens.h"
#include "projection/mapping/sky_mapping.h"

using namespace vorrelind;

namespace {

constexpr double kPi = std::numbers::pi;

struct KnownRadius {
  const char* name;
  Lens lens;
  double fov;  // degrees
  double t;    // radians from the axis
  double r;    // the normalised radius, worked out by hand
};

const KnownRadius kKnownRadii[] = {
    {"EquidistantHalfway", Lens::Equidistant, 180, kPi / 4, 0.5},
    {"EquidistantRimOfWide", Lens::Equidistant, 240, 2 * kPi / 3, 1},
    {"EquidistantFullSphereNadir", Lens::Equidistant, 360, kPi, 1},
    // sin(30) / sin(45)
    {"EquisolidSixtyDegrees", Lens::Equisolid, 180, kPi / 3, 0.5 * std::numbers::sqrt2},
    // sin(90) / sin(90): the nadir on the rim
    {"EquisolidFullSphereNadir", Lens::Equisolid, 360, kPi, 1},
    // tan(30) / tan(45)
    {"StereographicSixtyDegrees", Lens::Stereographic, 180, kPi / 3, 1 / std::sqrt(3.0)},
    // tan(45) / tan(30): past the rim of a 120-degree lens
    {"StereographicPastNarrowRim", Lens::Stereographic, 120, kPi / 2, std::sqrt(3.0)},
    {"OrthographicThirtyDegrees", Lens::Orthographic, 180, kPi / 6, 0.5},
    // sin(60) / sin(60)
    {"OrthographicRimOfNarrow", Lens::Orthographic, 120, kPi / 3, 1},
};

class LensRadius : public testing::TestWithParam<KnownRadius> {};

TEST_P(LensRadius, MatchesItsFormulaBothWays) {
  const KnownRadius& c = GetParam();
  const double h = c.fov / 360 * kPi;
  EXPECT_NEAR(lensRadius(c.lens, c.t, h), c.r, 1e-12);
  EXPECT_NEAR(lensAngle(c.lens, c.r, h), c.t, 1e-9);
}

// A dome of that lens shows the direction at the pixel position of that radius: the known angle
// from the disc's centre, straight right of it.
TEST_P(LensRadius, DomePixelAtTheRadiusShowsTheDirection) {
  const KnownRadius& c = GetParam();
  constexpr int kN = 200;
  SkyJob job;
  job.view.lens = c.lens;
  job.view.frame = Frame::Full;
  job.sampling.aim.fov = c.fov;
  const SkyMapping mapping(job, kN, kN, 64, 32);
  // Pixel X lies at (X - N / 2 + 0.00001) / (N / 2).
  const double X = kN / 2.0 + c.r * kN / 2.0 - 0.00001;
  const double Y = kN / 2.0 - 0.00001;
  Direction d;
  ASSERT_TRUE(mapping.direction(X, Y, d));
  EXPECT_NEAR(std::acos(d.z), c.t, 1e-9);
  EXPECT_NEAR(d.y, 0, 1e-12);
  EXPECT_GE(d.x, 0);
}

INSTANTIATE_TEST_SUITE_P(Lenses, LensRadius, testing::ValuesIn(kKnownRadii),
                         [](const auto& row) { return std::string(row.param.name); });

struct Reach {
  const char* name;
  Lens lens;
  double fov;
  double reach;  // the largest normalised radius with a direction, worked out by hand
};

// Lenses whose reach ends inside the full frame's square (its corners lie at sqrt 2).
const Reach kReaches[] = {
    {"EquidistantReachesTheNadir", Lens::Equidistant, 300, 180.0 / 150},     // pi / h
    {"EquisolidReachesTheNadir", Lens::Equisolid, 240, 2 / std::sqrt(3.0)},  // 1 / sin(h / 2)
    {"OrthographicReachesTheSide", Lens::Orthographic, 180, 1},              // 1 / sin(h)
    {"OrthographicNarrowReachesTheSide", Lens::Orthographic, 120, 2 / std::sqrt(3.0)},
};

class LensReach : public testing::TestWithParam<Reach> {};

// Along the full frame's diagonal: a direction just inside the reach, none just past it.
TEST_P(LensReach, EndsWhereTheFormulaEnds) {
  const Reach& c = GetParam();
  const double h = c.fov / 360 * kPi;
  EXPECT_FALSE(std::isnan(lensAngle(c.lens, c.reach * 0.999, h)));
  EXPECT_TRUE(std::isnan(lensAngle(c.lens, c.reach * 1.001, h)));
  constexpr int kN = 1000;
  SkyJob job;
  job.view.lens = c.lens;
  job.view.frame = Frame::Full;
  job.sampling.aim.fov = c.fov;
  const SkyMapping mapping(job, kN, kN, 64, 32);
  const auto diagonal = [&](double r) { return kN / 2.0 + r / std::numbers::sqrt2 * kN / 2; };
  Direction d;
  EXPECT_TRUE(mapping.direction(diagonal(c.reach * 0.999), diagonal(c.reach * 0.999), d));
  EXPECT_FALSE(mapping.direction(diagonal(c.reach * 1.001), diagonal(c.reach * 1.001), d));
}

INSTANTIATE_TEST_SUITE_P(Lenses, LensReach, testing::ValuesIn(kReaches),
                         [](const auto& row) { return std::string(row.param.name); });

// The circle frame ends at the rim even where the lens reaches further; the full frame shows it.
TEST(DomeFrame, CircleEndsAtTheRimFullGoesOn) {
  constexpr int kN = 100;
  SkyJob job;
  job.view.lens = Lens::Stereographic;
  const SkyMapping circle(job, kN, kN, 64, 32);
  job.view.frame = Frame::Full;
  const SkyMapping full(job, kN, kN, 64, 32);
  Direction d;
  SourcePoint p;
  EXPECT_TRUE(circle.direction(kN - 1, kN / 2.0, d));  // r = 0.98
  EXPECT_FALSE(circle.direction(kN - 1, kN - 1, d));   // r = 1.39
  EXPECT_FALSE(circle.point(kN - 1, kN - 1, p));
  ASSERT_TRUE(full.direction(kN - 1, kN - 1, d));  // the corner: past the horizon
  EXPECT_LT(d.z, 0);
  EXPECT_TRUE(full.point(kN - 1, kN - 1, p));
}

struct Refusal {
  const char* name;
  Lens lens;
  double fov;
  const char* message;
};

const Refusal kRefusals[] = {
    {"OrthographicPast180", Lens::Orthographic, 200,
     "--fov: an orthographic lens shows at most 180 degrees, not 200"},
    {"StereographicAt360", Lens::Stereographic, 360,
     "--fov: a stereographic lens shows less than 360 degrees, not 360"},
    {"NoField", Lens::Equidistant, 0,
     "--fov: a field of view is more than 0 and at most 360 degrees, not 0"},
    {"PastTheSphere", Lens::Equisolid, 361,
     "--fov: a field of view is more than 0 and at most 360 degrees, not 361"},
};

class LensField : public testing::TestWithParam<Refusal> {};

TEST_P(LensField, IsRefusedNamingTheLimit) {
  const Refusal& c = GetParam();
  try {
    checkLensField(c.lens, c.fov, "--fov");
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  SkyJob job;
  job.view.lens = c.lens;
  job.sampling.aim.fov = c.fov;
  EXPECT_THROW(SkyMapping(job, 16, 16, 64, 32), std::invalid_argument);
  job.view = SkyView{};
  job.sampling.aim.fov = 180;
  job.input.kind = SkyInput::Kind::Fisheye;
  job.input.lens = c.lens;
  job.input.fov = c.fov;
  EXPECT_THROW(SkyMapping(job, 16, 16, 64, 64), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Lenses, LensField, testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// The limits themselves are fields the lens shows.
TEST(LensField, AcceptsEachLensAtItsLimit) {
  EXPECT_NO_THROW(checkLensField(Lens::Orthographic, 180, "--fov"));
  EXPECT_NO_THROW(checkLensField(Lens::Stereographic, 359.9, "--fov"));
  EXPECT_NO_THROW(checkLensField(Lens::Equisolid, 360, "--fov"));
  EXPECT_NO_THROW(checkLensField(Lens::Equidistant, 360, "--fov"));
}

}  // namespace

// Nearest's quick spans: where the approximation applies, every pixel rounds to the texel, lies
// on the face and lands (or not) as SkyMapping::point's own point does; a pixel placed in the
// texture already is placed on the texel the edge rule gives that point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_nearest_spans.h"

using namespace vorrelind;

namespace {

struct SpansCase {
  const char* name;
  SkyInput::Kind input;
  Lens inputLens;
  double inputFov;
  int textureWidth;
  int textureHeight;
  SkyView view;
  Aim aim;
  int width;  // the view's; a dome's height is its width, an equirect's half of it
};

void PrintTo(const SpansCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr SkyView kDome{};
constexpr SkyView kFullEquisolid{SkyView::Kind::Dome, Lens::Equisolid, Frame::Full};
constexpr SkyView kStereographic{SkyView::Kind::Dome, Lens::Stereographic, Frame::Circle};
constexpr SkyView kEquirectView{SkyView::Kind::Equirect, Lens::Equidistant, Frame::Circle};

const SpansCase kCases[] = {
    {"c3x2_dome", SkyInput::Kind::Cube3x2, Lens::Equidistant, 180, 1536, 1024, kDome, {}, 301},
    {"c6x1_full_tilted",
     SkyInput::Kind::Cube6x1,
     Lens::Equidistant,
     180,
     1200,
     200,
     kFullEquisolid,
     {230, 40, 65, -25},
     256},
    {"c1x6_stereographic",
     SkyInput::Kind::Cube1x6,
     Lens::Equidistant,
     180,
     64,
     384,
     kStereographic,
     {160, -80, 10, 30},
     257},
    {"c3x2_to_equirect",
     SkyInput::Kind::Cube3x2,
     Lens::Equidistant,
     180,
     300,
     200,
     kEquirectView,
     {180, 20, 30, 0},
     400},
    {"fisheye_to_equirect",
     SkyInput::Kind::Fisheye,
     Lens::Equidistant,
     180,
     512,
     512,
     kEquirectView,
     {},
     512},
    {"fisheye_220_tilted_dome",
     SkyInput::Kind::Fisheye,
     Lens::Equidistant,
     220,
     700,
     600,
     kFullEquisolid,
     {200, 10, 50, 5},
     256},
    {"equisolid_fisheye_to_equirect",
     SkyInput::Kind::Fisheye,
     Lens::Equisolid,
     190,
     333,
     333,
     kEquirectView,
     {180, -45, -20, 10},
     300},
};

class SkyNearestSpansTest : public ::testing::TestWithParam<SpansCase> {};

TEST_P(SkyNearestSpansTest, RoundsAsTheMappingsOwnPoints) {
  const SpansCase& c = GetParam();
  SkyJob job;
  job.input.kind = c.input;
  job.input.lens = c.inputLens;
  job.input.fov = c.inputFov;
  job.view = c.view;
  job.sampling.aim = c.aim;
  const int height = c.view.kind == SkyView::Kind::Dome ? c.width : c.width / 2;
  const SkyMapping mapping(job, c.width, height, c.textureWidth, c.textureHeight);
  const auto spans = SkyNearestSpans::make(mapping, c.width);
  ASSERT_NE(spans, nullptr);
  int landed = 0;
  int placed = 0;
  for (int Y = 0; Y < height; ++Y)
    for (int x0 = 0; x0 < c.width; x0 += kSkySpan) {
      const int count = std::min(kSkySpan, c.width - x0);
      SkySpan span;
      spans->span(Y, x0, count, span);
      for (int i = 0; i < count; ++i) {
        SourcePoint exact;
        const bool lands = mapping.point(x0 + i, Y, exact);
        ASSERT_EQ(span.inside[i] != 0, lands) << x0 + i << ", " << Y;
        if (!lands) continue;
        ++landed;
        const auto u = static_cast<std::int64_t>(std::floor(exact.x + 0.5));
        const auto v = static_cast<std::int64_t>(std::floor(exact.y + 0.5));
        if (span.placed[i] != 0) {
          // Already the texture's texel: the one the edge rule gives the rounded point.
          ++placed;
          int column;
          int row;
          ASSERT_TRUE(mapping.texel(exact.face, u, v, column, row));
          ASSERT_EQ(span.x[i], column) << x0 + i << ", " << Y;
          ASSERT_EQ(span.y[i], row) << x0 + i << ", " << Y;
          continue;
        }
        ASSERT_EQ(span.face[i], exact.face) << x0 + i << ", " << Y;
        ASSERT_EQ(std::floor(span.x[i] + 0.5), u) << x0 + i << ", " << Y;
        ASSERT_EQ(std::floor(span.y[i] + 0.5), v) << x0 + i << ", " << Y;
      }
    }
  EXPECT_GT(landed, c.width * height / 4);
  // Nearly all of them placed: the ones settled one by one are few.
  EXPECT_GT(placed, landed * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(ViewsAndSources, SkyNearestSpansTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SpansCase>& row) {
                           return std::string(row.param.name);
                         });

// Sources it has no approximation for are left to the exact spans.
TEST(SkyNearestSpansTest, LeavesOtherSourcesToTheExactSpans) {
  for (const SkyInput::Kind kind : {SkyInput::Kind::Equirect, SkyInput::Kind::Equirect180}) {
    SkyJob job;
    job.input.kind = kind;
    const SkyMapping mapping(job, 64, 64, 128, 128);
    EXPECT_EQ(SkyNearestSpans::make(mapping, 64), nullptr);
  }
  SkyJob stereographicInput;
  stereographicInput.input.kind = SkyInput::Kind::Fisheye;
  stereographicInput.input.lens = Lens::Stereographic;
  const SkyMapping mapping(stereographicInput, 64, 64, 128, 128);
  EXPECT_EQ(SkyNearestSpans::make(mapping, 64), nullptr);
}

}  // namespace

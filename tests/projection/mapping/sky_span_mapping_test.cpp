// The mapping's spans give SkyMapping::point's points to the bit, at the pixels' centres and at
// the edges between them, for every lens and frame and both views; the rim of a large dome,
// where rounding decides, is checked pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_span_mapping.h"

using namespace vorrelind;

namespace {

struct SpanCase {
  const char* name;
  SkyInput::Kind input;
  SkyView view;
  Aim aim;
};

void PrintTo(const SpanCase& c, std::ostream* out) {
  *out << c.name;
}

// A texture 120 wide the input can be: a 3 x 2 cube strip's is 80 tall.
int textureHeight(SkyInput::Kind input) {
  return input == SkyInput::Kind::Cube3x2 ? 80 : 120;
}

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks positions x0 ... x0 + count - 1 (or their edges) of row position Y.
void expectSpanMatches(const SkyMapping& mapping, const SkySpanMapping& spans, double Y, int x0,
                       int count, SkySpanMapping::Columns columns) {
  SkySpan span;
  spans.span(Y, x0, count, columns, span);
  const double shift = columns == SkySpanMapping::Columns::Edges ? -0.5 : 0;
  for (int i = 0; i < count; ++i) {
    const double X = x0 + i + shift;
    SourcePoint p;
    const bool lands = mapping.point(X, Y, p);
    ASSERT_EQ(span.inside[i] != 0, lands) << X << ", " << Y;
    if (!lands) continue;
    ASSERT_EQ(span.face[i], p.face) << X << ", " << Y;
    ASSERT_TRUE(sameBits(span.x[i], p.x) && sameBits(span.y[i], p.y)) << X << ", " << Y;
  }
}

class SkySpanMappingTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SkySpanMappingTest, GivesThePointsOfSkyMapping) {
  const SpanCase& c = GetParam();
  SkyJob job;
  job.input.kind = c.input;
  job.view = c.view;
  job.sampling.aim = c.aim;
  const bool dome = c.view.kind == SkyView::Kind::Dome;
  constexpr int kN = 150;
  const int height = dome ? kN : kN / 2;
  const SkyMapping mapping(job, kN, height, 120, textureHeight(c.input));
  const SkySpanMapping spans(mapping, kN);
  for (int Y = 0; Y < height; ++Y)
    for (int x0 = 0; x0 < kN; x0 += kSkySpan) {
      const int count = std::min(kSkySpan, kN - x0);
      expectSpanMatches(mapping, spans, Y, x0, count, SkySpanMapping::Columns::Centres);
      expectSpanMatches(mapping, spans, Y - 0.5, x0, count + 1, SkySpanMapping::Columns::Edges);
    }
}

class SkySpanMappingRim : public ::testing::TestWithParam<SpanCase> {};

// Along a large dome's rim, where the circle's test and the radius's rounding decide.
TEST_P(SkySpanMappingRim, GivesThePointsOfSkyMappingAlongTheRim) {
  const SpanCase& c = GetParam();
  SkyJob job;
  job.input.kind = c.input;
  job.view = c.view;
  job.sampling.aim = c.aim;
  constexpr int kN = 4096;
  const SkyMapping mapping(job, kN, kN, 120, textureHeight(c.input));
  const SkySpanMapping spans(mapping, kN);
  for (int Y = 0; Y < kN; ++Y) {
    // The columns within two pixels of the rim on either side of the centre.
    const double dy = Y - kN / 2.0;
    const double reach = kN / 2.0 + 2;
    if (std::fabs(dy) > reach) continue;
    const double inner = std::sqrt(std::max(0.0, (kN / 2.0 - 2) * (kN / 2.0 - 2) - dy * dy));
    const double outer = std::sqrt(reach * reach - dy * dy);
    for (const double side : {-1.0, 1.0}) {
      const double a = kN / 2.0 + side * inner;
      const double b = kN / 2.0 + side * outer;
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a, b))) - 1);
      const int x1 = std::min(kN, static_cast<int>(std::ceil(std::max(a, b))) + 1);
      for (int from = x0; from < x1; from += kSkySpan)
        expectSpanMatches(mapping, spans, Y, from, std::min(kSkySpan, x1 - from),
                          SkySpanMapping::Columns::Centres);
    }
  }
}

constexpr Aim kTilted{200, 30, 50, -20};

const SpanCase kDomes[] = {
    {"equidistant_circle", SkyInput::Kind::Equirect, {}, {}},
    {"equisolid_full_tilted",
     SkyInput::Kind::Cube3x2,
     {SkyView::Kind::Dome, Lens::Equisolid, Frame::Full},
     kTilted},
    {"stereographic_circle_tilted",
     SkyInput::Kind::Equirect,
     {SkyView::Kind::Dome, Lens::Stereographic, Frame::Circle},
     kTilted},
    {"orthographic_circle_180",
     SkyInput::Kind::Fisheye,
     {SkyView::Kind::Dome, Lens::Orthographic, Frame::Circle},
     {}},
    {"orthographic_full_150",
     SkyInput::Kind::Equirect,
     {SkyView::Kind::Dome, Lens::Orthographic, Frame::Full},
     {150, 10, 20, 30}},
};

std::string caseName(const ::testing::TestParamInfo<SpanCase>& row) {
  return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Domes, SkySpanMappingTest, ::testing::ValuesIn(kDomes), caseName);
INSTANTIATE_TEST_SUITE_P(EquirectView, SkySpanMappingTest,
                         ::testing::Values(SpanCase{
                             "tilted",
                             SkyInput::Kind::Cube3x2,
                             {SkyView::Kind::Equirect, Lens::Equidistant, Frame::Circle},
                             kTilted}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Domes, SkySpanMappingRim, ::testing::ValuesIn(kDomes), caseName);

}  // namespace

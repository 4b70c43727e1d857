// The general mapping's rows (SkyRows) against the plain per-pixel reference, for every input,
// lens, frame and texture layout, a few aims and both views; and the target's columns it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "projection/exact/texel_gather.h"
#include "projection/mapping/sky_rows.h"
#include "sky_rows_fixtures.h"

using namespace vorrelind;
using namespace vorrelind::test;

namespace {

// An input and the texture it is read from: its size and, for one eye of a stereo texture, the
// region.
struct Input {
  const char* name;
  SkyInput::Kind kind;
  int width;
  int height;
  SkyInput::Region region;
};

const std::array<Input, 7> kInputs = {{
    {"equirect", SkyInput::Kind::Equirect, 96, 48, {}},
    {"equirect_lower_eye", SkyInput::Kind::Equirect, 96, 98, {0, 49, 96, 48}},
    {"equirect180", SkyInput::Kind::Equirect180, 48, 48, {}},
    {"c3x2", SkyInput::Kind::Cube3x2, 72, 48, {}},
    {"c6x1", SkyInput::Kind::Cube6x1, 144, 24, {}},
    {"c1x6", SkyInput::Kind::Cube1x6, 24, 144, {}},
    {"fisheye", SkyInput::Kind::Fisheye, 70, 60, {}},
}};

constexpr std::array<Filter, 3> kPointFilters = {Filter::Nearest, Filter::Bilinear,
                                                 Filter::Bicubic};
constexpr std::array<Lens, 4> kLenses = {Lens::Equidistant, Lens::Equisolid, Lens::Stereographic,
                                         Lens::Orthographic};
constexpr std::array<TextureKind, 4> kTextures = {TextureKind::Bgr24, TextureKind::Grey8,
                                                  TextureKind::Rgba16, TextureKind::RgbF32};

// Four variants of each input and filter, between them every lens, texture layout and frame:
// 0 the default aim, 1 and 2 aimed (2 made bottom up), 3 the equirect view.
struct Variant {
  SkyJob job;
  TextureKind texture;
  Order order;
  std::string name;
};

Variant variantOf(int input, int filter, int v) {
  Variant variant;
  SkyJob& job = variant.job;
  const Input& in = kInputs[static_cast<std::size_t>(input)];
  job.input.kind = in.kind;
  job.input.region = in.region;
  if (in.kind == SkyInput::Kind::Fisheye && v % 2 == 1) {
    job.input.lens = Lens::Equisolid;
    job.input.fov = 200;
  }
  job.sampling.filter = kPointFilters[static_cast<std::size_t>(filter)];
  const Lens lens = kLenses[static_cast<std::size_t>((v + input) % 4)];
  job.view.lens = lens;
  job.view.frame = (v + input + filter) % 2 == 0 ? Frame::Circle : Frame::Full;
  const bool narrow = lens == Lens::Orthographic;
  if (v == 1) job.sampling.aim = {narrow ? 160.0 : 210.0, 25, 35, -15};
  if (v == 2) job.sampling.aim = {120, -60, -70, 10};
  if (v == 3) {
    job.view = {SkyView::Kind::Equirect, Lens::Equidistant, Frame::Circle};
    job.sampling.aim = {180, 15, 20, 5};
  }
  variant.texture = kTextures[static_cast<std::size_t>((v + filter + input) % 4)];
  variant.order = v == 2 ? Order::BottomUp : Order::TopDown;
  variant.name =
      std::string(in.name) + "_" + nameOf(job.sampling.filter) + "_" +
      (v == 3 ? std::string("equirect_view")
              : std::string(nameOf(lens)) + (job.view.frame == Frame::Full ? "_full" : "_circle")) +
      "_aim" + std::to_string(v) + "_" + nameOf(variant.texture);
  return variant;
}

using Row = std::tuple<int, int, int>;  // input, filter, variant

std::string rowName(const ::testing::TestParamInfo<Row>& row) {
  const auto [input, filter, v] = row.param;
  return variantOf(input, filter, v).name;
}

class SkyRowsAgainstReference : public ::testing::TestWithParam<Row> {};

// Each pixel exactly the reference's: the same texels, the same arithmetic, written the same
// way (the result holds the texture's samples, so nothing is lost between).
TEST_P(SkyRowsAgainstReference, GivesTheReferencePixels) {
  const auto [input, filter, v] = GetParam();
  const Variant variant = variantOf(input, filter, v);
  const Input& in = kInputs[static_cast<std::size_t>(input)];
  const auto texture = scatteredTexture(variant.texture, in.width, in.height);
  const bool dome = variant.job.view.kind == SkyView::Kind::Dome;
  const int width = dome ? 40 : 64;
  const int height = dome ? 40 : 32;

  auto expected = resultFor(*texture, width, height);
  projectReference(*texture, variant.job, *expected);
  auto made = resultFor(*texture, width, height);
  projectSkyRows(*texture, variant.job, width, height, *made, variant.order);
  if (variant.order == Order::BottomUp) made = flipped(*made);
  EXPECT_EQ(pixelBytes(*made), pixelBytes(*expected));
}

INSTANTIATE_TEST_SUITE_P(
    InputsFiltersLensesAims, SkyRowsAgainstReference,
    ::testing::Combine(::testing::Range(0, static_cast<int>(kInputs.size())),
                       ::testing::Range(0, static_cast<int>(kPointFilters.size())),
                       ::testing::Range(0, 4)),
    rowName);

// The target's width decides the columns made: a wider target keeps its own pixels past the
// view, a narrower one gets the view's first columns.
struct ColumnsCase {
  const char* name;
  int targetWidth;
  Filter filter;
};

void PrintTo(const ColumnsCase& c, std::ostream* out) {
  *out << c.name;
}

std::string columnsName(const ::testing::TestParamInfo<ColumnsCase>& row) {
  return row.param.name;
}

class SkyRowsColumns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(SkyRowsColumns, MakesTheTargetsColumnsOfTheView) {
  const ColumnsCase& c = GetParam();
  constexpr int kN = 40;
  const auto texture = scatteredTexture(TextureKind::Bgr24, 72, 48);
  SkyJob job;
  job.input.kind = SkyInput::Kind::Cube3x2;
  job.sampling.filter = c.filter;
  auto whole = resultFor(*texture, kN, kN);
  projectReference(*texture, job, *whole);
  auto made = resultFor(*texture, c.targetWidth, kN);
  const auto before = pixelBytes(*made);
  const SkyRows rows(*texture, job, kN, kN, c.targetWidth, *made);
  EXPECT_EQ(rows.columns(), std::min(c.targetWidth, kN));
  projectSkyRows(*texture, job, kN, kN, *made);
  const auto after = pixelBytes(*made);
  const auto expected = pixelBytes(*whole);
  const std::size_t madeRow = 3 * static_cast<std::size_t>(c.targetWidth);
  const std::size_t viewRow = 3 * static_cast<std::size_t>(kN);
  const std::size_t shared = std::min(madeRow, viewRow);
  for (int y = 0; y < kN; ++y) {
    const auto at = static_cast<std::size_t>(y);
    EXPECT_TRUE(std::equal(after.begin() + at * madeRow, after.begin() + at * madeRow + shared,
                           expected.begin() + at * viewRow))
        << "row " << y;
    EXPECT_TRUE(std::equal(after.begin() + at * madeRow + shared,
                           after.begin() + (at + 1) * madeRow,
                           before.begin() + at * madeRow + shared))
        << "row " << y << " past the view";
  }
}

INSTANTIATE_TEST_SUITE_P(TargetWidths, SkyRowsColumns,
                         ::testing::Values(ColumnsCase{"wider_nearest", 53, Filter::Nearest},
                                           ColumnsCase{"narrower_bilinear", 27, Filter::Bilinear},
                                           ColumnsCase{"wider_area", 47, Filter::Area}),
                         columnsName);

// Threads making bands of one SkyRows at once each make the reference's rows.
TEST(SkyRowsThreads, MakeTheReferenceRowsTogether) {
  for (const Filter filter : {Filter::Nearest, Filter::Bicubic, Filter::Area}) {
    const auto texture = scatteredTexture(TextureKind::Bgr24, 120, 80);
    SkyJob job;
    job.input.kind = SkyInput::Kind::Cube3x2;
    job.view.frame = Frame::Full;
    job.sampling.filter = filter;
    job.sampling.aim = {200, 20, 30, 10};
    constexpr int kN = 96;
    auto expected = resultFor(*texture, kN, kN);
    projectReference(*texture, job, *expected);
    auto made = resultFor(*texture, kN, kN);
    const SkyRows rows(*texture, job, kN, kN, kN, *made);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        EncodeCache cache;
        for (int Y = 8 * t; Y < kN; Y += 32) rows.fillBand(Y, Y + 8, *made, Y, 1, cache);
      });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(pixelBytes(*made), pixelBytes(*expected)) << nameOf(filter);
  }
}

// A job the mapping refuses is refused by SkyRows with the mapping's message.
struct RefusalCase {
  const char* name;
  SkyInput::Kind input;
  int textureWidth;
  int textureHeight;
  Lens lens;
  double fov;
  const char* says;  // a part of the message
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class SkyRowsRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SkyRowsRefusals, PassOnTheMappingsMessage) {
  const RefusalCase& c = GetParam();
  const auto texture = scatteredTexture(TextureKind::Bgr24, c.textureWidth, c.textureHeight);
  SkyJob job;
  job.input.kind = c.input;
  job.view.lens = c.lens;
  job.sampling.aim.fov = c.fov;
  const TBitmap layout(8, 8, 24);
  try {
    const SkyRows rows(*texture, job, 8, 8, 8, layout);
    FAIL() << "no refusal";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SkyRowsRefusals,
    ::testing::Values(RefusalCase{"strip_not_3x2", SkyInput::Kind::Cube3x2, 90, 90,
                                  Lens::Equidistant, 180, "c3x2"},
                      RefusalCase{"orthographic_past_180", SkyInput::Kind::Equirect, 64, 32,
                                  Lens::Orthographic, 200, "orthographic"}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

}  // namespace

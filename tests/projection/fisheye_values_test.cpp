// The fisheye's values worked out by hand: which texel each pixel reads, the progress figures.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "projection_fixtures.h"

namespace vorrelind::test {
namespace {

using Texel = std::optional<std::pair<int, int>>;  // (u, v), or none for black
constexpr std::nullopt_t kBlack = std::nullopt;

// W = 512, N = 4 (c = 2): the texel of each pixel, row by row.
const Texel kFourByFour[4][4] = {
    {kBlack, kBlack, std::pair{384, 128}, kBlack},
    {kBlack, std::pair{448, 91}, std::pair{384, 64}, std::pair{320, 91}},
    {std::pair{0, 128}, std::pair{0, 64}, std::pair{192, 0}, std::pair{256, 64}},
    {kBlack, std::pair{64, 91}, std::pair{128, 64}, std::pair{192, 91}},
};

struct FourByFourCase {
  Path path;
  int textureRows;  // 129 holds row Round(512/4) = 128; 92 stops short of it
};

class FourByFour : public ::testing::TestWithParam<FourByFourCase> {};

TEST_P(FourByFour, EveryPixelReadsItsTexel) {
  const FourByFourCase c = GetParam();
  auto texture = codedTexture(512, c.textureRows);
  auto canvas = patternedCanvas(4, 4);
  const RunRecord run = runProjection(c.path, *texture, *canvas, 4, 512);
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.progress, (std::vector<std::int64_t>{0, 25, 50, 75}));
  for (int Y = 0; Y < 4; ++Y) {
    for (int X = 0; X < 4; ++X) {
      const Texel& texel = kFourByFour[Y][X];
      // A row the texture does not have reads as black.
      const bool present = texel && texel->second < c.textureRows;
      const TColor expected = present ? texelCode(texel->first, texel->second) : clBlack;
      EXPECT_EQ(canvas->pixel(X, Y), expected) << "pixel (" << X << ", " << Y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothPaths, FourByFour,
    ::testing::Values(FourByFourCase{Path::Reference, 129}, FourByFourCase{Path::Fast, 129},
                      FourByFourCase{Path::Reference, 92}, FourByFourCase{Path::Fast, 92}),
    [](const auto& row) {
      return std::string(nameOf(row.param.path)) + "_rows" + std::to_string(row.param.textureRows);
    });

class Figures : public ::testing::TestWithParam<Path> {};

TEST_P(Figures, EightColumnsReportRoundedHalvesToEven) {
  auto texture = codedTexture(512, 129);
  auto canvas = patternedCanvas(8, 8);
  const RunRecord run = runProjection(GetParam(), *texture, *canvas, 8, 512);
  EXPECT_EQ(run.progress, (std::vector<std::int64_t>{0, 12, 25, 38, 50, 62, 75, 88}));
}

TEST_P(Figures, SinglePixelIsBlackWithoutReadingTheTexture) {
  auto texture = codedTexture(512, 129);
  auto canvas = patternedCanvas(3, 3);
  const auto before = bytesOf(*canvas);
  const RunRecord run = runProjection(GetParam(), *texture, *canvas, 1, 512);
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.progress, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(run.textureAsks, 0);
  EXPECT_EQ(run.canvasAsks, 1);
  EXPECT_EQ(canvas->pixel(0, 0), clBlack);
  // Only the square is written.
  auto expected = patternedCanvas(3, 3);
  expected->setPixel(0, 0, clBlack);
  EXPECT_EQ(bytesOf(*canvas), bytesOf(*expected));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Figures, ::testing::Values(Path::Reference, Path::Fast),
                         [](const auto& row) { return std::string(nameOf(row.param)); });

// N = 2048, W = 512 on both paths: the pixels worked out by hand, and the two images equal.
TEST(LargeSquare, HandPickedPixelsAndBothPathsAgree) {
  auto texture = codedTexture(512, 129);
  struct Expect {
    int X, Y;
    Texel texel;
  };
  const Expect expects[] = {
      {1024, 1024, std::pair{192, 0}},
      {0, 1024, std::pair{0, 128}},
      {1024, 0, std::pair{384, 128}},
      {0, 0, kBlack},
      {100, 1456, std::pair{36, 127}},  // 127.4999994: the 0.00001 offset keeps it below the tie
      {2047, 2047, kBlack},
  };
  std::vector<std::uint8_t> images[2];
  for (const Path path : {Path::Reference, Path::Fast}) {
    auto canvas = patternedCanvas(2048, 2048);
    const RunRecord run = runProjection(path, *texture, *canvas, 2048, 512);
    ASSERT_EQ(run.failure, "") << nameOf(path);
    ASSERT_EQ(run.progress.size(), 2048u) << nameOf(path);
    EXPECT_EQ(run.progress.back(), 100) << nameOf(path);
    for (const Expect& e : expects) {
      const TColor expected = e.texel ? texelCode(e.texel->first, e.texel->second) : clBlack;
      EXPECT_EQ(canvas->pixel(e.X, e.Y), expected)
          << nameOf(path) << " pixel (" << e.X << ", " << e.Y << ")";
    }
    images[path == Path::Fast] = bytesOf(*canvas);
  }
  EXPECT_TRUE(images[0] == images[1]) << "the fast path differs from the reference";
}

}  // namespace
}  // namespace vorrelind::test

// Failures stop a run at the exact pixel where they occur: the pixels before it written, none
// after, no further progress call, on both paths.
#include <gtest/gtest.h>

#include "imaging/errors.h"
#include "imaging/icon/icon.h"
#include "imaging/picture.h"
#include "projection_fixtures.h"

namespace vorrelind::test {
namespace {

// The first pixel inside the disc, in column order, and the progress calls made up to it.
struct FirstInside {
  const char* name;
  std::int32_t N;
  int canvasSize;
  int X, Y;
  std::vector<std::int64_t> progress;
};

const FirstInside kFirstInside[] = {
    {"Even", 6, 6, 0, 3, {0}},             // yn = 0.00001 / 3 on row 3 keeps r just below 1
    {"Odd", 7, 7, 1, 2, {0, 14}},          // column 0 misses the disc; (1, 2) has r = 0.83
    {"BeyondTheCanvas", 6, 2, 0, 3, {0}},  // the texture is still asked for, off the canvas
    {"Large", 1000, 1000, 0, 500, {0}},
};

enum class Texture { WidthZero, NotABitmap };

struct FailureCase {
  FirstInside at;
  Texture texture;
  Path path;
};

class StopsAtFirstInsidePixel : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StopsAtFirstInsidePixel, WithEarlierPixelsWrittenAndNoneAfter) {
  const FailureCase& c = GetParam();
  TPicture picture;  // empty: asking it for pixels makes a white bitmap
  if (c.texture == Texture::NotABitmap) {
    picture.Assign(std::make_unique<TIcon>(16, 16, 32, TIcon::Storage::Dib,
                                           std::vector<std::uint8_t>(16 * 16 * 4),
                                           std::vector<std::uint8_t>{}));
  }
  const BitmapAccess texture = [&]() -> TBitmap& { return picture.BitmapForPixels(40, 30); };
  const std::int32_t W = c.texture == Texture::WidthZero ? 0 : 512;
  auto canvas = patternedCanvas(c.at.canvasSize, c.at.canvasSize);
  const RunRecord run = runProjection(c.path, texture, *canvas, c.at.N, W);

  EXPECT_EQ(run.failure.rfind(c.texture == Texture::WidthZero ? "EDivByZero" : "NoPixelAccess", 0),
            0u)
      << run.failure;
  EXPECT_EQ(run.progress, c.at.progress);
  EXPECT_EQ(run.textureAsks, 1);
  auto expected = patternedCanvas(c.at.canvasSize, c.at.canvasSize);
  for (int X = 0; X <= c.at.X; ++X) {
    for (int Y = 0; Y < (X < c.at.X ? c.at.N : c.at.Y); ++Y) expected->setPixel(X, Y, clBlack);
  }
  EXPECT_TRUE(bytesOf(*canvas) == bytesOf(*expected)) << "pixels written other than those before";
  if (c.texture == Texture::WidthZero) {
    // The white bitmap made by the texel read's request for pixels stays.
    ASSERT_NE(picture.Graphic(), nullptr);
    ASSERT_EQ(picture.Graphic()->Kind(), GraphicKind::Bitmap);
    const auto& white = static_cast<const TBitmap&>(*picture.Graphic());
    EXPECT_EQ(white.Width(), 40);
    EXPECT_EQ(white.Height(), 30);
    EXPECT_EQ(white.pixel(39, 29), clWhite);
  }
}

std::vector<FailureCase> failureCases() {
  std::vector<FailureCase> cases;
  for (const FirstInside& at : kFirstInside) {
    for (const Texture texture : {Texture::WidthZero, Texture::NotABitmap}) {
      for (const Path path : {Path::Reference, Path::Fast}) cases.push_back({at, texture, path});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StopsAtFirstInsidePixel, ::testing::ValuesIn(failureCases()),
                         [](const auto& row) {
                           return std::string(row.param.at.name) +
                                  (row.param.texture == Texture::WidthZero ? "_W0_" : "_Icon_") +
                                  nameOf(row.param.path);
                         });

// A progress call that throws ends the run before its column: the fast path, which writes bands
// of columns, must still leave exactly the earlier columns written.
TEST(ProgressFailure, LeavesExactlyTheEarlierColumns) {
  auto texture = codedTexture(640, 161);
  for (const std::int32_t column : {0, 1, 255, 300, 599}) {
    auto reference = patternedCanvas(600, 600);
    auto fast = patternedCanvas(600, 600);
    const RunRecord expected =
        runProjection(Path::Reference, *texture, *reference, 600, 640, column);
    const RunRecord actual = runProjection(Path::Fast, *texture, *fast, 600, 640, column);
    EXPECT_EQ(actual, expected) << "column " << column;
    EXPECT_EQ(actual.progress.size(), static_cast<std::size_t>(column));
    EXPECT_TRUE(bytesOf(*fast) == bytesOf(*reference)) << "column " << column;
  }
}

}  // namespace
}  // namespace vorrelind::test

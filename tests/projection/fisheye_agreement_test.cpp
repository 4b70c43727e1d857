// The fast path and the gather table against the literal reference: same bytes in the canvas,
// same progress calls, same accesses, over squares, widths, formats and sizes of every kind, at
// each SIMD level the processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <tuple>

#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_rows.h"
#include "projection/exact/fisheye_table.h"
#include "projection_fixtures.h"

namespace vorrelind::test {
namespace {

struct Agreement {
  const char* name;
  std::int32_t N;
  std::int32_t W;
  int canvasWidth, canvasHeight, canvasBits;
  int textureWidth, textureHeight, textureBits;
  bool textureIsCanvas = false;
};

// clang-format off
const Agreement kAgreements[] = {
    {"N1",                           1,   512,    4,    4, 24,    512, 129, 24},
    {"N2",                           2,   512,    2,    2, 24,    512, 129, 24},
    {"N3",                           3,   512,    3,    3, 24,    512, 129, 24},
    {"N5_CanvasSmaller",             5,    16,    3,    2, 24,     16,   5, 24},
    {"N7_Canvas32",                  7,   100,    7,    7, 32,    100,  26, 24},
    {"N13_Canvas4",                 13,   360,   13,   13,  4,    360,  91, 24},
    {"N64_Canvas1Larger",           64,   256,   80,   70,  1,    256,  65,  8},
    {"N97_Canvas8",                 97,   360,   97,   97,  8,    360,  91, 24},
    {"N128_Canvas2Smaller",        128,  1024,  100,   90,  2,   1024, 257, 32},
    {"N255_Canvas16Texture8",      255,   300,  255,  255, 16,    300,  76,  8},
    {"N256_Canvas32Texture32",     256,   512,  256,  256, 32,    512, 129, 32},
    {"N300_W1",                    300,     1,  300,  300, 24,      1,   1, 24},
    {"N311_W314157ShortTexture",   311, 314157, 311,  311, 24, 314157,   2, 24},
    {"N400_W314156",               400, 314156, 400,  400, 24, 314156,   3, 24},
    {"N1000_ShortTexture",        1000,  4096, 1000, 1000, 24,   4096, 100, 24},
    // Textures the vector gather reads: rows below the disc's last one, or padded rows.
    {"N733_PanoramaTexture",       733,  1024,  733,  733, 24,   1024, 512, 24},
    {"N333_PaddedRowsExactHeight", 333,  1023,  333,  333, 24,   1023, 257, 24},
    {"N200_NarrowPanoramaTexture", 200,   800,  200,  200, 24,    301, 300, 24},
    {"N333_ShortPaddedTexture",    333,  1023,  333,  333, 24,   1023, 100, 24},
    {"N1501_CanvasNarrowTaller",  1501,  2000,  640, 1600, 24,   2000, 501, 24},
    {"N2_CanvasEmpty",               2,   512,    0,    0, 24,    512, 129, 24},
    {"N8_CanvasWithoutRows",         8,   512,    5,    0, 24,    512, 129, 24},
    {"N8_CanvasWithoutColumns",      8,   512,    0,    5, 24,    512, 129, 24},
    {"N200_TextureNarrowerThanW",  200,   800,  200,  200, 24,    300, 201, 24},
    {"N50_WNegative",               50,    -7,   50,   50, 24,      8,   8, 24},
    {"N64_WMax",                    64, INT_MAX,  64,   64, 24,     64,  64, 24},
    {"N120_TextureIsCanvas",       120,   120,  120,  120, 24,      0,   0,  0, true},
    {"N0",                           0,   512,    8,    8, 24,    512, 129, 24},
    {"NMinus1",                     -1,   512,    8,    8, 24,    512, 129, 24},
    {"NInt32Min",              INT_MIN,   512,    8,    8, 24,    512, 129, 24},
};
// clang-format on

class FastMatchesReference : public ::testing::TestWithParam<std::tuple<Agreement, SimdLevel>> {};

TEST_P(FastMatchesReference, SameCanvasSameCallsSameTable) {
  const Agreement& c = std::get<Agreement>(GetParam());
  const SimdLevel level = std::get<SimdLevel>(GetParam());
  if (!processorSupports(level)) GTEST_SKIP() << "the processor has no " << simdLevelName(level);
  const SimdLevelScope scope(level);
  auto referenceCanvas = patternedCanvas(c.canvasWidth, c.canvasHeight, c.canvasBits);
  auto fastCanvas = patternedCanvas(c.canvasWidth, c.canvasHeight, c.canvasBits);
  std::unique_ptr<TBitmap> texture;
  if (!c.textureIsCanvas) texture = codedTexture(c.textureWidth, c.textureHeight, c.textureBits);
  TBitmap& referenceTexture = c.textureIsCanvas ? *referenceCanvas : *texture;
  TBitmap& fastTexture = c.textureIsCanvas ? *fastCanvas : *texture;

  const RunRecord reference =
      runProjection(Path::Reference, referenceTexture, *referenceCanvas, c.N, c.W);
  const RunRecord fast = runProjection(Path::Fast, fastTexture, *fastCanvas, c.N, c.W);
  EXPECT_EQ(fast.failure, reference.failure);
  EXPECT_EQ(fast.progress, reference.progress);
  EXPECT_EQ(fast.textureAsks, reference.textureAsks);
  EXPECT_EQ(fast.canvasAsks, reference.canvasAsks);
  const auto expected = bytesOf(*referenceCanvas);
  EXPECT_TRUE(bytesOf(*fastCanvas) == expected) << "the fast path wrote other pixels";
  if (c.N <= 0) {
    EXPECT_EQ(reference.canvasAsks, 0);
    EXPECT_TRUE(reference.progress.empty());
  }

  if (c.textureIsCanvas) return;
  auto tableCanvas = patternedCanvas(c.canvasWidth, c.canvasHeight, c.canvasBits);
  const FisheyeTable table(c.N, c.W, c.canvasWidth, c.canvasHeight);
  table.apply(*texture, *tableCanvas);
  EXPECT_TRUE(bytesOf(*tableCanvas) == expected) << "the table gave other pixels";

  // Row by row, each row made on its own, as the batch tool streams them.
  if (c.N <= 0) return;
  auto rowsCanvas = patternedCanvas(c.canvasWidth, c.canvasHeight, c.canvasBits);
  const FisheyeRows rows([&]() -> TBitmap& { return *texture; }, c.N, c.W, c.canvasWidth);
  const auto cache = std::make_unique<EncodeCache>();
  for (int Y = std::min(c.N, c.canvasHeight) - 1; Y >= 0; --Y) rows.fill(Y, *rowsCanvas, Y, *cache);
  EXPECT_TRUE(bytesOf(*rowsCanvas) == expected) << "the rows gave other pixels";
}

INSTANTIATE_TEST_SUITE_P(Cases, FastMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(kAgreements),
                                            ::testing::ValuesIn(kSimdLevels)),
                         [](const auto& row) {
                           return std::string(std::get<Agreement>(row.param).name) + "_" +
                                  simdLevelName(std::get<SimdLevel>(row.param));
                         });

// A square far larger than the canvas costs only the canvas's pixels and the progress calls, and
// the canvas still gets exactly the texels of the exact arithmetic.
TEST(HugeSquare, SmallCanvasGetsExactTexelsAndEveryProgressCall) {
  constexpr std::int32_t N = 1'000'000;
  constexpr std::int32_t W = 1024;
  auto texture = codedTexture(W, 257);
  auto canvas = patternedCanvas(1, N);
  const RunRecord run = runProjection(Path::Fast, *texture, *canvas, N, W);
  ASSERT_EQ(run.failure, "");
  ASSERT_EQ(run.progress.size(), static_cast<std::size_t>(N));
  EXPECT_EQ(run.progress[N / 2], 50);
  EXPECT_EQ(run.progress.back(), 100);
  const double xn = normalizedPosition(0, N);
  int inside = 0;
  for (std::int32_t Y = 0; Y < N; ++Y) {
    const TexelChoice texel = exactTexel(xn, normalizedPosition(Y, N), W);
    inside += texel.inside;
    const TColor expected = texel.inside ? texelCode(texel.u, texel.v) : clBlack;
    if (canvas->pixel(0, Y) != expected) {
      ADD_FAILURE() << "pixel (0, " << Y << ")";
      break;
    }
  }
  EXPECT_GT(inside, 0);  // the column crosses the disc
}

}  // namespace
}  // namespace vorrelind::test

// What the gather table refuses. Its pixels are checked against the fast path in the agreement
// table.
#include <gtest/gtest.h>

#include <stdexcept>

#include "projection/exact/fisheye_table.h"
#include "projection_fixtures.h"
#include "runtime/errors.h"

namespace vorrelind::test {
namespace {

TEST(FisheyeTable, WidthZeroFailsLikeARunUnlessTheDiscIsEmpty) {
  EXPECT_THROW(FisheyeTable(6, 0, 6, 6), EDivByZero);
  EXPECT_THROW(FisheyeTable(6, 0, 0, 0), EDivByZero);  // the disc, not the canvas, decides
  EXPECT_NO_THROW(FisheyeTable(1, 0, 1, 1));           // N = 1: its one pixel is outside
}

TEST(FisheyeTable, RefusesACanvasOfAnotherSize) {
  const FisheyeTable table(64, 256, 64, 64);
  auto texture = codedTexture(256, 65);
  auto canvas = patternedCanvas(64, 63);
  const auto before = bytesOf(*canvas);
  EXPECT_THROW(table.apply(*texture, *canvas), std::invalid_argument);
  EXPECT_TRUE(bytesOf(*canvas) == before);
}

TEST(FisheyeTable, StatesItsSize) {
  EXPECT_EQ(FisheyeTable(100, 512, 80, 120).bytes(), 80u * 100u * 4u);
  EXPECT_EQ(FisheyeTable(100, 65536, 100, 100).bytes(), 100u * 100u * 8u);
  EXPECT_EQ(FisheyeTable(-5, 512, 100, 100).bytes(), 0u);
}

}  // namespace
}  // namespace vorrelind::test

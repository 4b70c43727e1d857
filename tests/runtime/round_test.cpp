#include "runtime/round.h"

#include <gtest/gtest.h>

namespace vorrelind {
namespace {

TEST(Round, TiesGoToTheEvenNeighbour) {
  EXPECT_EQ(Round(12.5), 12);
  EXPECT_EQ(Round(37.5), 38);
  EXPECT_EQ(Round(-2.5), -2);
  EXPECT_EQ(Round(0.5L), 0);
  EXPECT_EQ(Round(1.5L), 2);
  EXPECT_EQ(Round(127.4999994L), 127);
  EXPECT_EQ(Round(99.95), 100);
}

TEST(Round, CoversTheWhole64BitRange) {
  EXPECT_EQ(Round(4.0e18), 4000000000000000000LL);
  EXPECT_EQ(Round(-3000000000.4), -3000000000LL);
}

}  // namespace
}  // namespace vorrelind

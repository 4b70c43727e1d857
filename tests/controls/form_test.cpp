/*
 * Checks placeOnScreen, which takes a window's bounds and the usable screen areas and returns
 * where the window should open. Each row gives the expected top left corner, and the test adds the
 * original size, so a window may be moved but never resized. The rows cover windows that fit,
 * stick out, are too large, or have two screens or none to go to.
 */
#include "controls/form.h"

#include <QRect>

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace vorrelind {
namespace {

// The main window's designed frame.
const QRect kDesigned(426, 607, 776, 290);

struct PlacementCase {
  const char* name;
  QRect bounds;
  std::vector<QRect> areas;  // primary first
  QPoint placed;

  friend void PrintTo(const PlacementCase& row, std::ostream* out) { *out << row.name; }
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, KeepsAWindowThatFitsAndOtherwiseMovesItTheLeast) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(placeOnScreen(c.bounds, c.areas), QRect(c.placed, c.bounds.size()));
}

// For "small_screen" the designed 776 x 290 frame must end at 800 and 500, so its corner goes to
// 800 - 776 = 24 and 500 - 290 = 210. In "short_screen" only the height is short: 426 + 776 = 1202
// fits into 1280, so x stays and y becomes 720 - 290 = 430. A window larger than the area in one
// direction starts at the area's edge in that direction, keeping its title bar reachable. With no
// area at all the bounds come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    testing::Values(
        PlacementCase{"fits", kDesigned, {{0, 0, 1920, 1080}}, {426, 607}},
        PlacementCase{"fits_exactly", {0, 0, 800, 600}, {{0, 0, 800, 600}}, {0, 0}},
        // A taskbar at the top leaves room below it.
        PlacementCase{"fits_below_a_panel", kDesigned, {{0, 40, 1280, 984}}, {426, 607}},
        // 1600 x 1000 at scale 2 is 800 x 500 logical pixels.
        PlacementCase{"small_screen", kDesigned, {{0, 0, 800, 500}}, {24, 210}},
        PlacementCase{"short_screen", kDesigned, {{0, 0, 1280, 720}}, {426, 430}},
        PlacementCase{"above_and_left", {-50, -20, 300, 200}, {{0, 0, 800, 600}}, {0, 0}},
        PlacementCase{"panel_on_the_left", {10, 10, 300, 200}, {{48, 0, 752, 600}}, {48, 10}},
        PlacementCase{"larger_than_the_screen", {100, 100, 1000, 700}, {{0, 0, 800, 600}}, {0, 0}},
        PlacementCase{"wider_only", {-30, 100, 1000, 200}, {{0, 0, 800, 600}}, {0, 100}},
        PlacementCase{"on_the_second_screen",
                      {1500, 100, 776, 290},
                      {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}},
                      {1500, 100}},
        // 280 pixels right onto the second screen, or 496 left onto the first.
        PlacementCase{"across_two_screens",
                      {1000, 100, 776, 290},
                      {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}},
                      {1280, 100}},
        PlacementCase{"only_the_second_screen_is_large_enough",
                      {100, 100, 1000, 700},
                      {{0, 0, 800, 600}, {800, 0, 1920, 1080}},
                      {800, 100}},
        PlacementCase{"no_screen", kDesigned, {}, {426, 607}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind

/*
 * Checks that missingDisplay returns a message exactly when none of the environment's three
 * settings names a display, and nothing when at least one does. The message has to mention DISPLAY
 * and fit on one line.
 */
#include "controls/display.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vorrelind {
namespace {

struct DisplayCase {
  const char* name;
  DisplayEnvironment environment;
  bool opens;

  friend void PrintTo(const DisplayCase& row, std::ostream* out) { *out << row.name; }
};

class MissingDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(MissingDisplay, SaysSoOnlyWhenNothingNamesADisplay) {
  const auto missing = missingDisplay(GetParam().environment);
  EXPECT_EQ(!missing.has_value(), GetParam().opens);
  if (missing) {
    EXPECT_NE(missing->find("DISPLAY"), std::string::npos) << *missing;
    EXPECT_EQ(missing->find('\n'), std::string::npos) << "one line";
  }
}

// Null and empty settings count alike: the "wayland" row has one of each beside its single real
// value and still opens. One non-empty setting is enough, whichever of the three it is.
INSTANTIATE_TEST_SUITE_P(
    Table, MissingDisplay,
    testing::Values(DisplayCase{"nothing_set", {nullptr, nullptr, nullptr}, false},
                    DisplayCase{"all_empty", {"", "", ""}, false},
                    DisplayCase{"x11", {nullptr, ":0", nullptr}, true},
                    DisplayCase{"wayland", {nullptr, "", "wayland-0"}, true},
                    DisplayCase{"platform_chosen", {"offscreen", nullptr, nullptr}, true}),
    [](const testing::TestParamInfo<DisplayCase>& row) { return row.param.name; });

}  // namespace
}  // namespace vorrelind

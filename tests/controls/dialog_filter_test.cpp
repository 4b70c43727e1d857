#include "controls/dialog_filter.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/text_name.h"

namespace vorrelind {
namespace {

struct FilterCase {
  const char* filter;
  QStringList expected;

  friend void PrintTo(const FilterCase& row, std::ostream* out) {
    *out << '"' << row.filter << '"';
  }
};

class QtNameFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(QtNameFilters, PairsBecomeQtFiltersThatFilterByTheirPatterns) {
  EXPECT_EQ(qtNameFilters(GetParam().filter), GetParam().expected)
      << "filter: '" << GetParam().filter << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, QtNameFilters,
    testing::Values(
        FilterCase{"Bitmaps (*.bmp)|*.bmp", {"Bitmaps (*.bmp)"}},
        FilterCase{"Bitmaps|*.bmp", {"Bitmaps (*.bmp)"}},
        FilterCase{"Pictures|*.bmp;*.ico|All (*.*)|*.*", {"Pictures (*.bmp *.ico)", "All (*.*)"}},
        // A description naming other patterns than it filters by gets the real ones appended.
        FilterCase{"Bitmaps (*.bmp)|*.dib", {"Bitmaps (*.bmp) (*.dib)"}},
        FilterCase{"Everything", {"Everything (*)"}}, FilterCase{"", {}}),
    [](const auto& row) { return testing_util::textTestName(row.param.filter); });

}  // namespace
}  // namespace vorrelind

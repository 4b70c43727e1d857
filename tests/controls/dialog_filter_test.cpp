/*
 * Checks how filter strings of description and pattern pairs, split by bars, become Qt name
 * filters, how an owner's filter is joined with the standard picture filters, and whether those
 * picture filters agree with what TPicture can load. The first two checks are tables of an input
 * and its expected list, and the input text also supplies each test's name. The last one works
 * backwards: it cuts the patterns out of the finished filter texts and tries each extension on a
 * picture.
 */
#include "controls/dialog_filter.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <ostream>
#include <string>

#include "imaging/picture.h"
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

// Semicolons become spaces: "Pictures|*.bmp;*.ico" gives "Pictures (*.bmp *.ico)", while "All
// (*.*)" already shows its patterns and gets nothing appended. A description without a bar filters
// by (*), and an empty filter gives an empty list.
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

struct DialogFiltersCase {
  const char* filter;
  QStringList expected;

  friend void PrintTo(const DialogFiltersCase& row, std::ostream* out) {
    *out << '"' << row.filter << '"';
  }
};

class PictureDialogFilters : public testing::TestWithParam<DialogFiltersCase> {};

// The owner's filter stays first; the picture filters follow, none offered twice.
TEST_P(PictureDialogFilters, FollowTheOwnersFilter) {
  EXPECT_EQ(pictureDialogFilters(GetParam().filter), GetParam().expected);
}

// The bitmap filter is left out because its place depends on the owner. An owner's filter equal to
// "Bitmaps (*.bmp)" replaces it; otherwise it stands between the first entry here and the rest, as
// the second row builds it.
const QStringList kAfterBitmaps{
    "All pictures (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.exr *.ico *.wmf *.emf)",
    "JPEG (*.jpg *.jpeg)",
    "PNG (*.png)",
    "TIFF (*.tif *.tiff)",
    "OpenEXR (*.exr)",
    "Icons (*.ico)",
    "Metafiles (*.wmf *.emf)"};

INSTANTIATE_TEST_SUITE_P(
    Table, PictureDialogFilters,
    testing::Values(DialogFiltersCase{"Bitmaps (*.bmp)|*.bmp",
                                      QStringList{"Bitmaps (*.bmp)"} + kAfterBitmaps},
                    DialogFiltersCase{
                        "Textures|*.bmp;*.png",
                        QStringList{"Textures (*.bmp *.png)", kAfterBitmaps[0], "Bitmaps (*.bmp)"} +
                            kAfterBitmaps.mid(1)}),
    [](const auto& row) { return testing_util::textTestName(row.param.filter); });

// The patterns in a Qt name filter's parentheses.
QStringList patternsOf(const QString& nameFilter) {
  // Anchored at the end, so only the last group counts: "Bitmaps (*.bmp) (*.dib)" yields *.dib
  // alone.
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("\\(([^()]*)\\)$")).match(nameFilter);
  return match.hasMatch() ? match.captured(1).split(u' ') : QStringList{};
}

// "All pictures" names exactly the extensions the picture loads, in any case, and the filters of
// single formats together name the same ones.
TEST(PictureNameFilters, NameEveryExtensionThePictureLoads) {
  const QStringList filters = pictureNameFilters();
  ASSERT_FALSE(filters.isEmpty());
  const QStringList all = patternsOf(filters.front());
  QStringList singles;
  // Skips "All pictures" itself. Comparing lists rather than sets also demands the same order and
  // no pattern listed twice.
  for (const QString& filter : filters.mid(1)) singles << patternsOf(filter);
  EXPECT_EQ(singles, all);

  // The path does not exist, so a known extension is still expected to fail to load. Only the
  // wording of the message tells an unknown extension from a missing file.
  const auto loadMessage = [](const std::string& name) {
    TPicture picture;
    try {
      picture.LoadFromFile("/nonexistent/picture." + name);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  for (const QString& pattern : all) {
    ASSERT_TRUE(pattern.startsWith(QStringLiteral("*."))) << pattern.toStdString();
    for (const QString& extension : {pattern.mid(2), pattern.mid(2).toUpper()}) {
      EXPECT_EQ(loadMessage(extension.toStdString()).find("unknown picture file extension"),
                std::string::npos)
          << extension.toStdString();
    }
  }
}

}  // namespace
}  // namespace vorrelind

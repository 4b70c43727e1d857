/*
 * These tests check that a label sizes itself to its text while its top left corner stays put. A
 * label starts with a fixed geometry on a form, the tests change its caption, font or auto-size
 * setting, and the result is measured against the font metrics of the label's own font.
 */
#include "controls/label.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "controls/form.h"

namespace vorrelind {
namespace {

// The window's ".bmp" label: placed at 23 x 13, the size its text has in MS Sans Serif.
class LabelOnForm : public testing::Test {
 protected:
  LabelOnForm() { label->setGeometry(608, 8, 23, 13); }

  testing::AssertionResult fitsItsText() const {
    const QRect text = QFontMetrics(label->font()).boundingRect(label->text());
    if (label->pos() != QPoint(608, 8)) {
      return testing::AssertionFailure() << "moved to " << label->x() << ", " << label->y();
    }
    // Being larger than the text passes here, so this check alone would not notice a label that
    // never shrinks; the shrinking test compares sizes before and after for that.
    if (label->width() < text.width() || label->height() < text.height()) {
      return testing::AssertionFailure()
             << label->width() << " x " << label->height() << " for a text of " << text.width()
             << " x " << text.height();
    }
    return testing::AssertionSuccess();
  }

  TForm form;
  TLabel* label = new TLabel(&form);
};

struct FitCase {
  const char* name;
  const char* caption;
  int fontPixels;  // 0: the form's font

  friend void PrintTo(const FitCase& row, std::ostream* out) { *out << row.name; }
};

class LabelFit : public LabelOnForm, public testing::WithParamInterface<FitCase> {};

TEST_P(LabelFit, TakesItsTextsSizeFromItsTopLeftCorner) {
  const FitCase& c = GetParam();
  label->setCaption(c.caption);
  // The font changes after the caption is set, so the rows with a font size pass only if the font
  // change itself resizes the label.
  if (c.fontPixels) {
    QFont font = label->font();
    font.setPixelSize(c.fontPixels);
    label->setFont(font);
  }
  EXPECT_TRUE(fitsItsText());
}

INSTANTIATE_TEST_SUITE_P(Table, LabelFit,
                         testing::Values(FitCase{"extension", ".bmp", 0},
                                         FitCase{"long_caption", "a much longer caption", 0},
                                         FitCase{"larger_font", ".bmp", 24},
                                         FitCase{"caption_after_font", "wide wide wide", 30}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LabelOnForm, ShrinksWithAShorterCaptionOrASmallerFont) {
  label->setCaption("a much longer caption");
  const QSize longer = label->size();
  label->setCaption(".bmp");
  EXPECT_LT(label->width(), longer.width());
  QFont font = label->font();
  font.setPixelSize(6);
  // Taken again after the caption change, so that the comparisons below measure the effect of the
  // font alone.
  const QSize before = label->size();
  label->setFont(font);
  EXPECT_LT(label->width(), before.width());
  EXPECT_LT(label->height(), before.height());
  EXPECT_TRUE(fitsItsText());
}

TEST_F(LabelOnForm, WithoutAutoSizeKeepsTheSizeItIsGiven) {
  label->setAutoSize(false);
  label->setCaption("a much longer caption");
  EXPECT_EQ(label->geometry(), QRect(608, 8, 23, 13));
  // No caption or font change follows, so switching auto-size back on has to resize the label by
  // itself.
  label->setAutoSize(true);
  EXPECT_TRUE(fitsItsText());
}

}  // namespace
}  // namespace vorrelind

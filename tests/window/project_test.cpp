#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/color.h"
#include "tests/text_name.h"
#include "tests/window/window_fixture.h"

namespace vorrelind {
namespace {

using namespace testing_support;

// The user types 64, clicks "Project" straight from the field: 64.bmp is reloaded, resampled,
// saved as FE.bmp (no texture was chosen), and shown.
TEST_F(WindowTest, ProjectResamplesSavesAndShowsTheResult) {
  writeStartFiles();
  open();
  const Projection expected = projectFiles("default.bmp", "64.bmp", 64);
  form->Edit1->setText("64");
  form->Edit1->setFocus(Qt::MouseFocusReason);
  WindowLog log(*form, *form->Ima_fish);
  QTest::mouseClick(form->Button1, Qt::LeftButton);

  EXPECT_TRUE(errors.messages().empty()) << errors.messages()[0];
  ASSERT_TRUE(exists("FE.bmp"));
  EXPECT_TRUE(samePixels(*expected.canvas, *readBitmap("FE.bmp")));
  EXPECT_TRUE(samePixels(*expected.canvas, *canvas()));
  EXPECT_TRUE(samePixels(*filledBitmap(64, 64, kCanvasColor), *readBitmap("64.bmp")))
      << "the canvas file itself is not written";

  // Every percentage shows, in order, and the last one stays.
  EXPECT_EQ(log.captions(), expected.captions);
  EXPECT_EQ(form->Caption(), "Work in progress 98%");
  // The image is not repainted during the run, and is once it is over.
  const auto& entries = log.entries();
  const auto firstCaption = std::find(entries.begin(), entries.end(), expected.captions.front());
  const auto lastCaption = std::find(entries.begin(), entries.end(), expected.captions.back());
  EXPECT_EQ(std::count(firstCaption, lastCaption, "paint"), 0);
  EXPECT_GE(std::count(lastCaption, entries.end(), "paint"), 1);
  EXPECT_EQ(shownPixel(*form->Ima_fish, 128, 128), toRgb32(expected.canvas->pixel(32, 32)));
  EXPECT_EQ(shownPixel(*form->Ima_fish, 0, 0), 0xFF000000u) << "black corner";
}

TEST_F(WindowTest, ASecondRunRewritesTheWholeSquareAndASmallerOneOnlyItsOwn) {
  writeStartFiles();
  open();
  form->Edit1->setText("64");
  form->Edit1->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(form->Edit1, Qt::Key_Tab);  // loads 64.bmp
  form->Button1->click();
  form->Button1->click();
  EXPECT_TRUE(samePixels(*projectFiles("default.bmp", "64.bmp", 64).canvas, *readBitmap("FE.bmp")));

  form->Edit1->setText("16");
  form->Button1->click();
  Projection expected = projectFiles("default.bmp", "64.bmp", 64);
  expected.canvas->SaveToFile("large.bmp");
  const Projection both = projectFiles("default.bmp", "large.bmp", 16);
  EXPECT_TRUE(samePixels(*both.canvas, *readBitmap("FE.bmp")));
  EXPECT_TRUE(errors.messages().empty());
}

struct EmptyRunCase {
  const char* name;
  const char* sizeText;
  bool canvasAtStart;

  friend void PrintTo(const EmptyRunCase& row, std::ostream* out) { *out << row.name; }
};

class EmptyRun : public WindowTest, public testing::WithParamInterface<EmptyRunCase> {};

// N <= 0 draws nothing and shows no progress; the canvas, if there is one, is still saved.
TEST_P(EmptyRun, SavesTheCanvasUntouched) {
  writeStartFiles(kTexture | (GetParam().canvasAtStart ? kCanvas : 0u));
  open();
  const std::size_t startErrors = errors.messages().size();
  form->Edit1->setText(GetParam().sizeText);
  WindowLog log(*form, *form->Ima_fish);
  form->Button1->click();
  EXPECT_EQ(errors.messages().size(), startErrors);
  EXPECT_TRUE(log.captions().empty());
  EXPECT_EQ(form->Caption(), kCaption);
  if (GetParam().canvasAtStart) {
    ASSERT_TRUE(exists("FE.bmp"));
    EXPECT_TRUE(samePixels(*readBitmap("2048.bmp"), *readBitmap("FE.bmp")));
  } else {
    EXPECT_FALSE(exists("FE.bmp"));
    EXPECT_TRUE(std::as_const(*form->Ima_fish).Picture().Empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EmptyRun,
                         testing::Values(EmptyRunCase{"zero", "0", true},
                                         EmptyRunCase{"negative", " -5", true},
                                         EmptyRunCase{"lowest", "-2147483648", true},
                                         EmptyRunCase{"hex_minus_one", "$FFFFFFFF", true},
                                         EmptyRunCase{"lowest_in_hex", "0x80000000", true},
                                         EmptyRunCase{"zero_no_canvas", "0", false}),
                         [](const auto& row) { return std::string(row.param.name); });

class NotANumber : public WindowTest, public testing::WithParamInterface<const char*> {};

// The size is converted before anything is drawn: the error is all that happens.
TEST_P(NotANumber, IsReportedWithNothingDrawnOrSaved) {
  writeStartFiles();
  open();
  form->Edit1->setText(GetParam());
  WindowLog log(*form, *form->Ima_fish);
  form->Button1->click();
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_NE(errors.messages()[0].find("not a valid integer"), std::string::npos)
      << errors.messages()[0];
  EXPECT_TRUE(log.captions().empty());
  EXPECT_EQ(form->Caption(), kCaption);
  EXPECT_FALSE(exists("FE.bmp"));
  EXPECT_TRUE(samePixels(*readBitmap("2048.bmp"), *canvas()));
}

INSTANTIATE_TEST_SUITE_P(Table, NotANumber,
                         testing::Values("abc", "", "64 ", "6 4", "0x", "-$10", "2147483648"),
                         [](const auto& row) { return testing_util::textTestName(row.param); });

// The start-up texture failed: the first run gives the texture image a white bitmap of its size
// and fails dividing by W = 0; the second resamples that white texture, W = 512.
TEST_F(WindowTest, WithoutATextureTheFirstRunFailsAndTheSecondDrawsAWhiteDisc) {
  writeStartFiles(0);
  open();
  ASSERT_EQ(errors.messages().size(), 1u);
  form->Edit1->setText("64");
  form->Button1->click();
  ASSERT_EQ(errors.messages().size(), 2u);
  EXPECT_EQ(errors.messages()[1], "Division by zero");
  EXPECT_FALSE(exists("FE.bmp"));
  ASSERT_NE(texture(), nullptr);
  EXPECT_EQ(texture()->Width(), 512);
  EXPECT_EQ(texture()->Height(), 256);
  EXPECT_NE(form->Caption(), kCaption) << "the progress shown before the failure stays";

  form->Button1->click();
  EXPECT_EQ(errors.messages().size(), 2u);
  ASSERT_TRUE(exists("FE.bmp"));
  // The empty canvas became white at the control's size, 32 bits; the disc is white with black
  // corners in its top-left 64 x 64 square.
  TBitmap::White(512, 256)->SaveToFile("white_texture.bmp");
  TBitmap::White(256, 256)->SaveToFile("white_canvas.bmp");
  const Projection expected = projectFiles("white_texture.bmp", "white_canvas.bmp", 64);
  const auto saved = readBitmap("FE.bmp");
  EXPECT_EQ(saved->bitsPerPixel(), 32);
  EXPECT_TRUE(samePixels(*expected.canvas, *saved));
  EXPECT_EQ(saved->pixel(32, 32), clWhite);
  EXPECT_EQ(saved->pixel(0, 0), clBlack);
  EXPECT_EQ(saved->pixel(200, 200), clWhite);
}

}  // namespace
}  // namespace vorrelind

#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "tests/window/window_fixture.h"

namespace vorrelind {
namespace {

using namespace testing_support;

class SizeField : public WindowTest {
 protected:
  void SetUp() override {
    writeStartFiles();
    open();
    form->Edit1->setFocus(Qt::MouseFocusReason);
  }

  void leaveField(const std::string& text) {
    form->Edit1->setText(text);
    form->Edit1->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form->Edit1, Qt::Key_Tab);
  }
};

// Leaving the field always reloads the canvas it names, even unchanged, and so wipes a result.
TEST_F(SizeField, LeavingItReloadsTheCanvasFileItNames) {
  leaveField("64");
  ASSERT_NE(canvas(), nullptr);
  EXPECT_EQ(canvas()->Width(), 64);
  form->Button1->click();
  EXPECT_FALSE(samePixels(*readBitmap("64.bmp"), *canvas()));
  leaveField("64");
  EXPECT_TRUE(samePixels(*readBitmap("64.bmp"), *canvas()));

  // The file name is the text exactly as typed; the size is what StrToInt makes of it.
  filledBitmap(32, 32, clWhite)->SaveToFile(" 32.bmp");
  leaveField(" 32");
  EXPECT_EQ(canvas()->Width(), 32);
  form->Button1->click();
  EXPECT_TRUE(
      samePixels(*projectFiles("default.bmp", " 32.bmp", 32).canvas, *readBitmap("FE.bmp")));
  EXPECT_TRUE(errors.messages().empty()) << errors.messages()[0];
}

// A canvas that does not load is reported; the old one stays; and the click on "Project" that
// left the field does not run, since the user has just been told the canvas is wrong.
TEST_F(SizeField, AMissingCanvasKeepsTheOldOneAndDropsTheClickThatLeftTheField) {
  form->Edit1->setText("1000");
  const TBitmap* before = canvas();
  WindowLog log(*form, *form->Ima_fish);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_NE(errors.messages()[0].find("1000.bmp"), std::string::npos) << errors.messages()[0];
  EXPECT_EQ(canvas(), before);
  EXPECT_TRUE(samePixels(*readBitmap("2048.bmp"), *canvas()));
  EXPECT_TRUE(log.captions().empty());
  EXPECT_FALSE(exists("FE.bmp"));

  // The next click runs, on the old canvas: N = 1000 covers all of its 16 x 16 pixels.
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_EQ(errors.messages().size(), 1u);
  ASSERT_TRUE(exists("FE.bmp"));
  EXPECT_EQ(form->Caption(), "Work in progress 100%");
  EXPECT_TRUE(samePixels(*projectFiles("default.bmp", "2048.bmp", 1000).canvas, *canvas()));
}

TEST_F(SizeField, ATextThatIsNoNumberStillNamesTheFileToLoad) {
  filledBitmap(8, 8, clWhite)->SaveToFile("abc.bmp");
  leaveField("abc");
  EXPECT_TRUE(errors.messages().empty());
  ASSERT_NE(canvas(), nullptr);
  EXPECT_EQ(canvas()->Width(), 8);
  leaveField("nothing");
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_EQ(canvas()->Width(), 8);
}

}  // namespace
}  // namespace vorrelind

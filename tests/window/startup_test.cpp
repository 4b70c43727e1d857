#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "controls/color.h"
#include "tests/window/window_fixture.h"

namespace vorrelind {
namespace {

using namespace testing_support;

struct StartCase {
  const char* name;
  bool texture;
  bool canvas;
  bool invalidTexture;
  const char* reportedFile;  // named by the one error, or null for none
  int textureWidth;
  int canvasWidth;

  friend void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }
};

class StartUp : public WindowTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, LoadsWhatItCanAndOpensTheWindowAnyway) {
  const StartCase& c = GetParam();
  writeStartFiles((c.texture ? kTexture : 0u) | (c.canvas ? kCanvas : 0u));
  if (c.invalidTexture) writeFile("default.bmp", "BM this is no bitmap");
  open();
  if (c.reportedFile) {
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_NE(errors.messages()[0].find(c.reportedFile), std::string::npos) << errors.messages()[0];
  } else {
    EXPECT_TRUE(errors.messages().empty()) << errors.messages()[0];
  }
  EXPECT_EQ(std::as_const(*form->Ima_cyl).Picture().Width(), c.textureWidth);
  EXPECT_EQ(std::as_const(*form->Ima_fish).Picture().Width(), c.canvasWidth);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Caption(), kCaption);
  EXPECT_EQ(form->Edit1->Text(), "2048");
  EXPECT_EQ(form->OpenPictureDialog1->FileName(), "");
  // What was loaded is on the screen, stretched; what was not shows the window's black.
  const unsigned texel = c.textureWidth ? toRgb32(texture()->pixel(63, 31)) : 0xFF000000u;
  EXPECT_EQ(form->grab(QRect(511, 255, 1, 1)).toImage().pixel(0, 0), texel);
  const unsigned canvasPixel = c.canvasWidth ? toRgb32(kCanvasColor) : 0xFF000000u;
  EXPECT_EQ(form->grab(QRect(600, 100, 1, 1)).toImage().pixel(0, 0), canvasPixel);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartUp,
    testing::Values(StartCase{"both_files", true, true, false, nullptr, 64, kStartCanvasSize},
                    StartCase{"no_texture", false, true, false, "default.bmp", 0, 0},
                    StartCase{"invalid_texture", true, true, true, "default.bmp", 0, 0},
                    StartCase{"no_canvas", true, false, false, "2048.bmp", 64, 0}),
    [](const auto& row) { return std::string(row.param.name); });

struct Placement {
  const char* name;
  QWidget* control;
  QRect geometry;
};

TEST_F(WindowTest, ControlsSitWhereTheyBelongWithTheFocusOnProject) {
  writeStartFiles();
  open();
  const std::vector<Placement> placements = {{"Ima_fish", form->Ima_fish, {512, 0, 256, 256}},
                                             {"Ima_cyl", form->Ima_cyl, {0, 0, 512, 256}},
                                             {"Button1", form->Button1, {520, 216, 65, 33}},
                                             {"Button2", form->Button2, {8, 216, 65, 33}},
                                             {"Edit1", form->Edit1, {520, 8, 81, 21}}};
  for (const auto& p : placements) {
    EXPECT_EQ(p.control->geometry(), p.geometry) << p.name;
  }
  // The label is placed at 608, 8 and sizes itself to its text, whatever the font.
  EXPECT_EQ(form->Label1->pos(), QPoint(608, 8));
  const QRect labelText = QFontMetrics(form->Label1->font()).boundingRect(".bmp");
  EXPECT_GE(form->Label1->width(), labelText.width());
  EXPECT_GE(form->Label1->height(), labelText.height());
  // Later controls lie on top: the buttons and the field cover the images.
  EXPECT_EQ(form->childAt(530, 220), form->Button1);
  EXPECT_EQ(form->childAt(10, 220), form->Button2);
  EXPECT_EQ(form->childAt(530, 10), form->Edit1);
  EXPECT_EQ(form->childAt(610, 10), form->Label1);
  EXPECT_EQ(form->Button1->text(), "Project");
  EXPECT_EQ(form->Button2->text(), "Texture");
  EXPECT_EQ(form->Label1->text(), ".bmp");
  EXPECT_EQ(form->OpenPictureDialog1->Filter(), "Bitmaps (*.bmp)|*.bmp");

  // The outer bounds include the frame; the client area is what the frame leaves. The designed
  // place (426, 607) runs off the offscreen platform's 800 x 800 screen: the window is moved the
  // least that brings it whole onto the screen.
  ASSERT_EQ(form->screen()->availableGeometry(), QRect(0, 0, 800, 800));
  EXPECT_EQ(form->frameGeometry(), QRect(24, 510, 776, 290));
  EXPECT_TRUE(form->frameGeometry().contains(form->geometry()));
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(form->grab(QRect(form->rect().bottomRight(), QSize(1, 1))).toImage().pixel(0, 0),
            0xFF000000u);
  EXPECT_EQ(form->Label1->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText), QColor(Qt::white));

  // The tab order is Project, Texture, the field, and round again; the focus starts on Project.
  EXPECT_EQ(QApplication::focusWidget(), form->Button1);
  const std::vector<QWidget*> tabs = {form->Button2, form->Edit1, form->Button1};
  for (QWidget* next : tabs) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
}

}  // namespace
}  // namespace vorrelind

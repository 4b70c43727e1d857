// Icons and metafiles loaded from files and shown by an image control on a black window.

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "controls/form.h"
#include "controls/graphic_painter.h"
#include "controls/image.h"
#include "imaging/errors.h"
#include "imaging/picture.h"
#include "tests/controls/gui_test_support.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind {
namespace {

using fixtures::Bytes;

class PictureOnForm : public testing::Test {
 protected:
  PictureOnForm() {
    form.setColor(clBlack);
    form.resize(500, 300);
    image->setGeometry(0, 0, 400, 200);
  }

  void load(const std::string& name, const Bytes& bytes) {
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    image->Picture().LoadFromFile(path);
  }

  QImage shown() {
    return form.grab(image->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  testing_support::CurrentFolder folder;
  TForm form;
  TImage* image = new TImage(&form);
};

struct Spot {
  const char* what;
  int x;
  int y;
  QRgb colour;
};

void expectSpots(const QImage& shown, std::initializer_list<Spot> spots) {
  for (const Spot& s : spots) {
    EXPECT_EQ(shown.pixel(s.x, s.y) & 0xFFFFFF, s.colour & 0xFFFFFF)
        << s.what << " at (" << s.x << ", " << s.y << ") is " << std::hex << shown.pixel(s.x, s.y);
  }
}

int countNear(const QImage& image, const QRect& area, QRgb colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) < 60 && std::abs(qGreen(p) - qGreen(colour)) < 60 &&
          std::abs(qBlue(p) - qBlue(colour)) < 60) {
        ++count;
      }
    }
  }
  return count;
}

// A 20 x 10 icon of 24 bits stretched 20 times: each icon pixel becomes a 20 x 20 block, and the
// masked diagonal shows the black window through.
TEST_F(PictureOnForm, IconIsStretchedWithItsMaskAsTransparency) {
  load("mask.ico", fixtures::iconFile({fixtures::dibIconImage(20, 10, 24)}));
  const QImage s = shown();
  const auto colour = [](int x, int y) {
    const fixtures::Rgba c = fixtures::expectedIconPixel(x, y, 24);
    return qRgb(c.r, c.g, c.b);
  };
  expectSpots(s, {{"icon pixel (1, 0)", 30, 10, colour(1, 0)},
                  {"icon pixel (19, 9)", 399, 199, colour(19, 9)},
                  {"icon pixel (7, 2) block edge", 159, 59, colour(7, 2)},
                  {"masked (0, 0)", 10, 10, qRgb(0, 0, 0)},
                  {"masked (5, 5)", 119, 100, qRgb(0, 0, 0)}});
}

TEST_F(PictureOnForm, PngIconAlphaShowsTheBlackWindow) {
  load("png.ico", fixtures::iconFile({fixtures::pngImage(40, 20)}));
  const QImage s = shown();
  const auto colour = [](int x, int y) {
    const fixtures::Rgba c = fixtures::expectedPngPixel(x, y);
    return qRgb(c.r, c.g, c.b);
  };
  // Each icon pixel is 10 x 10; even columns are opaque, odd ones transparent.
  expectSpots(s, {{"opaque (2, 3)", 25, 35, colour(2, 3)},
                  {"transparent (3, 3)", 35, 35, qRgb(0, 0, 0)},
                  {"opaque (38, 19)", 385, 195, colour(38, 19)}});
}

// The sample drawing on its 200 x 100 picture, shown twice as large: the placeable header's
// units are 96 an inch, so one unit is one picture pixel and two control pixels.
TEST_F(PictureOnForm, WindowsMetafileDrawsItsShapesAndText) {
  load("sample.wmf", fixtures::sampleWmfDrawing().file(true, {0, 0, 200, 100}, 96));
  const QImage s = shown();
  expectSpots(s, {{"red square", 100, 100, qRgb(255, 0, 0)},
                  {"red square corner", 24, 24, qRgb(255, 0, 0)},
                  {"left of the square", 16, 100, qRgb(0, 0, 0)},
                  {"blue ellipse centre", 300, 100, qRgb(0, 0, 255)},
                  {"outside the ellipse", 228, 28, qRgb(0, 0, 0)},
                  {"yellow line", 50, 197, qRgb(255, 255, 0)},
                  {"above the line", 50, 180, qRgb(0, 0, 0)}});
  EXPECT_GT(countNear(s, QRect(196, 76, 80, 56), qRgb(0, 255, 0)), 20) << "no green text";
}

// A bounding box from (200, 100) to (0, 0) mirrors the drawing both ways when the file sets no
// window of its own: the square at (10, 10)-(90, 90) shows at (110, 10)-(190, 90). Viewport
// records of the file do not move it.
TEST_F(PictureOnForm, WindowsMetafileIsPlacedByItsBoundingBox) {
  fixtures::WmfWriter w;
  w.record(0x020D, {50, 50})              // a viewport of the device the file was made on:
      .record(0x020E, {1000, 1000})       // ignored, the viewport is the control's
      .record(0x02FC, {0, 0x00FF, 0, 0})  // solid red brush
      .record(0x012D, {0})
      .record(0x041B, {90, 90, 10, 10})
      .eof();
  load("mirror.wmf", w.file(true, {200, 100, 0, 0}, 96));
  const QImage s = shown();
  expectSpots(s, {{"mirrored square", 300, 100, qRgb(255, 0, 0)},
                  {"where the square was drawn", 100, 100, qRgb(0, 0, 0)}});
}

TEST_F(PictureOnForm, EnhancedMetafileDrawsItsShapesAndText) {
  load("sample.emf", fixtures::sampleEmfDrawing().file({0, 0, 199, 99}, {0, 0, 5292, 2646}));
  const QImage s = shown();
  expectSpots(s, {{"green square", 20, 180, qRgb(0, 255, 0)},
                  {"right of the green square", 210, 190, qRgb(0, 0, 0)},
                  {"yellow triangle", 310, 60, qRgb(255, 255, 0)},
                  {"beside the triangle", 250, 150, qRgb(0, 0, 0)}});
  EXPECT_GT(countNear(s, QRect(30, 70, 110, 60), qRgb(0, 0, 255)), 20) << "no blue text";
}

// Metric mapping turns the y axis up and world transforms move the drawing: both on one file.
TEST_F(PictureOnForm, EnhancedMetafileMappingModesAndWorldTransform) {
  fixtures::EmfWriter e;
  // 100 x 50 picture (2646 x 1323 hundredths of a millimetre): in the low-metric mode a unit is
  // 0.1 mm, about 0.378 pixels, and y grows upwards from the window origin.
  e.record(17, {2})                     // low-metric mapping
      .record(12, {0, 50})              // viewport origin (0, 50): the bottom left corner
      .record(39, {1, 0, 0x0000FF, 0})  // red brush
      .record(37, {1})
      .record(37, {0x80000008})    // null pen
      .record(43, {0, 0, 26, 26})  // a 10-pixel square above the bottom left corner
      .record(17, {1})             // back to the text mode
      .record(12, {0, 0})
      .record(35, {0x3F800000, 0, 0, 0x3F800000, 0x42480000, 0})  // move right by 50
      .record(39, {2, 0, 0xFF0000, 0})                            // blue brush
      .record(37, {2})
      .record(43, {0, 0, 10, 10})  // appears at (50, 0)-(60, 10)
      .eof();
  load("modes.emf", e.file({0, 0, 99, 49}, {0, 0, 2646, 1323}));
  const QImage s = shown();  // 4 control pixels a picture pixel
  expectSpots(s, {{"red square, bottom left", 8, 192, qRgb(255, 0, 0)},
                  {"above the red square", 8, 150, qRgb(0, 0, 0)},
                  {"blue square moved right", 220, 20, qRgb(0, 0, 255)},
                  {"where the blue square would be unmoved", 20, 20, qRgb(0, 0, 0)}});
}

// A restore brings back the brush saved before; a pie runs counter-clockwise from its start
// ray (3 o'clock) to its end ray (12 o'clock), filling the upper right quarter.
TEST_F(PictureOnForm, EnhancedMetafileRestoresStateAndTurnsPiesCounterClockwise) {
  fixtures::EmfWriter e;
  e.record(39, {1, 0, 0x0000FF, 0})  // red brush
      .record(37, {1})
      .record(37, {0x80000008})  // null pen
      .record(33, {})            // save
      .record(39, {2, 0, 0xFF0000, 0})
      .record(37, {2})               // blue brush
      .record(43, {60, 0, 100, 50})  // blue rectangle on the right
      .record(34, {0xFFFFFFFF})      // restore one level: red again
      .record(47, {0, 0, 50, 50, 50, 25, 25, 0})
      .eof();
  load("pie.emf", e.file({0, 0, 99, 49}, {0, 0, 2646, 1323}));
  const QImage s = shown();  // 4 control pixels a picture pixel
  expectSpots(s, {{"blue rectangle", 320, 100, qRgb(0, 0, 255)},
                  {"pie, upper right quarter", 140, 60, qRgb(255, 0, 0)},
                  {"lower right quarter", 140, 140, qRgb(0, 0, 0)},
                  {"upper left quarter", 60, 60, qRgb(0, 0, 0)},
                  {"lower left quarter", 60, 140, qRgb(0, 0, 0)}});
}

// Files that once made drawing fail (a fuzzer's findings): each is refused when read, or drawn
// without running out of memory.
TEST(PictureFindings, AreRefusedOrDrawn) {
  int drawn = 0;
  for (const char* folder : {"icons", "metafiles"}) {
    const std::filesystem::path path = std::filesystem::path(VORRELIND_FIXTURES_DIR) / folder;
    if (!std::filesystem::exists(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      TPicture picture;
      try {
        picture.LoadFromFile(entry.path().string());
      } catch (const InvalidImage&) {
        continue;
      }
      QImage image(64, 48, QImage::Format_RGB32);
      image.fill(Qt::black);
      QPainter painter(&image);
      paintGraphic(painter, *picture.Graphic(), image.rect());
      ++drawn;
    }
  }
  EXPECT_GT(drawn, 0) << "no kept finding was readable, so none was drawn";
}

}  // namespace
}  // namespace vorrelind

/*
 * These tests check what an image control paints on a black window. They give the control a
 * picture through Picture() or draw on its Canvas(), then grab the control's rectangle from the
 * form and compare screen pixels with the picture's or with fixed colours. Grabbing through the
 * form matters: where the control paints nothing, the window's black ends up in the grab. The
 * table-driven test covers stretching at several sizes, and the others cover empty pictures, the
 * canvas, repainting after changes and the proportional fit.
 */
#include "controls/image.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <vector>

#include "controls/color.h"
#include "controls/form.h"
#include "imaging/pixels/bitmap.h"
#include "tests/controls/gui_test_support.h"

namespace vorrelind {
namespace {

using testing_support::patternBitmap;

// A black window with one 512 x 256 image, as the texture image sits in the main window.
class ImageOnForm : public testing::Test {
 protected:
  ImageOnForm() {
    form.setColor(clBlack);
    form.resize(600, 300);
    image->setGeometry(10, 20, 512, 256);
  }

  QImage shown() {
    // RGB32 pixels read back with an alpha of 0xFF, which is why the colours expected below are
    // written as 0xFF followed by the colour.
    return form.grab(image->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  TForm form;
  TImage* image = new TImage(&form);
};

// The source pixels a destination pixel's span [d, d + 1) touches, scaled from dst to src.
std::vector<int> sourcesOf(int d, int src, int dst) {
  std::vector<int> sources;
  // Both ends round down, and the last source is the one under the span's final fraction. With src
  // 3 and dst 512, pixel 170 runs from 510 / 512 = 0 to (513 - 1) / 512 = 1, so it touches sources
  // 0 and 1.
  for (int s = d * src / dst; s <= ((d + 1) * src - 1) / dst; ++s) sources.push_back(s);
  return sources;
}

struct StretchCase {
  const char* name;
  int width;
  int height;

  friend void PrintTo(const StretchCase& row, std::ostream* out) { *out << row.name; }
};

class StretchedImage : public ImageOnForm, public testing::WithParamInterface<StretchCase> {};

// Every pixel shown is exactly one of the picture's pixels under it: stretching repeats or drops
// pixels and never blends neighbours.
TEST_P(StretchedImage, ShowsOnlyWholePixelsOfThePicture) {
  const auto& c = GetParam();
  image->Picture().Assign(patternBitmap(c.width, c.height));
  const auto& bitmap = static_cast<const TBitmap&>(*std::as_const(*image).Picture().Graphic());
  const QImage screen = shown();
  ASSERT_EQ(screen.size(), QSize(512, 256));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 512; ++x) {
      bool found = false;
      for (int sy : sourcesOf(y, c.height, 256)) {
        for (int sx : sourcesOf(x, c.width, 512)) {
          // Matching one candidate is enough, so the test leaves open which of the touched pixels
          // is kept. In the wide_and_flat case there are 2048 / 512 = 4 candidates across and one
          // down.
          found = found || toRgb32(bitmap.pixel(sx, sy)) == screen.pixel(x, y);
        }
      }
      ASSERT_TRUE(found) << "screen pixel (" << x << ", " << y << ") " << std::hex
                         << screen.pixel(x, y);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StretchedImage,
                         testing::Values(StretchCase{"enlarged", 3, 2},
                                         StretchCase{"reduced", 1000, 700},
                                         StretchCase{"same_size", 512, 256},
                                         StretchCase{"wide_and_flat", 2048, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImageOnForm, AnEmptyOrZeroSizedPictureShowsTheWindowsBlack) {
  // Round 0 looks at a control that was never given a picture, round 1 at one holding the 0 x 0
  // bitmap assigned at the end of round 0.
  for (int round = 0; round < 2; ++round) {
    const QImage screen = shown();
    for (int y = 0; y < screen.height(); y += 15) {
      for (int x = 0; x < screen.width(); x += 15) {
        ASSERT_EQ(screen.pixel(x, y), 0xFF000000u) << "(" << x << ", " << y << ") round " << round;
      }
    }
    image->Picture().Assign(std::make_unique<TBitmap>(0, 0, 24));
  }
}

TEST_F(ImageOnForm, CanvasOfAnEmptyPictureIsAWhite32BitBitmapOfTheControlsSize) {
  TCanvas canvas = image->Canvas();
  EXPECT_EQ(canvas.Bitmap().Width(), 512);
  EXPECT_EQ(canvas.Bitmap().Height(), 256);
  EXPECT_EQ(canvas.Bitmap().bitsPerPixel(), 32);
  EXPECT_EQ(canvas.Pixels(0, 0), clWhite);
  EXPECT_EQ(canvas.Pixels(511, 255), clWhite);
  EXPECT_EQ(&canvas.Bitmap(), &image->Canvas().Bitmap()) << "made once, then held";
  EXPECT_EQ(shown().pixel(300, 100), 0xFFFFFFFFu);
}

// What is drawn is converted once and kept; pixel writes and new pictures must not leave the old
// conversion on screen.
TEST_F(ImageOnForm, ChangedPixelsAndNewPicturesShowAtTheNextPaint) {
  image->Picture().Assign(testing_support::filledBitmap(2, 2, rgbColor(255, 0, 0)));
  EXPECT_EQ(shown().pixel(10, 10), 0xFFFF0000u);
  image->Canvas().Pixels(0, 0, rgbColor(0, 0, 255));
  EXPECT_EQ(shown().pixel(10, 10), 0xFF0000FFu);
  // Each of the 2 x 2 pixels covers 256 x 128 on screen, so this point lies in pixel (1, 1), which
  // the write to (0, 0) must leave red.
  EXPECT_EQ(shown().pixel(500, 250), 0xFFFF0000u);
  image->Picture().Assign(testing_support::filledBitmap(2, 2, rgbColor(0, 255, 0)));
  EXPECT_EQ(shown().pixel(10, 10), 0xFF00FF00u);
}

TEST_F(ImageOnForm, ProportionalFitKeepsTheAspectCentred) {
  image->setFit(ImageFit::Proportional);
  image->Picture().Assign(testing_support::filledBitmap(4, 4, clWhite));
  const QImage screen = shown();
  // The height limits the scale to 256 / 4 = 64, giving a 256 x 256 square with (512 - 256) / 2 =
  // 128 black columns on either side. White therefore covers columns 128 to 383, and the points
  // below sit on both sides of those edges.
  EXPECT_EQ(screen.pixel(255, 128), 0xFFFFFFFFu);
  EXPECT_EQ(screen.pixel(128, 0), 0xFFFFFFFFu);
  EXPECT_EQ(screen.pixel(127, 128), 0xFF000000u) << "left of the centred square";
  EXPECT_EQ(screen.pixel(384, 128), 0xFF000000u) << "right of the centred square";
}

}  // namespace
}  // namespace vorrelind

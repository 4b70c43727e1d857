#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>
#include <vector>

#include "controls/color.h"
#include "controls/form.h"
#include "controls/graphic_painter.h"
#include "controls/image.h"
#include "controls/stretch_sampler.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

constexpr QRgb kBackground = 0xFF204060u;

// A bitmap in the given pixel format whose pixels differ from their neighbours: a palette of
// 2^bits colours for the paletted formats, 5-6-5 masks for 16 bits.
std::unique_ptr<TBitmap> formatBitmap(int width, int height, int bits) {
  std::vector<TColor> palette;
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) {
      palette.push_back(rgbColor(static_cast<std::uint8_t>(i * 37),
                                 static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 11 + 60)));
    }
  }
  const ChannelMasks masks = bits == 16 ? ChannelMasks{0xF800, 0x07E0, 0x001F, 0} : ChannelMasks{};
  auto bitmap = std::make_unique<TBitmap>(width, height, bits, palette, masks);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const TColor wanted =
          bits <= 8 ? palette[static_cast<std::size_t>((x * 3 + y * 7) % (1 << bits))]
                    : rgbColor(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                               static_cast<std::uint8_t>(x * 3 + y * 5 + 40));
      bitmap->setPixel(x, y, wanted);
    }
  }
  return bitmap;
}

// The whole bitmap converted, as the window drew it before it sampled: the reference.
QImage wholeImage(const TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) image.setPixel(x, y, toRgb32(bitmap.pixel(x, y)));
  }
  return image;
}

// A device of the given scale and logical size, plus a margin of device pixels.
QImage device(QSize logical, double ratio, int margin = 2) {
  QImage image((QSizeF(logical) * ratio).toSize() + QSize(margin, margin), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(kBackground);
  return image;
}

testing::AssertionResult sameImages(const QImage& expected, const QImage& actual) {
  if (expected.size() != actual.size()) return testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      if (expected.pixel(x, y) != actual.pixel(x, y)) {
        return testing::AssertionFailure()
               << "device pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
               << ", expected " << expected.pixel(x, y);
      }
    }
  }
  return testing::AssertionSuccess();
}

struct SameScreenCase {
  const char* name;
  int width;
  int height;
  int bits;
  QRect target;  // logical, in the painter's coordinates
  QPointF offset;
  double ratio;

  friend void PrintTo(const SameScreenCase& row, std::ostream* out) { *out << row.name; }
};

class SameScreen : public testing::TestWithParam<SameScreenCase> {};

// Sampling only what is shown puts on the device exactly what Qt's unsmoothed stretch of the whole
// bitmap puts there, at any scale, place and pixel format.
TEST_P(SameScreen, AsStretchingTheWholeBitmap) {
  const SameScreenCase& c = GetParam();
  const auto bitmap = formatBitmap(c.width, c.height, c.bits);
  const QSize logical(c.target.right() + 40, c.target.bottom() + 40);

  QImage expected = device(logical, c.ratio);
  {
    QPainter painter(&expected);
    painter.translate(c.offset);
    painter.drawImage(c.target, wholeImage(*bitmap));
  }
  QImage actual = device(logical, c.ratio);
  GraphicCache cache;
  {
    QPainter painter(&actual);
    painter.translate(c.offset);
    paintGraphic(painter, *bitmap, c.target, &cache);
  }
  EXPECT_TRUE(sameImages(expected, actual));
  EXPECT_LE(cache.sampledPixels(), static_cast<std::int64_t>(c.target.width() * c.ratio + 1) *
                                       static_cast<std::int64_t>(c.target.height() * c.ratio + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameScreen,
    testing::Values(
        SameScreenCase{"reduced_24", 1000, 700, 24, {0, 0, 256, 256}, {}, 1.0},
        SameScreenCase{"reduced_24_at_1_5", 1000, 700, 24, {0, 0, 256, 256}, {512, 0}, 1.5},
        SameScreenCase{"reduced_32_at_2", 777, 555, 32, {0, 0, 256, 256}, {512, 0}, 2.0},
        SameScreenCase{"texture_shape_at_1_25", 2048, 1024, 24, {0, 0, 512, 256}, {}, 1.25},
        SameScreenCase{"enlarged_8_at_1_5", 3, 2, 8, {0, 0, 512, 256}, {0, 21}, 1.5},
        SameScreenCase{"enlarged_4_at_1_75", 13, 7, 4, {0, 0, 256, 256}, {3, 5}, 1.75},
        SameScreenCase{"mixed_1_at_1_5", 1000, 3, 1, {0, 0, 256, 256}, {7, 0}, 1.5},
        SameScreenCase{"mixed_16_at_2", 5, 999, 16, {0, 0, 256, 256}, {}, 2.0},
        // Fitted with the aspect kept into the dialog's 160 x 160 pane: odd places and sizes.
        SameScreenCase{"fitted_wide_at_1_5", 900, 370, 24, {0, 47, 160, 65}, {11, 9}, 1.5},
        SameScreenCase{"fitted_tall_at_1_5", 301, 1000, 8, {56, 0, 48, 160}, {11, 9}, 1.5},
        SameScreenCase{"fitted_wide_at_1_25", 900, 370, 24, {3, 47, 158, 65}, {}, 1.25},
        SameScreenCase{"fitted_wide_at_2", 900, 370, 32, {0, 47, 160, 65}, {11, 9}, 2.0},
        // Rounded outward, the target's last device column and row fall past the bitmap.
        SameScreenCase{"past_the_edge_at_1_75", 9, 300, 24, {22, 80, 49, 268}, {4, 25}, 1.75},
        SameScreenCase{"same_size", 256, 256, 24, {0, 0, 256, 256}, {}, 1.0}),
    [](const auto& row) { return std::string(row.param.name); });

// The control in a window drawn at a fractional scale, fitted with its aspect kept: the same
// device pixels as the whole bitmap stretched to where the fitted picture lies.
TEST(SameScreenInAWindow, FittedImageAtAFractionalScale) {
  TForm form;
  form.setColor(clBlack);
  form.resize(200, 200);
  auto* image = new TImage(&form);
  image->setGeometry(7, 13, 160, 160);
  image->setFit(ImageFit::Proportional);
  const auto bitmap = formatBitmap(1000, 413, 24);
  image->Picture().Assign(formatBitmap(1000, 413, 24));

  QImage actual = device(form.size(), 1.5, 0);
  form.render(&actual);
  QImage expected = device(form.size(), 1.5, 0);
  expected.fill(Qt::black);
  {
    // 1000 x 413 fitted into 160 x 160: 160 x 66, centred at y = (160 - 66) / 2.
    QPainter painter(&expected);
    painter.drawImage(QRect(7, 13 + 47, 160, 66), wholeImage(*bitmap));
  }
  EXPECT_TRUE(sameImages(expected, actual));
}

struct AxisCase {
  const char* name;
  int source;
  double start;
  double length;
  int first;
  std::vector<int> picks;

  friend void PrintTo(const AxisCase& row, std::ostream* out) { *out << row.name; }
};

class Axis : public testing::TestWithParam<AxisCase> {};

TEST_P(Axis, PicksTheNearestSourcePixelOfEachDevicePixel) {
  const AxisCase& c = GetParam();
  const StretchAxis axis = stretchAxis(c.source, c.start, c.length);
  EXPECT_EQ(axis.first, c.first);
  EXPECT_EQ(axis.source, c.picks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Axis,
    testing::Values(
        // A device pixel's centre on a boundary between source pixels takes the lower one.
        AxisCase{"halved", 4, 0, 2, 0, {0, 2}}, AxisCase{"doubled", 2, 3, 4, 3, {0, 0, 1, 1}},
        // Wider than the engine's 16.16 positions hold: still the nearest pixel.
        AxisCase{"very_wide", 100000, 0, 4, 0, {12499, 37499, 62499, 87499}},
        // [0.5, 3.25) rounds outward to device pixels 1 ... 3; the centre of pixel 3 lies past
        // the target's end, and its pick past the source's: it stays undrawn.
        AxisCase{"past_the_end", 2, 0.5, 2.75, 1, {0, 1}}),
    [](const auto& row) { return std::string(row.param.name); });

struct ReadCase {
  const char* name;
  int width;
  int height;
  double ratio;
  std::int64_t reads;  // bitmap pixels a paint of the 256 x 256 control reads

  friend void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }
};

class PaintReads : public testing::TestWithParam<ReadCase> {};

// A paint reads each shown pixel once, however large the bitmap; repaints read nothing until the
// picture, the control's size or the scale changes.
TEST_P(PaintReads, OnlyThePixelsShown) {
  const ReadCase& c = GetParam();
  TImage image(nullptr);
  image.resize(256, 256);
  image.Picture().Assign(formatBitmap(c.width, c.height, 24));
  QImage screen = device(image.size(), c.ratio);
  image.render(&screen);
  EXPECT_EQ(image.sampledPixels(), c.reads);
  image.render(&screen);
  EXPECT_EQ(image.sampledPixels(), c.reads) << "a repaint reads again";
  image.Picture();  // may change the pixels
  image.render(&screen);
  EXPECT_EQ(image.sampledPixels(), 2 * c.reads);
  image.resize(128, 256);
  image.render(&screen);
  EXPECT_GT(image.sampledPixels(), 2 * c.reads) << "a new size is sampled again";
}

INSTANTIATE_TEST_SUITE_P(Table, PaintReads,
                         testing::Values(ReadCase{"reduced", 3000, 2000, 1.0, 256 * 256},
                                         ReadCase{"reduced_at_1_5", 3000, 2000, 1.5, 384 * 384},
                                         ReadCase{"reduced_at_2", 3000, 2000, 2.0, 512 * 512},
                                         ReadCase{"enlarged", 10, 20, 2.0, 10 * 20},
                                         ReadCase{"mixed", 3000, 10, 1.5, 384 * 10}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controls/color.h"
#include "controls/form.h"
#include "controls/graphic_painter.h"
#include "controls/image.h"
#include "controls/stretch_sampler.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_format.h"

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

// A sampled bitmap whose bytes differ from their neighbours' (floats among them out of range,
// infinite or not numbers, which display clamped).
std::unique_ptr<TBitmap> sampledBitmap(int width, int height, SampleFormat samples) {
  auto bitmap = std::make_unique<TBitmap>(width, height, samples);
  const auto rowBytes = static_cast<std::size_t>(width) * samples.pixelBytes();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap->scanLine(y);
    for (std::size_t i = 0; i < rowBytes; ++i)
      row[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(y) * 71) >> 2);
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
  SampleFormat samples = kRgb8;  // other than kRgb8: a sampled bitmap, bits ignored

  friend void PrintTo(const SameScreenCase& row, std::ostream* out) { *out << row.name; }
};

class SameScreen : public testing::TestWithParam<SameScreenCase> {};

// Sampling only what is shown puts on the device exactly what Qt's unsmoothed stretch of the whole
// bitmap puts there, at any scale, place and pixel format.
TEST_P(SameScreen, AsStretchingTheWholeBitmap) {
  const SameScreenCase& c = GetParam();
  const auto bitmap = c.samples == kRgb8 ? formatBitmap(c.width, c.height, c.bits)
                                         : sampledBitmap(c.width, c.height, c.samples);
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
        SameScreenCase{"same_size", 256, 256, 24, {0, 0, 256, 256}, {}, 1.0},
        // Deep, grey and alpha samples, converted for display.
        SameScreenCase{"rgb16_reduced_at_1_5",
                       1000,
                       700,
                       0,
                       {0, 0, 256, 256},
                       {512, 0},
                       1.5,
                       {3, SampleType::U16}},
        SameScreenCase{"rgba8_enlarged_at_1_75",
                       13,
                       7,
                       0,
                       {0, 0, 256, 256},
                       {3, 5},
                       1.75,
                       {4, SampleType::U8}},
        SameScreenCase{
            "grey16_mixed", 1000, 3, 0, {0, 0, 256, 256}, {7, 0}, 1.0, {1, SampleType::U16}},
        SameScreenCase{"grey_alpha8_fitted",
                       301,
                       1000,
                       0,
                       {56, 0, 48, 160},
                       {11, 9},
                       1.5,
                       {2, SampleType::U8}},
        SameScreenCase{"half_rgba_texture_shape",
                       2048,
                       1024,
                       0,
                       {0, 0, 512, 256},
                       {},
                       1.25,
                       {4, SampleType::F16}},
        SameScreenCase{"float_rgb_past_the_edge",
                       9,
                       300,
                       0,
                       {22, 80, 49, 268},
                       {4, 25},
                       1.75,
                       {3, SampleType::F32}}),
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

struct DisplayCase {
  const char* name;
  SampleFormat samples;
  std::vector<double> values;  // one pixel's samples, as the type holds them
  QRgb shown;

  friend void PrintTo(const DisplayCase& row, std::ostream* out) { *out << row.name; }
};

class SampledDisplay : public testing::TestWithParam<DisplayCase> {};

// Deep samples show as 8-bit sRGB: 16 bits rounded from v * 255 / 65535, floats (linear) clamped
// to [0, 1] and sRGB-encoded, grey on all three channels, alpha ignored.
TEST_P(SampledDisplay, ShowsThe8BitColourOfEachPixel) {
  const DisplayCase& c = GetParam();
  TBitmap bitmap(1, 1, c.samples);
  std::uint8_t* p = bitmap.scanLine(0);
  for (const double v : c.values) {
    switch (c.samples.type) {
      case SampleType::U8:
        *p = static_cast<std::uint8_t>(v);
        break;
      case SampleType::U16:
      case SampleType::F16: {  // a half given by its bits
        const auto s = static_cast<std::uint16_t>(v);
        std::memcpy(p, &s, 2);
        break;
      }
      case SampleType::F32: {
        const auto f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
        break;
      }
    }
    p += c.samples.sampleBytes();
  }
  const std::vector<std::uint8_t> before(bitmap.scanLine(0), p);
  const StretchedBitmap shown = stretchBitmap(bitmap, QRectF(0, 0, 2, 1));
  ASSERT_EQ(shown.image.size(), QSize(2, 1));
  EXPECT_EQ(shown.image.pixel(0, 0), c.shown) << std::hex << shown.image.pixel(0, 0);
  EXPECT_EQ(shown.image.pixel(1, 0), c.shown);
  EXPECT_EQ(std::vector<std::uint8_t>(bitmap.scanLine(0), p), before) << "the bitmap changed";
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, SampledDisplay,
    testing::Values(
        // 25828 / 257 = 100.498..., 25829 / 257 = 100.502...
        DisplayCase{"rgb16_rounded", {3, SampleType::U16}, {25828, 25829, 65535}, 0xFF6465FFu},
        DisplayCase{"rgba16_alpha_ignored", {4, SampleType::U16}, {0, 257, 514, 0}, 0xFF000102u},
        // Four bytes a pixel, but not the 32-bit BGR layout.
        DisplayCase{"rgba8_not_bgr", {4, SampleType::U8}, {10, 20, 30, 0}, 0xFF0A141Eu},
        DisplayCase{"grey16", {1, SampleType::U16}, {25829}, 0xFF656565u},
        DisplayCase{"grey_alpha8", {2, SampleType::U8}, {77, 0}, 0xFF4D4D4Du},
        // Linear 0.5 is sRGB 0.7354 (187.5 of 255); out of range clamps; NaN shows black.
        DisplayCase{
            "float_rgb_encoded_and_clamped", {3, SampleType::F32}, {0.5, 2.0, -1.0}, 0xFFBCFF00u},
        DisplayCase{"float_grey_nan", {1, SampleType::F32}, {kNan}, 0xFF000000u},
        DisplayCase{
            "half_rgba", {4, SampleType::F16}, {0x3800, 0x3C00, 0x0000, 0x3C00}, 0xFFBCFF00u},
        DisplayCase{"half_grey_alpha_infinite", {2, SampleType::F16}, {0x7C00, 0}, 0xFFFFFFFFu}),
    [](const auto& row) { return std::string(row.param.name); });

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

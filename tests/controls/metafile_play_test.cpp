// Enhanced metafiles played onto a 100 x 100 image: where each mapping mode puts a square, and
// where each text alignment puts the text around its anchor.

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "controls/metafile_painter.h"
#include "imaging/metafile/metafile.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind {
namespace {

using fixtures::EmfWriter;

constexpr QRgb kBlack = 0xFF000000;

// A picture of 2646 hundredths of a millimetre a side, 100 x 100 pixels at 96 dots per inch,
// drawn on a black image of that size. Its reference device has 1920 x 1080 pixels on
// deviceMmWide x 286 millimetres: 3.78 pixels a millimetre down, and across unless narrowed.
QImage play(EmfWriter& e, std::uint32_t deviceMmWide = 508) {
  fixtures::Bytes file = e.eof().file({0, 0, 99, 99}, {0, 0, 2646, 2646});
  fixtures::set32(file, 80, deviceMmWide);
  const auto metafile = decodeMetafile(file, "m.emf");
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(kBlack);
  QPainter painter(&image);
  paintMetafile(painter, *metafile, image.rect());
  return image;
}

bool isRed(QRgb p) {
  return qRed(p) > 128 && qGreen(p) < 100 && qBlue(p) < 100;
}

bool isBlue(QRgb p) {
  return qBlue(p) > 128 && qRed(p) < 100 && qGreen(p) < 100;
}

// The smallest rectangle holding every pixel the test accepts; empty when there is none.
template <class Accept>
QRect inkBounds(const QImage& image, Accept accept) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (accept(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

template <class Case>
std::string nameOf(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

struct MappingCase {
  const char* name;
  std::uint32_t mode;
  std::vector<std::uint32_t> extents;  // window then viewport extent, for the scaled modes
  std::uint32_t side;                  // the square's side in logical units
  QRect expected;                      // where it lands, in pixels
};

void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << c.name;
}

class MappingModeTable : public testing::TestWithParam<MappingCase> {};

// On a device of 7.56 pixels a millimetre across and 3.78 down, the picture is 200 x 100
// device pixels, each shown half as wide as it is high. The square runs from the logical origin
// to (side, side); the viewport origin is the picture's bottom left corner where y points up,
// its top left corner in the text mode.
TEST_P(MappingModeTable, PlacesTheSquareAtItsScale) {
  const MappingCase& c = GetParam();
  EmfWriter e;
  e.record(17, {c.mode});
  if (!c.extents.empty()) {
    e.record(9, {c.extents[0], c.extents[1]}).record(11, {c.extents[2], c.extents[3]});
  }
  e.record(12, {20, c.mode == 1 ? 10u : 90u})
      .record(39, {1, 0, 0x0000FF, 0})  // red brush
      .record(37, {1})
      .record(37, {0x80000008})  // null pen
      .record(43, {0, 0, c.side, c.side});
  const QRect ink = inkBounds(play(e, 254), isRed);
  EXPECT_NEAR(ink.left(), c.expected.left(), 1);
  EXPECT_NEAR(ink.top(), c.expected.top(), 1);
  EXPECT_NEAR(ink.right(), c.expected.right(), 1);
  EXPECT_NEAR(ink.bottom(), c.expected.bottom(), 1);
}

// The fixed modes' sides make 80 pixels: a unit is 0.1 mm, 0.01 mm, 0.01 inch (0.96 pixels),
// 0.001 inch or a twentieth of a point.
const QRect kSquare(10, 10, 80, 80);
INSTANTIATE_TEST_SUITE_P(
    Modes, MappingModeTable,
    testing::Values(
        MappingCase{"Text", 1, {}, 80, QRect(10, 10, 40, 80)},
        MappingCase{"LoMetric", 2, {}, 212, kSquare}, MappingCase{"HiMetric", 3, {}, 2117, kSquare},
        MappingCase{"LoEnglish", 4, {}, 83, kSquare}, MappingCase{"HiEnglish", 5, {}, 833, kSquare},
        MappingCase{"Twips", 6, {}, 1200, kSquare},
        // Window 100 x 100, viewport 120 x -75 device pixels: y points up, and the
        // isotropic mode takes the smaller scale, 0.75, for both axes.
        MappingCase{"Isotropic", 7, {100, 100, 120, 0xFFFFFFB5}, 100, QRect(10, 15, 38, 75)},
        MappingCase{"Anisotropic", 8, {100, 100, 120, 0xFFFFFFB5}, 100, QRect(10, 15, 60, 75)}),
    nameOf<MappingCase>);

struct AlignCase {
  const char* name;
  std::uint32_t flags;  // TA_ flags
  // Where the ink lies from the anchor (50, 50): -1 before it, 0 across it, +1 after it.
  int across;
  int down;
};

void PrintTo(const AlignCase& c, std::ostream* os) {
  *os << c.name;
}

class TextAlignTable : public testing::TestWithParam<AlignCase> {};

TEST_P(TextAlignTable, PutsTheTextAroundItsAnchor) {
  const AlignCase& c = GetParam();
  EmfWriter e;
  e.record(24, {0x0000FF}).record(18, {1}).record(22, {c.flags}).textOut(50, 50, u"HH");
  const QRect ink = inkBounds(play(e), isRed);
  ASSERT_FALSE(ink.isEmpty()) << "no text drawn";
  const auto side = [](int first, int last) {
    if (first >= 49) return 1;
    if (last <= 51) return -1;
    return 0;
  };
  EXPECT_EQ(side(ink.left(), ink.right()), c.across) << "ink " << ink.left() << "-" << ink.right();
  EXPECT_EQ(side(ink.top(), ink.bottom()), c.down) << "ink " << ink.top() << "-" << ink.bottom();
  if (c.across == 0) {
    EXPECT_NEAR(ink.center().x(), 50, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, TextAlignTable,
                         testing::Values(AlignCase{"LeftTop", 0, 1, 1},
                                         AlignCase{"RightTop", 2, -1, 1},
                                         AlignCase{"CenterTop", 6, 0, 1},
                                         AlignCase{"LeftBottom", 8, 1, -1},
                                         AlignCase{"RightBaseline", 2 | 24, -1, -1},
                                         AlignCase{"CenterBottom", 6 | 8, 0, -1}),
                         nameOf<AlignCase>);

// The bottom of the cell lies below the baseline by the font's descent.
TEST(TextAlign, BottomLiesBelowTheBaseline) {
  const auto inkBottom = [](std::uint32_t flags) {
    EmfWriter e;
    e.record(24, {0x0000FF}).record(18, {1}).record(22, {flags}).textOut(50, 50, u"HH");
    return inkBounds(play(e), isRed).bottom();
  };
  EXPECT_LT(inkBottom(8), inkBottom(24) - 1);
}

// With TA_UPDATECP each text starts where the one before ended, whatever point it names.
TEST(TextAlign, UpdatingThePositionRunsTextsOn) {
  EmfWriter e;
  e.record(27, {10, 30})  // current position
      .record(18, {1})
      .record(22, {1})
      .record(24, {0x0000FF})
      .textOut(80, 80, u"HH")
      .record(24, {0xFF0000})
      .textOut(80, 80, u"HH");
  const QImage image = play(e);
  const QRect red = inkBounds(image, isRed);
  const QRect blue = inkBounds(image, isBlue);
  ASSERT_FALSE(red.isEmpty());
  ASSERT_FALSE(blue.isEmpty());
  EXPECT_NEAR(red.left(), 10, 2);
  EXPECT_GT(blue.left(), red.right());
  EXPECT_LT(blue.left(), red.right() + 6);
  EXPECT_EQ(blue.top(), red.top());
}

}  // namespace
}  // namespace vorrelind

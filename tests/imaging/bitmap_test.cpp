/*
 * Pins down how TBitmap stores, converts and lays out pixels in paletted, 16-, 24- and 32-bit
 * formats. Colours go in as TColor with red in the low byte, become a palette index or a masked
 * word, and are compared both as read back and as raw scan line bytes. The Format constants feed
 * the write table and the loops over formats, which hold pixel access and row conversion to the
 * same layouts. The last tests cover alignment, initial contents, default masks and the
 * ImagingError thrown for arguments that cannot make a bitmap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/errors.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

// Divides before multiplying by 0x010101, so red, green and blue get the same level: greys(4)
// gives 0, 85, 170 and 255 in each channel. A count of 1 would divide by zero.
std::vector<TColor> greys(int count) {
  std::vector<TColor> palette;
  for (int i = 0; i < count; ++i) palette.push_back(i * 255 / (count - 1) * 0x010101);
  return palette;
}

// Empty masks leave the choice to TBitmap: 5-5-5 for 16 bits, 8-8-8 without alpha for 32. A
// palette may hold fewer than 2^bits colours.
struct Format {
  const char* name;
  int bits;
  std::vector<TColor> palette;
  ChannelMasks masks;
};

const Format kPal1{"pal1", 1, {0x000000, 0xFFFFFF}, {}};
const Format kPal1RedBlue{"pal1_red_blue", 1, {0x0000FF, 0xFF0000}, {}};
const Format kPal2{"pal2", 2, greys(4), {}};
const Format kPal4Short{"pal4_short", 4, {0x0000FF, 0x00FF00, 0xFF0000}, {}};
const Format kPal8{"pal8", 8, greys(256), {}};
const Format kRgb555{"rgb16_555", 16, {}, {}};
const Format kRgb565{"rgb16_565", 16, {}, {0xF800, 0x07E0, 0x001F, 0}};
const Format kArgb4444{"argb16_4444", 16, {}, {0x0F00, 0x00F0, 0x000F, 0xF000}};
const Format kRgb24{"rgb24", 24, {}, {}};
const Format kRgb32{"rgb32", 32, {}, {}};
const Format kArgb32{"argb32", 32, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
const Format kRgba32{"rgba32_reordered", 32, {}, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}};
const Format kRgb101010{"rgb32_101010", 32, {}, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}};

TBitmap make(const Format& f, int width, int height) {
  return TBitmap(width, height, f.bits, f.palette, f.masks);
}

// A row of three pixels: all set to `background`, then `color` written at x = 1. The read must
// give `expected`, and the row must start with `bytes` (the file's own layout: palette indices
// most significant bits first, little-endian words, BGR).
struct PixelCase {
  Format format;
  TColor background;
  TColor color;
  TColor expected;
  std::vector<std::uint8_t> bytes;
};

void PrintTo(const PixelCase& c, std::ostream* os) {
  *os << c.format.name;
}

class PixelWrite : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelWrite, StoresInOwnFormatAndReadsBack) {
  const PixelCase& c = GetParam();
  TBitmap bitmap = make(c.format, 3, 2);
  for (int x = 0; x < 3; ++x) bitmap.setPixel(x, 0, c.background);
  // Taken as read back, not from the table, so the neighbour checks don't depend on the format
  // holding the background exactly.
  const TColor background = bitmap.pixel(0, 0);
  bitmap.Canvas().Pixels(1, 0, c.color);

  EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), c.expected);
  EXPECT_EQ(bitmap.pixel(0, 0), background) << "left neighbour changed";
  EXPECT_EQ(bitmap.pixel(2, 0), background) << "right neighbour changed";
  const std::vector<std::uint8_t> row(bitmap.scanLine(0), bitmap.scanLine(0) + c.bytes.size());
  EXPECT_EQ(row, c.bytes);
  // The second row was never written.
  EXPECT_EQ(bitmap.pixel(1, 1), bitmap.decode(0));
}

// Worked through for rgb16_565: 0x123456 is red 0x56, green 0x34 and blue 0x12, quantised to 10 of
// 31, 13 of 63 and 2 of 31. The word is 10 << 11 | 13 << 5 | 2 = 0x51A2, stored low byte first as
// A2 51. Green reads back as round(13 * 255 / 63) = 53 = 0x35.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, PixelWrite,
    testing::Values(
        // Nearest by RGB distance: 0x80 is nearer to 0xFF than to 0.
        PixelCase{kPal1, 0x000000, 0x808080, 0xFFFFFF, {0x40}},
        // Equally far from red and blue: the lower index wins.
        PixelCase{kPal1RedBlue, 0xFF0000, 0x7F007F, 0x0000FF, {0xA0}},
        PixelCase{kPal2, 0xFFFFFF, 0x404040, 0x555555, {0xDC}},
        PixelCase{kPal4Short, 0xFF0000, 0x10F010, 0x00FF00, {0x21, 0x20}},
        PixelCase{kPal8, 0x000000, 0x102030, 0x202020, {0x00, 0x20, 0x00}},
        // 0x56, 0x34, 0x12 quantised to 5 bits: 10, 6, 2; read back as 82, 49, 16.
        PixelCase{kRgb555, 0, 0x123456, 0x103152, {0, 0, 0xC2, 0x28, 0, 0}},
        PixelCase{kRgb565, 0, 0x123456, 0x103552, {0, 0, 0xA2, 0x51, 0, 0}},
        // Alpha is written opaque.
        PixelCase{kArgb4444, 0, 0x123456, 0x113355, {0x00, 0xF0, 0x31, 0xF5, 0x00, 0xF0}},
        PixelCase{kRgb24, 0, 0x123456, 0x123456, {0, 0, 0, 0x12, 0x34, 0x56, 0, 0, 0}},
        PixelCase{kRgb32, 0, 0x123456, 0x123456, {0, 0, 0, 0, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0}},
        PixelCase{
            kArgb32, 0, 0x123456, 0x123456, {0, 0, 0, 0xFF, 0x12, 0x34, 0x56, 0xFF, 0, 0, 0, 0xFF}},
        PixelCase{
            kRgba32, 0, 0x123456, 0x123456, {0xFF, 0, 0, 0, 0xFF, 0x12, 0x34, 0x56, 0xFF, 0, 0, 0}},
        PixelCase{
            kRgb101010, 0, 0x123456, 0x123456, {0, 0, 0, 0, 0x48, 0x44, 0x93, 0x15, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<PixelCase>& row) { return row.param.format.name; });

// Stored words read as round(v * 255 / (2^n - 1)) per channel, for narrow and wide channels.
TEST(StoredWords, ScaleEachChannelToEightBits) {
  struct Case {
    const char* name;
    int bits;
    ChannelMasks masks;
    std::uint32_t word;
    TColor expected;
  } const cases[] = {
      {"555 full", 16, {}, 0x7FFF, 0xFFFFFF},
      {"555 16 of 31", 16, {}, 0x4210, 0x848484},
      {"1-bit red", 16, {0x8000, 0x7C00, 0x03E0, 0}, 0x8000, 0x0000FF},
      // 6-bit red 32 -> 129.5 -> 130; 18-bit green 2^17 -> 127.5005 -> 128; 1 -> 0.001 -> 0.
      {"6-18-8 middle", 32, {0xFC000000, 0x03FFFF00, 0xFF, 0}, 0x82000080, 0x808082},
      {"6-18-8 small", 32, {0xFC000000, 0x03FFFF00, 0xFF, 0}, 0x00000100, 0x000000},
      {"6-18-8 full", 32, {0xFC000000, 0x03FFFF00, 0xFF, 0}, 0xFFFFFFFF, 0xFFFFFF},
      {"32-bit wide red", 32, {0xFFFFFFFF, 0, 0, 0}, 0x80000000, 0x000080},
  };
  for (const Case& c : cases) {
    // decode() takes the word as an argument, so the 1 x 1 bitmap is there only for its masks. In
    // the wide red case 0x80000000 * 255 exceeds 32 bits, so scaling in 32-bit integers would miss
    // the expected 128.
    const TBitmap bitmap(1, 1, c.bits, {}, c.masks);
    EXPECT_EQ(bitmap.decode(c.word), c.expected) << c.name;
  }
}

TEST(StoredWords, QuantiseThenReadIsWithinHalfAStep) {
  const TBitmap bitmap(1, 1, 32, {}, {0x7, 0x3FFFF << 3, 0x3FF << 21, 0});  // 3, 18, 10 bits
  for (int c = 0; c < 256; ++c) {
    const TColor back =
        bitmap.decode(bitmap.encode(rgbColor(std::uint8_t(c), std::uint8_t(c), std::uint8_t(c))));
    // A 3-bit step is 255 / 7 = 36.4, and the integer bound comes to 36 / 2 + 1 = 19. For c = 54
    // the nearest level is 1, read back as 36, which is 18 away. Green and blue have more than 8
    // bits, so they must return exactly.
    EXPECT_LE(std::abs(redOf(back) - c), 255 / 7 / 2 + 1) << c;
    EXPECT_EQ(greenOf(back), c) << c;
    EXPECT_EQ(blueOf(back), c) << c;
  }
}

// Copies the constants above, so it has to stay below them: dynamic initialisation within a file
// follows definition order. The loops over this array cover a new Format only once it is listed
// here.
const Format kEveryFormat[] = {kPal1,     kPal2,  kPal4Short, kPal8,   kRgb555, kRgb565,
                               kArgb4444, kRgb24, kRgb32,     kArgb32, kRgba32, kRgb101010};

TEST(PixelAccess, NegativeColourWritesBlack) {
  for (const Format& f : kEveryFormat) {
    TBitmap bitmap = make(f, 2, 1);
    bitmap.setPixel(0, 0, clBlack);
    bitmap.setPixel(1, 0, 0x00FFFFFF);
    bitmap.Canvas().Pixels(1, 0, -1);
    // Compared with the pixel that was written clBlack, not with clBlack itself: pal4_short has no
    // black, and its three entries are equally far from it, so the first one, red, is stored.
    EXPECT_EQ(bitmap.pixel(1, 0), bitmap.pixel(0, 0)) << f.name;
    bitmap.setPixel(1, 0, 0x00FFFFFF);
    bitmap.setPixel(1, 0, INT_MIN);
    EXPECT_EQ(bitmap.pixel(1, 0), bitmap.pixel(0, 0)) << f.name;
  }
}

TEST(PixelAccess, OutsideReadsNegativeAndWritesAreDropped) {
  // {INT_MAX, 1} lies in a valid row, so only the x check can refuse it, and scaling that x to an
  // offset in int would overflow.
  const struct {
    int x, y;
  } outside[] = {{-1, 0}, {0, -1}, {5, 0}, {0, 3}, {5, 3}, {INT_MIN, INT_MIN}, {INT_MAX, 1}};
  for (const Format& f : {kPal1, kPal4Short, kRgb24, kRgb32}) {
    TBitmap bitmap = make(f, 5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) bitmap.setPixel(x, y, 0xFFFFFF);
    const std::vector<std::uint8_t> before(bitmap.scanLine(0),
                                           bitmap.scanLine(0) + 3 * bitmap.stride());
    for (const auto& p : outside) {
      EXPECT_LT(bitmap.Canvas().Pixels(p.x, p.y), 0) << f.name << " " << p.x << "," << p.y;
      bitmap.Canvas().Pixels(p.x, p.y, clBlack);
    }
    // The raw bytes catch a write that lands elsewhere: in rgb24, x = 5 would start at byte 15 of
    // a 16-byte stride and blacken part of the next row.
    const std::vector<std::uint8_t> after(bitmap.scanLine(0),
                                          bitmap.scanLine(0) + 3 * bitmap.stride());
    EXPECT_EQ(before, after) << f.name;
  }
}

TEST(PixelAccess, IndexPastShortPaletteReadsBlack) {
  TBitmap bitmap = make(kPal4Short, 2, 1);
  bitmap.scanLine(0)[0] = 0x2F;  // index 2 (blue), then index 15 of a 3-entry palette
  EXPECT_EQ(bitmap.pixel(0, 0), 0xFF0000);
  // This pixel is inside the bitmap, so it reads as black and not as the negative value kept for
  // positions outside.
  EXPECT_EQ(bitmap.pixel(1, 0), clBlack);
}

// The row converters are the fast path of bulk code; they must agree with per-pixel access
// in every format, and touch only the span they are given.
TEST(RowAccess, AgreesWithPixelAccessInEveryFormat) {
  std::mt19937 random(7);
  constexpr int kWidth = 37;
  for (const Format& f : kEveryFormat) {
    std::vector<TColor> colors(kWidth - 3);
    for (TColor& c : colors) c = static_cast<TColor>(random() & 0xFFFFFF);
    colors[4] = colors[5] = colors[6];  // runs of one colour
    colors[7] = -1;                     // "no colour" writes black
    colors[8] = INT_MIN;
    TBitmap byRow = make(f, kWidth, 2);
    TBitmap byPixel = make(f, kWidth, 2);
    // Arguments are row, first x, count. The 34 colours fill x = 2 to 35, which starts and ends
    // inside a byte in the 1-bit format, and leave x = 0, 1 and 36 untouched for the comparison
    // below.
    byRow.writeRow(1, 2, static_cast<int>(colors.size()), colors.data());
    for (std::size_t i = 0; i < colors.size(); ++i) {
      byPixel.setPixel(2 + static_cast<int>(i), 1, colors[i]);
    }
    EXPECT_EQ(0, std::memcmp(byRow.scanLine(0), byPixel.scanLine(0), 2 * byRow.stride())) << f.name;

    // Holds one entry more than the 36 pixels read, so the last -7 shows an overrun.
    std::vector<TColor> read(kWidth, -7);
    byRow.readRow(1, 1, kWidth - 1, read.data());
    for (int x = 1; x < kWidth; ++x) {
      EXPECT_EQ(read[x - 1], byPixel.pixel(x, 1)) << f.name << " x=" << x;
    }
    EXPECT_EQ(read[kWidth - 1], -7) << f.name << ": wrote past the span";
  }
}

TEST(BitmapLayout, RowsAreFourByteAlignedFromTheTop) {
  // The stride is width * bits rounded up to whole 32-bit words: 33 pixels of 1 bit need 5 bytes
  // and take 8, 5 pixels of 24 bits need 15 and take 16. A zero width gives zero.
  const struct {
    int width, bits;
    std::size_t stride;
  } cases[] = {{1, 1, 4},   {33, 1, 8}, {5, 2, 4},   {9, 4, 8},  {3, 8, 4},
               {5, 8, 8},   {1, 16, 4}, {3, 16, 8},  {1, 24, 4}, {5, 24, 16},
               {4, 24, 12}, {1, 32, 4}, {3, 32, 12}, {0, 24, 0}};
  for (const auto& c : cases) {
    const TBitmap bitmap(c.width, 2, c.bits, c.bits <= 8 ? greys(2) : std::vector<TColor>{});
    EXPECT_EQ(bitmap.stride(), c.stride) << c.width << " x " << c.bits;
    EXPECT_EQ(bitmap.scanLine(1) - bitmap.scanLine(0), static_cast<std::ptrdiff_t>(c.stride));
  }
}

// Small bitmaps come from the heap, large ones from their own mapping; both start black, hold
// every byte of every row, and survive a move.
TEST(BitmapLayout, SmallAndLargeStartBlackAndHoldEveryByte) {
  for (const int side : {3, 700, 2900}) {
    TBitmap bitmap(side, side, 24);
    const std::size_t stride = bitmap.stride();
    for (int y = 0; y < side; ++y) {
      const std::uint8_t* row = bitmap.scanLine(y);
      ASSERT_TRUE(std::all_of(row, row + stride, [](std::uint8_t b) { return b == 0; }))
          << side << ": row " << y << " does not start black";
      // Fills the padding too, and only after the row was found zero, so a nonzero fill of an
      // earlier row that ran into this one would already have failed.
      std::memset(bitmap.scanLine(y), y & 0xFF, stride);
    }
    const TBitmap moved = std::move(bitmap);
    for (int y = 0; y < side; ++y)
      ASSERT_EQ(moved.scanLine(y)[stride - 1], y & 0xFF) << side << ": row " << y;
  }
}

TEST(BitmapLayout, WhiteIsThirtyTwoBitsAllWhiteWithDefaultForm) {
  const auto white = TBitmap::White(7, 5);
  EXPECT_EQ(white->bitsPerPixel(), 32);
  EXPECT_EQ(white->Width(), 7);
  EXPECT_EQ(white->Height(), 5);
  EXPECT_EQ(white->form().header, BmpHeader::Info);
  EXPECT_EQ(white->form().rowOrder, RowOrder::BottomUp);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(white->pixel(x, y), clWhite) << x << "," << y;
  // An empty bitmap is allowed; it has no pixel (0, 0), so the read gives the value for outside.
  EXPECT_EQ(TBitmap::White(0, 0)->pixel(0, 0), -1);
}

TEST(BitmapLayout, DefaultMasksAreFilledIn) {
  EXPECT_EQ(TBitmap(1, 1, 16).masks(), (ChannelMasks{0x7C00, 0x03E0, 0x001F, 0}));
  EXPECT_EQ(TBitmap(1, 1, 32).masks(), (ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0}));
  EXPECT_EQ(TBitmap(1, 1, 32, {}, {0, 0, 0, 0xFF000000}).masks(),
            (ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
}

TEST(BitmapErrors, RefusesWhatCannotBeABitmap) {
  const struct {
    const char* name;
    int width, height, bits;
    std::size_t paletteSize;
    const char* message;
  } cases[] = {
      {"3 bits", 1, 1, 3, 0, "3 bits per pixel"},
      {"0 bits", 1, 1, 0, 0, "0 bits per pixel"},
      {"palette too long", 1, 1, 1, 3, "3 palette entries"},
      {"negative width", -1, 1, 24, 0, "-1 x 1"},
      {"negative height", 1, -5, 24, 0, "1 x -5"},
      {"beyond 64 bits", INT_MAX, INT_MAX, 32, 0, "memory"},
      {"beyond memory", 1 << 30, 1 << 20, 24, 0, "memory"},
  };
  for (const auto& c : cases) {
    // Only ImagingError is caught: another exception, such as std::bad_alloc, would leave the loop
    // and fail the test.
    try {
      // The long palette has 3 entries where 1 bit allows 2. In the last case 2^30 x 2^20 x 3
      // bytes fits in 64 bits, so an overflow check alone would let it through.
      TBitmap bitmap(c.width, c.height, c.bits, std::vector<TColor>(c.paletteSize));
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ImagingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace vorrelind

/*
 * Checks the icon reader and the picture class that uses it, on icon files assembled in memory.
 * Decoding, the choice among several images and the refusals are tested by handing bytes to
 * decodeIcon. Saving and failed loads go through TPicture and files in a temporary folder. The
 * malformed files start from a sound one-image icon and mostly change one field at a known offset,
 * so the offsets depend on the directory and header layout of the icon, bitmap and PNG formats.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/icon/icon.h"
#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"
#include "tests/imaging/malformed_files.h"
#include "tests/imaging/temp_folder_util.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Rgba;
using testing_util::Malformed;

using testing_util::TempFolder;

// Writes the bytes into the folder and gives the file's path.
std::string writeFile(const TempFolder& dir, const std::string& name, const Bytes& bytes) {
  testing_util::writeBytes(dir / name, bytes);
  return dir / name;
}

Rgba pixelOf(const TIcon& icon, int x, int y) {
  // Four bytes a pixel, rows from the top without padding: in an icon 13 wide, pixel (2, 1) starts
  // at (13 + 2) * 4 = 60. Nothing checks the range here, so callers first make sure of the size.
  const std::size_t at = (static_cast<std::size_t>(y) * icon.Width() + x) * 4;
  const auto& p = icon.rgba();
  return {p[at], p[at + 1], p[at + 2], p[at + 3]};
}

// Numbers, since a byte streamed directly would print as a character.
std::string describe(const Rgba& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

// Every DIB depth an icon may have decodes to the colours, and the mask or alpha to the
// transparency, that the writer put there; odd widths exercise the row padding.
TEST(IconDib, EveryDepthDecodesColoursAndTransparency) {
  for (const int bits : {1, 4, 8, 24, 32}) {
    // DIB rows are padded to four bytes. At 13 pixels, 24 bits take 39 bytes padded to 40, and 4
    // bits take 7 padded to 8; at 16 pixels the same depths fill 48 and 8 bytes exactly.
    for (const int width : {16, 13}) {
      SCOPED_TRACE("bits " + std::to_string(bits) + ", width " + std::to_string(width));
      const Bytes file = fixtures::iconFile({fixtures::dibIconImage(width, 11, bits)});
      const auto icon = decodeIcon(file, "t.ico");
      // A wrong size must end the test here, before the loops index pixels by the expected size.
      ASSERT_EQ(icon->Width(), width);
      ASSERT_EQ(icon->Height(), 11);
      EXPECT_EQ(icon->bitCount(), bits);
      for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < width; ++x) {
          const Rgba want = fixtures::expectedIconPixel(x, y, bits);
          const Rgba got = pixelOf(*icon, x, y);
          ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << ") is " << describe(got)
                               << ", wanted " << describe(want);
        }
      }
    }
  }
}

TEST(IconPng, EmbeddedPngDecodesWithItsAlpha) {
  const Bytes file = fixtures::iconFile({fixtures::pngImage(48, 40)});
  const auto icon = decodeIcon(file, "p.ico");
  ASSERT_EQ(icon->Width(), 48);
  ASSERT_EQ(icon->Height(), 40);
  EXPECT_EQ(icon->storage(), TIcon::Storage::Png);
  // The first and last pixels, a horizontal neighbour and one inside. Only the first element names
  // std::pair; the bare braces after it take their type from it.
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {47, 39}, {20, 33}}) {
    EXPECT_EQ(pixelOf(*icon, x, y), fixtures::expectedPngPixel(x, y)) << x << "," << y;
  }
}

// The icon shows the largest image, and among equally large ones the one with most colours,
// wherever they stand in the directory.
TEST(IconChoice, LargestThenMostColoursWins) {
  struct Row {
    const char* name;
    std::vector<Bytes> images;
    int width;
    int bits;
  };
  // Size outranks depth: 32 x 32 at 1 bit beats 16 x 16 at 32 bits. In the row of equal sizes the
  // winner stands in the middle, so taking simply the first or the last image would fail.
  const Row rows[] = {
      {"larger later",
       {fixtures::dibIconImage(16, 16, 32), fixtures::dibIconImage(32, 32, 4)},
       32,
       4},
      {"larger first",
       {fixtures::dibIconImage(32, 32, 1), fixtures::dibIconImage(16, 16, 32)},
       32,
       1},
      {"more colours",
       {fixtures::dibIconImage(24, 24, 8), fixtures::dibIconImage(24, 24, 24),
        fixtures::dibIconImage(24, 24, 4)},
       24,
       24},
      {"png larger", {fixtures::dibIconImage(32, 32, 32), fixtures::pngImage(48, 48)}, 48, 32},
  };
  for (const Row& row : rows) {
    const auto icon = decodeIcon(fixtures::iconFile(row.images), "c.ico");
    EXPECT_EQ(icon->Width(), row.width) << row.name;
    EXPECT_EQ(icon->bitCount(), row.bits) << row.name;
  }
}

// Saving writes a one-image icon that reads back as the same picture.
TEST(IconSave, WritesTheShownImageBack) {
  TempFolder dir;
  for (const Bytes& image : {fixtures::dibIconImage(20, 20, 8), fixtures::pngImage(30, 20)}) {
    // The smaller image comes first and must not be saved, so the picture has to pick the second
    // one and write that alone.
    const Bytes file = fixtures::iconFile({fixtures::dibIconImage(8, 8, 4), image});
    TPicture picture;
    picture.LoadFromFile(writeFile(dir, "in.ico", file));
    const std::string out = dir / "out.ico";
    picture.SaveToFile(out);
    TPicture again;
    again.LoadFromFile(out);
    const auto& first = static_cast<const TIcon&>(*picture.Graphic());
    const auto& second = static_cast<const TIcon&>(*again.Graphic());
    EXPECT_EQ(second.Width(), first.Width());
    EXPECT_EQ(second.rgba(), first.rgba());
    // A 6-byte directory header, one 16-byte entry and the image at its original length.
    EXPECT_EQ(fs::file_size(out), 6 + 16 + image.size());
  }
}

// These helpers take their bytes by value, so the sound file they are given stays unchanged for
// the next row. An offset past the end throws here.
Bytes withByte(Bytes b, std::size_t at, std::uint8_t v) {
  b.at(at) = v;
  return b;
}
Bytes with32(Bytes b, std::size_t at, std::uint32_t v) {
  fixtures::set32(b, at, v);
  return b;
}
Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

std::vector<Malformed> malformedIcons() {
  const Bytes good = fixtures::iconFile({fixtures::dibIconImage(16, 16, 8)});
  const Bytes png = fixtures::iconFile({fixtures::pngImage(16, 16)});
  // The 6-byte directory header plus one 16-byte entry. In that entry, which starts at 6, the
  // image's size is at 6 + 8 and its offset at 6 + 12.
  constexpr std::size_t kImage = 22;  // where the only image starts
  Bytes hugePng = png;
  // IHDR claims 4000 x 4000: the file's few hundred bytes cannot hold that many pixels.
  for (const std::size_t at : {kImage + 16, kImage + 20}) {
    // PNG numbers are big-endian: 00 00 0F A0 is 4000. Width and height follow the 8-byte
    // signature and the chunk's length and type, at 16 and 20.
    hugePng[at] = 0;
    hugePng[at + 1] = 0;
    hugePng[at + 2] = 0x0F;
    hugePng[at + 3] = 0xA0;
  }
  // Where a row cuts the file, it also sets the entry's size to match; otherwise the entry would
  // reach past the end and be refused for that before the pixels or header were looked at. The
  // offset 0xFFFFFFF0 would wrap if the image's size were added in 32 bits. A DIB in an icon
  // stores twice its height, colours and mask together, so 16 rows give 32 and 33 cannot be
  // halved.
  return {
      {"empty file", {}, "too few for an icon directory"},
      {"bitmap signature", withByte(good, 0, 'B'), "does not start with an icon directory"},
      {"cursor type", withByte(good, 2, 2), "does not start with an icon directory"},
      {"no images", withByte(good, 4, 0), "lists no images"},
      {"directory past the end", withByte(good, 4, 200), "lists 200 images, but the file ends"},
      {"image past the end", with32(good, 6 + 8, 100000), "past the end"},
      {"offset past the end", with32(good, 6 + 12, 0xFFFFFFF0), "past the end"},
      {"empty image", with32(good, 6 + 8, 0), "image 1 is empty"},
      {"image over the directory", with32(good, 6 + 12, 2), "overlaps the icon directory"},
      {"pixels cut short",
       with32(cut(good, good.size() - 40), 6 + 8,
              static_cast<std::uint32_t>(good.size() - kImage - 40)),
       "is truncated"},
      {"header cut short", cut(with32(good, 6 + 8, 20), kImage + 20),
       "too short for its bitmap header"},
      {"odd bitmap height", withByte(good, kImage + 8, 33), "odd bitmap height"},
      {"zero width", with32(good, kImage + 4, 0), "not positive"},
      {"absurd width", with32(good, kImage + 4, 100000), "larger than the 4096 pixels"},
      {"width overflowing", with32(good, kImage + 4, 0x7FFFFFFF), "larger than the 4096 pixels"},
      {"2 bits per pixel", withByte(good, kImage + 14, 2), "2 bits per pixel"},
      {"RLE compression", withByte(good, kImage + 16, 1), "uses compression 1"},
      {"palette too long", with32(good, kImage + 32, 257), "claims 257 palette colours"},
      {"header size past the image", with32(good, kImage, 5000), "does not fit"},
      {"png without header", withByte(png, kImage + 12, 'X'), "without its header"},
      {"png damaged", withByte(png, png.size() - 20, 0x55), "cannot be decoded"},
      {"png cut short",
       cut(with32(png, 6 + 8, static_cast<std::uint32_t>(png.size() - kImage - 30)),
           png.size() - 30),
       "cannot be decoded"},
      {"png absurd size", hugePng, "more than its"},
  };
}

TEST(IconMalformed, EachIsRefusedWithItsReason) {
  testing_util::expectEachRefused(
      malformedIcons(), "bad.ico", "icon",
      [](const Bytes& file, const std::string& name) { decodeIcon(file, name); });
}

// A failed load leaves the picture as it was; an icon refuses pixel access, saying what it is.
TEST(IconPicture, FailedLoadKeepsThePictureAndPixelsAreRefused) {
  TempFolder dir;
  TPicture picture;
  picture.LoadFromFile(
      writeFile(dir, "good.ICO", fixtures::iconFile({fixtures::dibIconImage(24, 20, 4)})));
  ASSERT_EQ(picture.Graphic()->Kind(), GraphicKind::Icon);
  EXPECT_EQ(picture.Width(), 24);
  EXPECT_EQ(picture.Height(), 20);

  // The entry still claims the whole image, which 100 bytes cannot hold. Its width of 32 differs
  // from the loaded 24, so a picture changed by the failed load would show.
  const Bytes bad = cut(fixtures::iconFile({fixtures::dibIconImage(32, 32, 4)}), 100);
  EXPECT_THROW(picture.LoadFromFile(writeFile(dir, "bad.ico", bad)), InvalidImage);
  EXPECT_THROW(picture.LoadFromFile(dir / "missing.ico"), FileError);
  ASSERT_EQ(picture.Graphic()->Kind(), GraphicKind::Icon);
  EXPECT_EQ(picture.Width(), 24);

  try {
    picture.BitmapForPixels(10, 10);
    ADD_FAILURE() << "an icon gave pixel access";
  } catch (const NoPixelAccess& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("icon"), std::string::npos) << message;
    EXPECT_NE(message.find("not a bitmap"), std::string::npos) << message;
  }
  // The refused request must not have replaced the icon with a bitmap.
  EXPECT_EQ(picture.Graphic()->Kind(), GraphicKind::Icon);
}

}  // namespace
}  // namespace vorrelind

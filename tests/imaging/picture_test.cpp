/*
 * Checks TPicture from file name to pixels: the extension decides whether a load is accepted, a
 * failed load leaves the held graphic alone, a save writes what is held, and pixel access hands
 * out the held bitmap or refuses. The PictureFiles tests share a fixture that makes small BMP
 * files in a temporary folder, each marked by a known pixel at (0, 0) that later reads look for.
 * One of them goes past TPicture and runs each listed format's writer and reader directly. The
 * PicturePixels tests build their graphics in memory.
 */
#include "imaging/picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/icon/icon.h"
#include "imaging/metafile/metafile.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::readBytes;
using testing_util::TempFolder;
using testing_util::writeBytes;

// GoogleTest builds a new fixture object for each test, so no file or held picture carries over
// between tests.
class PictureFiles : public testing::Test {
 protected:
  // Writes a width x 2 24-bit bitmap file and returns its name.
  std::string bitmapFile(const std::string& name, int width) {
    TBitmap bitmap(width, 2, 24);
    // Three different bytes, so swapped red and blue would show up as 0x563412.
    bitmap.setPixel(0, 0, 0x123456);
    // The content is BMP whatever the name says, so a refusal of "photo.gif" can only come from
    // its name.
    writeBytes(folder_ / name, encodeBmp(bitmap));
    return folder_ / name;
  }

  TempFolder folder_;
  TPicture picture_;
};

TEST_F(PictureFiles, BitmapExtensionInAnyCase) {
  for (const std::string name : {"a.bmp", "b.BMP", "c.Bmp", "d.bMp", "dotted.name.bmp"}) {
    // A new picture for each name, so a load that did nothing could not pass on the previous
    // name's bitmap.
    TPicture picture;
    picture.LoadFromFile(bitmapFile(name, 5));
    ASSERT_FALSE(picture.Empty()) << name;
    EXPECT_EQ(picture.Graphic()->Kind(), GraphicKind::Bitmap) << name;
    EXPECT_EQ(picture.Width(), 5) << name;
    EXPECT_EQ(picture.BitmapForPixels(1, 1).pixel(0, 0), 0x123456) << name;
  }
}

// Only the last dot of the file's own name counts; the message names the extension it found.
TEST_F(PictureFiles, OtherExtensionsAreRefusedByName) {
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"photo.gif", "unknown picture file extension (.gif)"},
      {"image.bmp.txt", "unknown picture file extension (.txt)"},
      {"image.BMPX", "unknown picture file extension (.BMPX)"},
      {"noextension", "has no picture extension"},
      {"trailing.", "has no picture extension"},
      {"folder.bmp/inside", "has no picture extension"},
  };
  // Has to exist before the loop writes "folder.bmp/inside", whose only dot belongs to the folder.
  std::filesystem::create_directory(folder_ / "folder.bmp");
  for (const auto& c : cases) {
    const std::string fileName = bitmapFile(c.name, 3);
    try {
      picture_.LoadFromFile(fileName);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const ImagingError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find(fileName), std::string::npos) << message;
    }
    EXPECT_TRUE(picture_.Empty()) << c.name;
  }
}

TEST_F(PictureFiles, FailedLoadKeepsTheHeldPicture) {
  picture_.LoadFromFile(bitmapFile("good.bmp", 7));
  // Kept to compare addresses: the same object must survive, not an equal copy.
  const TGraphic* held = picture_.Graphic();
  // Each broken file ends inside its format's header; this one has the BMP signature but only 5 of
  // the file header's 14 bytes.
  writeBytes(folder_ / "broken.bmp", {'B', 'M', 1, 2, 3});
  writeBytes(folder_ / "broken.ico", {0, 0, 1, 0, 9});
  writeBytes(folder_ / "broken.wmf", {1, 2, 3});
  // missing.bmp and other.png are never written, so the list covers absent files as well as
  // damaged ones.
  for (const std::string name :
       {"missing.bmp", "broken.bmp", "broken.ico", "broken.wmf", "other.png"}) {
    EXPECT_THROW(picture_.LoadFromFile(folder_ / name), ImagingError) << name;
    EXPECT_EQ(picture_.Graphic(), held) << name;
    EXPECT_EQ(picture_.Width(), 7) << name;
    EXPECT_EQ(picture_.BitmapForPixels(1, 1).pixel(0, 0), 0x123456) << name;
  }
}

TEST_F(PictureFiles, EmptyPictureSavesNothing) {
  EXPECT_EQ(picture_.Width(), 0);
  EXPECT_EQ(picture_.Height(), 0);
  picture_.SaveToFile(folder_ / "nothing.bmp");
  EXPECT_TRUE(folder_.names().empty());
}

TEST_F(PictureFiles, BitmapIsSavedAsBmp) {
  picture_.LoadFromFile(bitmapFile("in.bmp", 4));
  // Edits the held bitmap in place at the last pixel of its 4 x 2, so the save below must include
  // the change.
  picture_.BitmapForPixels(1, 1).setPixel(3, 1, 0xFFFFFF);
  picture_.SaveToFile(folder_ / "out.bmp");
  const auto saved = readBmpFile(folder_ / "out.bmp");
  EXPECT_EQ(saved->pixel(0, 0), 0x123456);
  EXPECT_EQ(saved->pixel(3, 1), 0xFFFFFF);
  EXPECT_EQ(saved->bitsPerPixel(), 24);
}

// A bitmap not read from a file (a palette or 24-bit BGR) goes into every format, converted where
// the format holds other samples, and comes back with its colours (JPEG's but roughly).
TEST_F(PictureFiles, EveryFormatSavesAnUnsampledBitmap) {
  // The second and fourth colours have unequal channels, which exposes a wrong channel order.
  const std::vector<TColor> colours{0x000000, 0x0A0B0C, 0x808080, 0xFF2010, 0xFFFFFF};
  TBitmap palette(5, 3, 8, colours);
  TBitmap bgr(5, 3, 24);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // The pattern shifts by one each row, so mixed-up rows or columns show: pixel (4, 2) gets
      // colours[6 % 5], which is 0x0A0B0C.
      palette.setPixel(x, y, colours[(x + y) % 5]);
      bgr.setPixel(x, y, colours[(x + y) % 5]);
    }
  }
  for (const FileFormat format : pictureFormats()) {
    for (const TBitmap* bitmap : {&palette, &bgr}) {
      SCOPED_TRACE(std::string(formatName(format)) + ", " + std::to_string(bitmap->bitsPerPixel()) +
                   " bits");
      // Both bitmaps use the same name, so the second write also replaces an existing file.
      const std::string name = folder_ / (std::string("out.") + formatExtension(format));
      writePictureFile(*bitmap, format, name);
      const std::unique_ptr<TBitmap> read = readPictureFile(format, name);
      ASSERT_EQ(read->Width(), 5);
      ASSERT_EQ(read->Height(), 3);
      // JPEG is lossy, so only its size is checked.
      if (format->name == "JPEG") continue;
      // Brings whatever layout the reader chose to one that compares directly with the colours.
      const std::unique_ptr<TBitmap> back = convertBitmap(*read, kRgb8);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
          EXPECT_EQ(back->pixel(x, y), colours[(x + y) % 5]) << "pixel " << x << ", " << y;
    }
  }
}

TEST(PicturePixels, EmptyPictureGetsAWhiteBitmapOfTheAskedSize) {
  TPicture picture;
  TBitmap& bitmap = picture.BitmapForPixels(6, 4);
  EXPECT_EQ(picture.Graphic(), &bitmap);
  EXPECT_EQ(picture.Width(), 6);
  EXPECT_EQ(picture.Height(), 4);
  EXPECT_EQ(bitmap.bitsPerPixel(), 32);
  EXPECT_EQ(bitmap.pixel(5, 3), clWhite);
  // Marks the bitmap so that a fresh white one could not pass for it below.
  bitmap.setPixel(5, 3, 0x010203);
  // Asked again, the held bitmap comes back as it is, whatever size is asked.
  TBitmap& again = picture.BitmapForPixels(100, 100);
  EXPECT_EQ(&again, &bitmap);
  EXPECT_EQ(again.Width(), 6);
  EXPECT_EQ(again.pixel(5, 3), 0x010203);
}

TEST(PicturePixels, IconsAndMetafilesHaveNoPixelAccess) {
  const struct {
    const char* word;
    std::function<std::unique_ptr<TGraphic>()> make;
  } cases[] = {
      {"icon",
       [] {
         // 16 bytes are 2 x 2 pixels at 4 bytes each.
         return std::make_unique<TIcon>(2, 2, 32, TIcon::Storage::Dib,
                                        std::vector<std::uint8_t>(16), std::vector<std::uint8_t>{});
       }},
      {"metafile",
       [] {
         return std::make_unique<TMetafile>(2, 2, meta::PlayStart{}, std::vector<meta::Record>{},
                                            std::vector<std::uint8_t>{});
       }},
  };
  for (const auto& c : cases) {
    TPicture picture;
    picture.Assign(c.make());
    // The refusal must not swap the graphic for a blank bitmap, as happens when the picture is
    // empty.
    const TGraphic* held = picture.Graphic();
    try {
      picture.BitmapForPixels(2, 2);
      ADD_FAILURE() << c.word << " gave pixel access";
    } catch (const NoPixelAccess& e) {
      EXPECT_NE(std::string(e.what()).find(c.word), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not a bitmap"), std::string::npos) << e.what();
    }
    EXPECT_EQ(picture.Graphic(), held);
  }
}

}  // namespace
}  // namespace vorrelind

/*
 * Checks that reading a picture reduced to fit a box gives the same pixels as reading it whole and
 * reducing it afterwards, for PNG, JPEG, TIFF, OpenEXR and BMP files. Each row of the main table
 * draws a pattern, has its own writer put it in a temporary folder, and goes through three tests:
 * equal results, a read given up when its callback says so, and a shortened file refused with the
 * whole read's message. The file name's extension picks the reader, so a row's name and writer
 * must agree. Two smaller tests pin down the arithmetic of the reduced size and of the pixels
 * picked.
 */
#include "imaging/picture_preview_read.h"

#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/exr/exr_io.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "imaging/png/png_io.h"
#include "imaging/tiff/tiff_io.h"
#include "tests/imaging/png_libpng.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::TempFolder;

// Every pixel tells where it is (for pictures that keep their samples exactly), or a smooth
// gradient (for JPEG, whose reduced decoding averages blocks).
enum class Pattern { Where, Smooth };

// Draws in 24 bits with the bytes in the order blue, green, red, which the writers below rely on.
// Where gives each pixel a colour of its own as long as both sides are at most 4096, so a pick
// from a wrong row or column can't go unseen in an exact comparison.
std::unique_ptr<TBitmap> patternPicture(int width, int height, Pattern pattern) {
  auto bitmap = std::make_unique<TBitmap>(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap->scanLine(y);
    for (int x = 0; x < width; ++x, row += 3) {
      if (pattern == Pattern::Smooth) {
        row[0] = 128;
        // The product comes before the division, as y / height alone would be 0 in whole numbers.
        // Across 611 columns red climbs about 0.42 a pixel, so 8 neighbours span about 3 levels,
        // well inside the tolerance of 8 that the JPEG rows allow.
        row[1] = static_cast<std::uint8_t>(y * 255 / height);
        row[2] = static_cast<std::uint8_t>(x * 255 / width);
      } else {
        row[0] = static_cast<std::uint8_t>(x);
        row[1] = static_cast<std::uint8_t>(y);
        // Blue and green keep the low bytes of x and y, and red packs what they lose, four bits
        // for each. Pixel (610, 300) gets blue 98, green 44 and red 2 * 16 + 1 = 33.
        row[2] = static_cast<std::uint8_t>(x / 256 * 16 + y / 256);
      }
    }
  }
  return bitmap;
}

// The pattern is drawn in 24 bits, so it is converted to the wanted samples first and the writer
// is handed the converted copy.
void writeAs(const TBitmap& picture, SampleFormat samples, FileFormat format,
             const std::string& path) {
  writePictureFile(*convertBitmap(picture, samples), format, path);
}

// A file libtiff writes itself, in a layout our writer does not use: 8-bit samples, `tile`
// pixels square tiles (0 for strips of stripRows rows), interleaved or one plane per sample.
struct TiffForm {
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  int samples = 3;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  // TIFF wants tile sides in multiples of 16. Any value but 0 makes writeTiff ignore stripRows.
  int tile = 0;
  int stripRows = 7;
};

// Returns void because the ASSERT macros need it; a failed one leaves only this function, and the
// calling test goes on.
void writeTiff(const TBitmap& picture, const TiffForm& form, const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  const int width = picture.Width();
  const int height = picture.Height();
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, form.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, form.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, form.planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  if (form.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  const bool separate = form.planar == PLANARCONFIG_SEPARATE;
  // Separate planes take one full pass over the picture for each sample, interleaved samples a
  // single pass.
  const int planes = separate ? form.samples : 1;
  // Sample s of pixel (x, y): the picture's blue, green, red, then the blue again for a fourth.
  const auto sample = [&](int x, int y, int s) -> std::uint8_t {
    const std::uint8_t* pixel = picture.scanLine(y) + 3 * static_cast<std::size_t>(x);
    // The index turns the order round: s = 0 reads pixel[2], the red, and s = 2 reads pixel[0],
    // the blue. Only the four-sample CMYK form reaches s = 3.
    return s < 3 ? pixel[2 - s] : pixel[0];
  };
  // Packs one whole picture row: width bytes for a single plane, width * samples when interleaved.
  // The tile branch packs whole rows too and copies its piece out.
  const auto packRow = [&](int y, int plane, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
      if (separate) {
        out[x] = sample(x, y, plane);
        continue;
      }
      for (int s = 0; s < form.samples; ++s) out[x * form.samples + s] = sample(x, y, s);
    }
  };
  // libtiff works this size out from the tags, so width, bits, samples and planar layout must be
  // set before. A row 611 pixels wide takes 1833 bytes as interleaved RGB and 611 as one plane.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  if (form.tile == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, form.stripRows);
    for (int p = 0; p < planes; ++p) {
      // Rows go top to bottom within a plane, since compressed strips have to be written in
      // sequence. With 301 rows, 7 to a strip, each plane makes 43 strips.
      for (int y = 0; y < height; ++y) {
        packRow(y, p, row.data());
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint16_t>(p)),
                  1);
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, form.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, form.tile);
    const auto pixelBytes = static_cast<std::size_t>(separate ? 1 : form.samples);
    const std::size_t tileRowBytes = pixelBytes * static_cast<std::size_t>(form.tile);
    // The tile tags must be set by now, because TIFFTileSize depends on them.
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
    for (int p = 0; p < planes; ++p) {
      for (int ty = 0; ty < height; ty += form.tile) {
        for (int tx = 0; tx < width; tx += form.tile) {
          // Tiles at the right and bottom edges are only partly covered, and clearing keeps the
          // previous tile's pixels out of the rest. At 611 x 301 with tiles of 64, the last column
          // starts at 576 and holds 35 pixels, the last row starts at 256 and holds 45.
          std::fill(tile.begin(), tile.end(), 0);
          for (int r = 0; r < form.tile && ty + r < height; ++r) {
            packRow(ty + r, p, row.data());
            const int across = std::min(form.tile, width - tx);
            std::memcpy(tile.data() + static_cast<std::size_t>(r) * tileRowBytes,
                        row.data() + static_cast<std::size_t>(tx) * pixelBytes,
                        static_cast<std::size_t>(across) * pixelBytes);
          }
          ASSERT_GE(TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(tx),
                                  static_cast<std::uint32_t>(ty), 0, static_cast<std::uint16_t>(p)),
                    0);
        }
      }
    }
  }
  // TIFFClose returns nothing, so a failure to write the directory has to be caught here.
  ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
  TIFFClose(tiff);
}

void writeInterlacedPng(const TBitmap& picture, const std::string& path) {
  testing_util::PngPicture png;
  png.width = picture.Width();
  png.height = picture.Height();
  png.interlaced = true;
  for (int y = 0; y < png.height; ++y) {
    const std::uint8_t* row = picture.scanLine(y);
    // PNG stores red first, so the three bytes are turned round.
    for (int x = 0; x < png.width; ++x, row += 3)
      png.values.insert(png.values.end(), {row[2], row[1], row[0]});
  }
  const std::vector<std::uint8_t> file = testing_util::encodeWithLibpng(png);
  ASSERT_FALSE(file.empty());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// The picture as the library's RGBA pixels, row by row.
std::vector<Imf::Rgba> rgbaPixels(const TBitmap& picture) {
  const int width = picture.Width();
  const int height = picture.Height();
  std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = picture.scanLine(y);
    for (int x = 0; x < width; ++x, row += 3) {
      // Scales each byte to the range 0 to 1, so 255 becomes 1.0; alpha is fully opaque.
      pixels[static_cast<std::size_t>(y) * width + x] =
          Imf::Rgba(row[2] / 255.0f, row[1] / 255.0f, row[0] / 255.0f, 1.0f);
    }
  }
  return pixels;
}

// An OpenEXR file of 32 x 32 tiles, which our writer does not make.
void writeTiledExr(const TBitmap& picture, const std::string& path) {
  const std::vector<Imf::Rgba> pixels = rgbaPixels(picture);
  Imf::TiledRgbaOutputFile file(path.c_str(), Imf::Header(picture.Width(), picture.Height()),
                                Imf::WRITE_RGBA, 32, 32, Imf::ONE_LEVEL);
  // The strides count pixels, not bytes. The library keeps the pointer and reads from it in
  // writeTiles, so the vector has to live until then.
  file.setFrameBuffer(pixels.data(), 1, static_cast<std::size_t>(picture.Width()));
  file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
}

// An OpenEXR scanline file of only these channels (luminance and chroma, or some of R, G, B),
// which our writer does not make.
const auto kExrChannels = [](Imf::RgbaChannels channels) {
  // The channels are copied into the writer, which the case table keeps after this call has ended.
  // Luminance and chroma files store chroma for every second pixel both ways, so their pictures
  // need even sides, as 610 x 300 has.
  return [=](const TBitmap& picture, const std::string& path) {
    const std::vector<Imf::Rgba> pixels = rgbaPixels(picture);
    Imf::RgbaOutputFile file(path.c_str(), Imf::Header(picture.Width(), picture.Height()),
                             channels);
    file.setFrameBuffer(pixels.data(), 1, static_cast<std::size_t>(picture.Width()));
    file.writePixels(picture.Height());
  };
};

struct ReducedCase {
  const char* name;
  const char* file;  // its extension names the format
  int width;
  int height;
  Pattern pattern;
  std::function<void(const TBitmap& picture, const std::string& path)> write;
  // Counts for single bytes, also where a sample takes two or four; 0 demands equal bytes.
  int tolerance = 0;  // of each sample byte

  friend void PrintTo(const ReducedCase& row, std::ostream* out) { *out << row.name; }
};

class ReducedRead : public testing::TestWithParam<ReducedCase> {
 protected:
  std::string written() {
    const ReducedCase& c = GetParam();
    const std::string path = folder / c.file;
    c.write(*patternPicture(c.width, c.height, c.pattern), path);
    return path;
  }
  static FileFormat format(const std::string& path) { return formatOfFileName(path).value(); }

  // GoogleTest builds a new fixture for each test, so tests that use the same file name each have
  // their own TempFolder.
  TempFolder folder;
};

// Side of the square box. A picture of 611 x 301 comes down to 160 x 78, and one of 100 x 50
// already fits and keeps its size.
constexpr int kBox = 160;

// The rows' bytes, each within the tolerance.
testing::AssertionResult sameRows(const TBitmap& expected, const TBitmap& actual, int tolerance) {
  // Size and format must match before any byte is looked at, as the loops below use the expected
  // picture's measures to index both.
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height() ||
      expected.bitsPerPixel() != actual.bitsPerPixel() ||
      expected.sampleFormat() != actual.sampleFormat()) {
    return testing::AssertionFailure()
           << actual.Width() << " x " << actual.Height() << " of " << actual.bitsPerPixel()
           << " bits, expected " << expected.Width() << " x " << expected.Height() << " of "
           << expected.bitsPerPixel();
  }
  // Rounds up to whole bytes and leaves out any padding at the row's end: 160 pixels of 24 bits
  // give 480 bytes, 5 pixels of 4 bits give 3.
  const std::size_t bytes =
      (static_cast<std::size_t>(expected.Width()) * expected.bitsPerPixel() + 7) / 8;
  for (int y = 0; y < expected.Height(); ++y) {
    for (std::size_t i = 0; i < bytes; ++i) {
      const int want = expected.scanLine(y)[i];
      const int got = actual.scanLine(y)[i];
      if (std::abs(want - got) > tolerance) {
        return testing::AssertionFailure()
               << "row " << y << " byte " << i << " is " << got << ", expected " << want;
      }
    }
  }
  return testing::AssertionSuccess();
}

// The reduced read shows what reducing the whole read shows: the same size, pixel format and
// pixels (a JPEG's within what decoding at a smaller scale changes).
TEST_P(ReducedRead, GivesTheWholeReadReduced) {
  const std::string path = written();
  const std::unique_ptr<TBitmap> whole = readPictureFile(format(path), path);
  const ReducedSize size = reducedSize(whole->Width(), whole->Height(), kBox, kBox);
  const std::unique_ptr<ReducedPictureRead> read =
      openReducedPicture(format(path), path, kBox, kBox);
  // width() and height() tell the size of the picture in the file, not of the reduced one.
  EXPECT_EQ(read->width(), GetParam().width);
  EXPECT_EQ(read->height(), GetParam().height);
  EXPECT_GT(read->workBytes(), 0u);
  const std::unique_ptr<TBitmap> reduced = read->read();
  EXPECT_TRUE(sameRows(*reduceBitmap(*whole, size), *reduced, GetParam().tolerance));
}

TEST_P(ReducedRead, StopsWhenTold) {
  const std::string path = written();
  const std::unique_ptr<ReducedPictureRead> read =
      openReducedPicture(format(path), path, kBox, kBox);
  // The callback says stop the first time it is asked, so the read must ask at least once even for
  // the smallest picture in the table.
  EXPECT_THROW(read->read([] { return false; }), ReadAbandoned);
}

// What the read throws; empty when it reads.
std::string refusalOf(const std::function<void()>& read) {
  // Only ImagingError is turned into text; any other exception passes through and fails the test.
  try {
    read();
  } catch (const ImagingError& e) {
    return e.what();
  }
  return {};
}

// A file cut short in its pixels is refused, as the whole read refuses it.
TEST_P(ReducedRead, RefusesAFileCutShort) {
  const std::string path = written();
  // The format still comes from the file name, so the cut can't change which reader is chosen.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 5);
  const std::string whole = refusalOf([&] { readPictureFile(format(path), path); });
  // Without this check two reads that both succeed would give two empty strings and pass as equal
  // refusals.
  EXPECT_FALSE(whole.empty());
  // Opening and reading share one lambda, since the refusal may come from either step.
  EXPECT_EQ(refusalOf([&] { openReducedPicture(format(path), path, kBox, kBox)->read(); }), whole);
}

const auto kAs = [](SampleFormat samples, FileFormat format) {
  return [=](const TBitmap& picture, const std::string& path) {
    writeAs(picture, samples, format, path);
  };
};
const auto kTiff = [](TiffForm form) {
  return [=](const TBitmap& picture, const std::string& path) { writeTiff(picture, form, path); };
};
// Up to 8 bits the bitmap gets a palette of five colours, so pixels of the 4-bit row can't each
// tell their place as they do at 24 and 32 bits.
const auto kBmp = [](int bits) {
  return [=](const TBitmap& picture, const std::string& path) {
    TBitmap bmp(
        picture.Width(), picture.Height(), bits,
        bits <= 8 ? std::vector<TColor>{rgbColor(0, 0, 0), rgbColor(255, 0, 0), rgbColor(0, 255, 0),
                                        rgbColor(0, 0, 255), rgbColor(255, 255, 255)}
                  : std::vector<TColor>{});
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x) bmp.setPixel(x, y, picture.pixel(x, y));
    }
    writePictureFile(bmp, &kBmpFormat, path);
  };
};

constexpr SampleFormat kRgba16{4, SampleType::U16};
constexpr SampleFormat kGrey8{1, SampleType::U8};
constexpr SampleFormat kHalfRgba{4, SampleType::F16};
constexpr SampleFormat kFloatRgb{3, SampleType::F32};

// Most sizes don't divide evenly by the box, and wide and tall pictures let either side set the
// scale. The BMP rows lie on both sides of 1 MiB (1,048,576 bytes): 1000 x 400 at 3 bytes and 2400
// x 1000 at half a byte both take 1,200,000, while 611 x 301 at 4 bytes takes 735,644.
INSTANTIATE_TEST_SUITE_P(
    Table, ReducedRead,
    testing::Values(
        ReducedCase{"png_rgb", "a.png", 611, 301, Pattern::Where, kAs(kRgb8, &kPngFormat)},
        ReducedCase{"png_16_bit_rgba", "a.png", 301, 611, Pattern::Where,
                    kAs(kRgba16, &kPngFormat)},
        ReducedCase{"png_interlaced", "a.png", 611, 301, Pattern::Where, writeInterlacedPng},
        ReducedCase{"png_smaller_than_the_box", "a.png", 100, 50, Pattern::Where,
                    kAs(kRgb8, &kPngFormat)},
        ReducedCase{"jpeg_colour", "a.jpg", 611, 301, Pattern::Smooth, kAs(kRgb8, &kJpegFormat), 8},
        ReducedCase{"jpeg_grey", "a.jpeg", 2000, 1500, Pattern::Smooth, kAs(kGrey8, &kJpegFormat),
                    8},
        ReducedCase{"tiff_16_bit_rgba", "a.tif", 611, 301, Pattern::Where,
                    kAs(kRgba16, &kTiffFormat)},
        ReducedCase{"tiff_strips_of_planes", "a.tif", 611, 301, Pattern::Where,
                    kTiff({PHOTOMETRIC_RGB, 3, PLANARCONFIG_SEPARATE, 0, 7})},
        ReducedCase{"tiff_tiles", "a.tiff", 611, 301, Pattern::Where,
                    kTiff({PHOTOMETRIC_RGB, 3, PLANARCONFIG_CONTIG, 64, 0})},
        ReducedCase{"tiff_cmyk", "a.tif", 611, 301, Pattern::Where,
                    kTiff({PHOTOMETRIC_SEPARATED, 4, PLANARCONFIG_CONTIG, 0, 16})},
        ReducedCase{"exr_half_rgba", "a.exr", 611, 301, Pattern::Where,
                    kAs(kHalfRgba, &kExrFormat)},
        ReducedCase{"exr_tiles", "a.exr", 611, 301, Pattern::Where, writeTiledExr},
        ReducedCase{"exr_float_rgb", "a.exr", 301, 611, Pattern::Where,
                    kAs(kFloatRgb, &kExrFormat)},
        // Sampled every second row, the chroma of a kept row comes from rows around it.
        ReducedCase{"exr_luminance_chroma_alpha", "a.exr", 610, 300, Pattern::Where,
                    kExrChannels(Imf::WRITE_YCA)},
        ReducedCase{"exr_red_and_blue_only", "a.exr", 611, 301, Pattern::Where,
                    kExrChannels(Imf::RgbaChannels(Imf::WRITE_R | Imf::WRITE_B))},
        // Past 1 MiB a BMP's rows are read where they lie; smaller ones whole.
        ReducedCase{"bmp_24_bit", "a.bmp", 1000, 400, Pattern::Where, kBmp(24)},
        ReducedCase{"bmp_4_bit", "a.bmp", 2400, 1000, Pattern::Where, kBmp(4)},
        ReducedCase{"bmp_small", "a.bmp", 611, 301, Pattern::Where, kBmp(32)}),
    [](const auto& row) { return std::string(row.param.name); });

struct SizeCase {
  const char* name;
  int width;
  int height;
  ReducedSize shown;

  friend void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }
};

class ShownSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ShownSize, FitsTheBoxWithTheAspectKept) {
  EXPECT_EQ(reducedSize(GetParam().width, GetParam().height, 160, 100), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, ShownSize,
                         testing::Values(SizeCase{"inside", 150, 90, {150, 90}},
                                         SizeCase{"wide", 16384, 8192, {160, 80}},
                                         SizeCase{"tall", 8192, 16384, {50, 100}},
                                         SizeCase{"rounded_down", 16384, 8191, {160, 79}},
                                         SizeCase{"a_line", 100000, 1, {160, 1}}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each shown pixel is the one under its centre, from the first to the last.
TEST(ReducedPicks, TakeThePixelUnderEachCentre) {
  // Shown pixel i has its centre at (i + 0.5) * from / to, rounded down. For 7 to 2 that is 1.75
  // and 5.25, so pixels 1 and 5; at equal sizes each pixel picks itself.
  EXPECT_EQ(reducedPicks(10, 5), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(reducedPicks(7, 2), (std::vector<int>{1, 5}));
  EXPECT_EQ(reducedPicks(4, 4), (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace vorrelind

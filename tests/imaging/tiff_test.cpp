// The TIFF reader and writer: round trips through our own writer, files libtiff writes in the
// forms other programs use, partial reads, and files that must be refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/safe_save.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/tiff/tiff_io.h"
#include "tests/imaging/capped_child.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::readBytes;
using testing_util::TempFolder;
using testing_util::writeBytes;

// Sample c of pixel (x, y), whatever the bitmap's layout; a 24-bit bitmap keeps B, G, R.
std::uint32_t sampleOf(const TBitmap& bitmap, int x, int y, int c) {
  const std::uint8_t* row = bitmap.scanLine(y);
  if (!bitmap.isSampled()) return row[3 * x + 2 - c];
  const SampleFormat format = bitmap.sampleFormat();
  const std::uint8_t* at =
      row + static_cast<std::size_t>(x) * format.pixelBytes() + c * format.sampleBytes();
  switch (format.sampleBytes()) {
    case 1:
      return *at;
    case 2: {
      std::uint16_t value;
      std::memcpy(&value, at, 2);
      return value;
    }
    default: {
      std::uint32_t value;
      std::memcpy(&value, at, 4);
      return value;
    }
  }
}

// Fills every sample with a pattern that differs by pixel, row and channel, floats past [0, 1]
// included.
void fillPattern(TBitmap& bitmap) {
  const SampleFormat format = bitmap.isSampled() ? bitmap.sampleFormat() : kRgb8;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.scanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      for (int c = 0; c < format.channels; ++c) {
        // Unsigned: wide rows wrap around.
        const std::uint32_t v = static_cast<std::uint32_t>(x) * 7919u +
                                static_cast<std::uint32_t>(y) * 104729u +
                                static_cast<std::uint32_t>(c) * 15485863u;
        std::uint8_t* at =
            row + static_cast<std::size_t>(x) * format.pixelBytes() + c * format.sampleBytes();
        switch (format.type) {
          case SampleType::U8:
            *at = static_cast<std::uint8_t>(v >> 3);
            break;
          case SampleType::U16:
          case SampleType::F16: {
            const auto s =
                static_cast<std::uint16_t>(format.type == SampleType::F16 ? v % 0x7C00 : v);
            std::memcpy(at, &s, 2);
            break;
          }
          case SampleType::F32: {
            const float f = static_cast<float>(v % 5000) / 1000.0f - 1.0f;
            std::memcpy(at, &f, 4);
            break;
          }
        }
      }
    }
  }
}

void expectSameSamples(const TBitmap& expected, const TBitmap& actual, int rows) {
  ASSERT_EQ(actual.Width(), expected.Width());
  ASSERT_EQ(actual.isSampled(), expected.isSampled());
  ASSERT_EQ(actual.sampleFormat(), expected.sampleFormat());
  const std::size_t rowBytes = static_cast<std::size_t>(expected.Width()) *
                               (expected.isSampled() ? expected.sampleFormat().pixelBytes() : 3);
  for (int y = 0; y < rows; ++y) {
    ASSERT_EQ(std::memcmp(expected.scanLine(y), actual.scanLine(y), rowBytes), 0) << "row " << y;
  }
}

const std::vector<std::uint8_t> kProfile = [] {
  std::vector<std::uint8_t> bytes(560);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  return bytes;
}();

// ---------------------------------------------------------------------------------------------
// Our writer, read back by our reader: every layout the writer takes, every compression.

struct RoundTrip {
  std::string name;
  SampleFormat samples;
  TiffCompression compression;
};

void PrintTo(const RoundTrip& row, std::ostream* out) {
  *out << row.name;
}

// Writes picture through our writer in bands of bandRows rows (the last one short).
void writeInBands(const TBitmap& picture, int bandRows, const std::string& path,
                  TiffCompression compression) {
  const SampleFormat samples = picture.isSampled() ? picture.sampleFormat() : kRgb8;
  int next = 0;
  std::unique_ptr<TBitmap> band;
  writePictureRows(
      &kTiffFormat, picture, picture.Height(),
      [&]() -> RowBand {
        const int count = std::min(bandRows, picture.Height() - next);
        band = std::make_unique<TBitmap>(picture.Width(), bandRows, samples);
        for (int i = 0; i < count; ++i) {
          std::memcpy(band->scanLine(i), picture.scanLine(next + i), picture.stride());
        }
        next += count;
        return {band.get(), count};
      },
      path, withTiffCompression(compression));
}

class TiffRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Written in bands of 7 rows, which cross the writer's strips, and read back exactly, with the
// profile.
TEST_P(TiffRoundTrip, IsExact) {
  const RoundTrip& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "round.tif";
  TBitmap picture(613, 150, row.samples);
  fillPattern(picture);
  picture.setIccProfile(kProfile);
  writeInBands(picture, 7, path, row.compression);
  const std::unique_ptr<TBitmap> read = readPictureFile(&kTiffFormat, path);
  ASSERT_EQ(read->Height(), picture.Height());
  expectSameSamples(picture, *read, picture.Height());
  EXPECT_EQ(read->iccProfile(), kProfile);
}

std::vector<RoundTrip> roundTrips() {
  const std::pair<const char*, SampleFormat> layouts[] = {
      {"Grey8", {1, SampleType::U8}},
      {"GreyAlpha8", {2, SampleType::U8}},
      {"Rgb8", kRgb8},
      {"Rgba8", {4, SampleType::U8}},
      {"Grey16", {1, SampleType::U16}},
      {"Rgb16", {3, SampleType::U16}},
      {"Rgba16", {4, SampleType::U16}},
      {"GreyFloat", {1, SampleType::F32}},
      {"RgbaFloat", {4, SampleType::F32}},
  };
  const std::pair<const char*, TiffCompression> compressions[] = {
      {"None", TiffCompression::None},
      {"Lzw", TiffCompression::Lzw},
      {"Deflate", TiffCompression::Deflate},
  };
  std::vector<RoundTrip> rows;
  for (const auto& [layoutName, samples] : layouts) {
    for (const auto& [compressionName, compression] : compressions) {
      rows.push_back({std::string(layoutName) + "_" + compressionName, samples, compression});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EachLayoutAndCompression, TiffRoundTrip, testing::ValuesIn(roundTrips()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// Deflate strips, predicted and compressed on our own threads: the bytes libtiff's own Deflate
// codec (libdeflate, level 1) writes for the same rows, which libtiff decodes back to the rows.

struct DeflateCase {
  std::string name;
  SampleFormat samples;
  int width;
  int height;
  int strips;  // what the writer's ~256 KiB strips make of it
};

void PrintTo(const DeflateCase& row, std::ostream* out) {
  *out << row.name;
}

// The picture's rows as the file holds them: R, G, B where a 24-bit bitmap keeps B, G, R.
std::vector<std::uint8_t> fileRows(const TBitmap& picture) {
  const SampleFormat samples = picture.isSampled() ? picture.sampleFormat() : kRgb8;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * samples.pixelBytes();
  std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    std::uint8_t* out = rows.data() + rowBytes * static_cast<std::size_t>(y);
    std::memcpy(out, picture.scanLine(y), rowBytes);
    if (!picture.isSampled()) {
      for (std::size_t x = 0; x < rowBytes; x += 3) std::swap(out[x], out[x + 2]);
    }
  }
  return rows;
}

struct TiffClose {
  void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffClose>;

// rows, written by libtiff's Deflate codec with the tags our writer gives the same picture.
void writeWithLibtiff(const std::string& path, TIFF* ours, const std::vector<std::uint8_t>& rows) {
  const TiffFile tiff(TIFFOpen(path.c_str(), "w"));
  ASSERT_NE(tiff, nullptr);
  for (const ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP}) {
    std::uint32_t value = 0;
    ASSERT_EQ(TIFFGetField(ours, tag, &value), 1);
    TIFFSetField(tiff.get(), tag, value);
  }
  // The codec first: it owns the predictor's tag.
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff.get(), TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_LIBDEFLATE);
  TIFFSetField(tiff.get(), TIFFTAG_ZIPQUALITY, 1);
  for (const ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_SAMPLEFORMAT,
                           TIFFTAG_PHOTOMETRIC, TIFFTAG_PREDICTOR}) {
    std::uint16_t value = 0;
    ASSERT_EQ(TIFFGetFieldDefaulted(ours, tag, &value), 1);
    TIFFSetField(tiff.get(), tag, value);
  }
  std::uint16_t extraCount = 0;
  const std::uint16_t* extra = nullptr;
  if (TIFFGetField(ours, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1) {
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, extraCount, extra);
  }
  const tmsize_t stripBytes = TIFFStripSize(tiff.get());
  for (std::size_t at = 0, strip = 0; at < rows.size(); at += stripBytes, ++strip) {
    // libtiff's predictor may work in place.
    std::vector<std::uint8_t> bytes(
        rows.begin() + static_cast<std::ptrdiff_t>(at),
        rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + stripBytes)));
    ASSERT_GE(TIFFWriteEncodedStrip(tiff.get(), static_cast<std::uint32_t>(strip), bytes.data(),
                                    static_cast<tmsize_t>(bytes.size())),
              0);
  }
}

std::vector<std::uint8_t> rawStrip(TIFF* tiff, std::uint32_t strip) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(TIFFRawStripSize(tiff, strip)));
  EXPECT_EQ(TIFFReadRawStrip(tiff, strip, bytes.data(), static_cast<tmsize_t>(bytes.size())),
            static_cast<tmsize_t>(bytes.size()));
  return bytes;
}

class TiffDeflateStrips : public testing::TestWithParam<DeflateCase> {};

TEST_P(TiffDeflateStrips, AreLibtiffsOwn) {
  const DeflateCase& row = GetParam();
  const TempFolder folder;
  const std::string oursPath = folder / "ours.tif";
  const std::string theirsPath = folder / "libtiff.tif";
  TBitmap picture(row.width, row.height, row.samples);
  fillPattern(picture);
  writeInBands(picture, 5, oursPath, TiffCompression::Deflate);
  const std::vector<std::uint8_t> rows = fileRows(picture);

  const TiffFile ours(TIFFOpen(oursPath.c_str(), "r"));
  ASSERT_NE(ours, nullptr);
  ASSERT_EQ(TIFFNumberOfStrips(ours.get()), static_cast<std::uint32_t>(row.strips));
  writeWithLibtiff(theirsPath, ours.get(), rows);
  const TiffFile theirs(TIFFOpen(theirsPath.c_str(), "r"));
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(TIFFNumberOfStrips(theirs.get()), TIFFNumberOfStrips(ours.get()));

  std::vector<std::uint8_t> decoded(static_cast<std::size_t>(TIFFStripSize(ours.get())));
  std::size_t at = 0;
  for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(ours.get()); ++strip) {
    EXPECT_EQ(rawStrip(ours.get(), strip), rawStrip(theirs.get(), strip)) << "strip " << strip;
    const tmsize_t got = TIFFReadEncodedStrip(ours.get(), strip, decoded.data(),
                                              static_cast<tmsize_t>(decoded.size()));
    ASSERT_GT(got, 0) << "strip " << strip;
    ASSERT_LE(at + static_cast<std::size_t>(got), rows.size());
    EXPECT_EQ(std::memcmp(decoded.data(), rows.data() + at, static_cast<std::size_t>(got)), 0)
        << "strip " << strip;
    at += static_cast<std::size_t>(got);
  }
  EXPECT_EQ(at, rows.size());
}

// Rows of about 64 KiB make strips of 3 or 4 rows: whole strips, a short last strip, more strips
// than the workers hold at once; and rows narrower than a pixel's worth of predictor, or wider
// than a strip.
const DeflateCase kDeflateCases[] = {
    {"Grey8_ShortLastStrip", {1, SampleType::U8}, 65539, 7, 3},
    {"Grey8_RowsWiderThanAStrip", {1, SampleType::U8}, 300000, 3, 3},
    {"Rgb8_OneRow", kRgb8, 1001, 1, 1},
    {"Rgba8_OnePixelWide", {4, SampleType::U8}, 1, 40, 1},
    {"Grey16_ManyStrips", {1, SampleType::U16}, 32768, 50, 13},
    {"Rgb16_WholeStrips", {3, SampleType::U16}, 10923, 9, 3},
    {"Rgba16_ShortLastStrip", {4, SampleType::U16}, 8192, 9, 3},
    {"GreyFloat_Tiny", {1, SampleType::F32}, 3, 5, 1},
    {"RgbaFloat_ShortLastStrip", {4, SampleType::F32}, 4097, 10, 4},
};

INSTANTIATE_TEST_SUITE_P(EachLayoutAndStripEdge, TiffDeflateStrips,
                         testing::ValuesIn(kDeflateCases),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// Files libtiff writes in the forms other programs make, read back to the samples expected.

// A file's form, and the samples it stores: sample s of pixel (x, y) is stored(x, y, s), cut to
// the sample's bits.
struct LibraryFile {
  int width = 37;
  int height = 29;
  int bits = 8;
  int samples = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  int tile = 0;       // tile side, 0 for strips
  int stripRows = 4;  // rows a strip
  int extra = -1;     // the first extra sample's kind, -1 for no tag
  bool bigTiff = false;
  bool withIcc = false;
};

std::uint32_t stored(int x, int y, int s) {
  return static_cast<std::uint32_t>(x * 2654435761u ^ y * 40503u ^ s * 977u) >> 3;
}

float storedFloat(int x, int y, int s) {
  return static_cast<float>(stored(x, y, s) % 4096) / 1024.0f - 1.5f;
}

// The colour map of an 8-bit palette file: entry i is (i, 255 - i, 3i) in 16 bits.
std::uint16_t mapEntry(int channel, std::uint32_t i) {
  const std::uint32_t v = channel == 0 ? i : channel == 1 ? 255 - i : (3 * i) & 255;
  return static_cast<std::uint16_t>(v * 257);
}

// Packs the samples of one row (or of one plane's row) the way libtiff expects them.
void packRow(const LibraryFile& form, int y, int plane, std::uint8_t* out, std::size_t bytes) {
  std::memset(out, 0, bytes);
  const bool separate = form.planar == PLANARCONFIG_SEPARATE;
  const int perPixel = separate ? 1 : form.samples;
  for (int x = 0; x < form.width; ++x) {
    for (int k = 0; k < perPixel; ++k) {
      const int s = separate ? plane : k;
      const std::size_t index = static_cast<std::size_t>(x) * perPixel + k;
      if (form.sampleFormat == SAMPLEFORMAT_IEEEFP && form.bits == 32) {
        const float f = storedFloat(x, y, s);
        std::memcpy(out + 4 * index, &f, 4);
      } else if (form.bits == 16) {
        const auto v = static_cast<std::uint16_t>(
            form.sampleFormat == SAMPLEFORMAT_IEEEFP ? stored(x, y, s) % 0x7C00 : stored(x, y, s));
        std::memcpy(out + 2 * index, &v, 2);
      } else if (form.bits == 8) {
        out[index] = static_cast<std::uint8_t>(stored(x, y, s));
      } else {
        const std::size_t bit = index * form.bits;
        const std::uint32_t v = stored(x, y, s) & ((1u << form.bits) - 1);
        out[bit / 8] |= static_cast<std::uint8_t>(v << (8 - form.bits - bit % 8));
      }
    }
  }
}

void writeLibraryFile(const std::string& path, const LibraryFile& form) {
  TIFF* tiff = TIFFOpen(path.c_str(), form.bigTiff ? "w8" : "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, form.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, form.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, form.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, form.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, form.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, form.planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, form.compression);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, form.sampleFormat);
  if (form.compression == COMPRESSION_JPEG) {
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (form.extra >= 0) {
    const std::uint16_t kinds[] = {static_cast<std::uint16_t>(form.extra)};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  if (form.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  std::vector<std::uint16_t> map[3];
  if (form.photometric == PHOTOMETRIC_PALETTE) {
    for (int c = 0; c < 3; ++c) {
      for (std::uint32_t i = 0; i < (1u << form.bits); ++i) map[c].push_back(mapEntry(c, i));
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  if (form.withIcc) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(kProfile.size()),
                 kProfile.data());
  }
  const int planes = form.planar == PLANARCONFIG_SEPARATE ? form.samples : 1;
  if (form.tile == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, form.stripRows);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (int p = 0; p < planes; ++p) {
      for (int y = 0; y < form.height; ++y) {
        packRow(form, y, p, row.data(), row.size());
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint16_t>(p)),
                  1);
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, form.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, form.tile);
    const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
    const auto tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tiff));
    std::vector<std::uint8_t> row(rowBytes);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
    for (int p = 0; p < planes; ++p) {
      for (int ty = 0; ty < form.height; ty += form.tile) {
        for (int tx = 0; tx < form.width; tx += form.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          for (int r = 0; r < form.tile && ty + r < form.height; ++r) {
            packRow(form, ty + r, p, row.data(), row.size());
            const std::size_t at = static_cast<std::size_t>(tx) * tileRowBytes / form.tile;
            std::memcpy(tile.data() + r * tileRowBytes, row.data() + at,
                        std::min(tileRowBytes, rowBytes - at));
          }
          ASSERT_GE(TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(tx),
                                  static_cast<std::uint32_t>(ty), 0, static_cast<std::uint16_t>(p)),
                    0);
        }
      }
    }
  }
  ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
  TIFFClose(tiff);
}

struct LibraryCase {
  const char* name;
  LibraryFile form;
  SampleFormat read;  // what the bitmap holds
  // The bitmap's sample c of pixel (x, y).
  std::function<std::uint32_t(int x, int y, int c)> expected;
  std::uint32_t tolerance = 0;
};

void PrintTo(const LibraryCase& row, std::ostream* out) {
  *out << row.name;
}

std::uint32_t cut(int x, int y, int s, int bits) {
  return stored(x, y, s) & ((1u << bits) - 1);
}

std::uint32_t floatBits(int x, int y, int s) {
  const float f = storedFloat(x, y, s);
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

const LibraryCase kLibraryCases[] = {
    {"Grey1MinIsWhite",
     {.bits = 1, .photometric = PHOTOMETRIC_MINISWHITE},
     {1, SampleType::U8},
     [](int x, int y, int) { return cut(x, y, 0, 1) ? 0u : 255u; }},
    {"Grey2",
     {.bits = 2},
     {1, SampleType::U8},
     [](int x, int y, int) { return cut(x, y, 0, 2) * 85; }},
    {"Grey4Tiled",
     {.bits = 4, .tile = 16},
     {1, SampleType::U8},
     [](int x, int y, int) { return cut(x, y, 0, 4) * 17; }},
    {"Palette8Deflate",
     {.bits = 8, .photometric = PHOTOMETRIC_PALETTE, .compression = COMPRESSION_ADOBE_DEFLATE},
     kRgb8,
     [](int x, int y, int c) { return mapEntry(c, cut(x, y, 0, 8)) / 257u; }},
    {"Palette4",
     {.bits = 4, .photometric = PHOTOMETRIC_PALETTE},
     kRgb8,
     [](int x, int y, int c) { return mapEntry(c, cut(x, y, 0, 4)) / 257u; }},
    {"Rgb8SeparateTiledLzw",
     {.samples = 3,
      .photometric = PHOTOMETRIC_RGB,
      .planar = PLANARCONFIG_SEPARATE,
      .compression = COMPRESSION_LZW,
      .tile = 16},
     kRgb8,
     [](int x, int y, int c) { return cut(x, y, c, 8); }},
    {"Rgb8PackBitsWithIcc",
     {.samples = 3,
      .photometric = PHOTOMETRIC_RGB,
      .compression = COMPRESSION_PACKBITS,
      .withIcc = true},
     kRgb8,
     [](int x, int y, int c) { return cut(x, y, c, 8); }},
    // The grey is stored multiplied by alpha and read divided back.
    {"GreyAlpha8Associated",
     {.samples = 2, .extra = EXTRASAMPLE_ASSOCALPHA},
     {2, SampleType::U8},
     [](int x, int y, int c) {
       const std::uint32_t alpha = cut(x, y, 1, 8);
       if (c == 1) return alpha;
       if (alpha == 0) return 0u;
       return std::min(255u, (cut(x, y, 0, 8) * 255 + alpha / 2) / alpha);
     }},
    {"Rgba16TiledDeflate",
     {.bits = 16,
      .samples = 4,
      .photometric = PHOTOMETRIC_RGB,
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .tile = 32,
      .extra = EXTRASAMPLE_UNASSALPHA},
     {4, SampleType::U16},
     [](int x, int y, int c) { return cut(x, y, c, 16); }},
    {"Rgb16SeparateStrips",
     {.bits = 16, .samples = 3, .photometric = PHOTOMETRIC_RGB, .planar = PLANARCONFIG_SEPARATE},
     {3, SampleType::U16},
     [](int x, int y, int c) { return cut(x, y, c, 16); }},
    {"Grey16MinIsWhite",
     {.bits = 16, .photometric = PHOTOMETRIC_MINISWHITE},
     {1, SampleType::U16},
     [](int x, int y, int) { return 65535 - cut(x, y, 0, 16); }},
    {"RgbUnspecifiedExtraIsDropped",
     {.samples = 4, .photometric = PHOTOMETRIC_RGB, .extra = EXTRASAMPLE_UNSPECIFIED},
     kRgb8,
     [](int x, int y, int c) { return cut(x, y, c, 8); }},
    // Only the colours' planes are read.
    {"RgbSeparateWithUnspecifiedExtra",
     {.samples = 4,
      .photometric = PHOTOMETRIC_RGB,
      .planar = PLANARCONFIG_SEPARATE,
      .compression = COMPRESSION_LZW,
      .extra = EXTRASAMPLE_UNSPECIFIED},
     kRgb8,
     [](int x, int y, int c) { return cut(x, y, c, 8); }},
    {"GreyHalf",
     {.bits = 16, .sampleFormat = SAMPLEFORMAT_IEEEFP},
     {1, SampleType::F16},
     [](int x, int y, int) { return stored(x, y, 0) % 0x7C00; }},
    {"RgbFloatSeparateBigTiff",
     {.bits = 32,
      .samples = 3,
      .photometric = PHOTOMETRIC_RGB,
      .planar = PLANARCONFIG_SEPARATE,
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .sampleFormat = SAMPLEFORMAT_IEEEFP,
      .bigTiff = true},
     {3, SampleType::F32},
     [](int x, int y, int c) { return floatBits(x, y, c); }},
    {"CmykThroughRgba",
     {.samples = 4, .photometric = PHOTOMETRIC_SEPARATED},
     {4, SampleType::U8},
     [](int x, int y, int c) {
       if (c == 3) return 255u;
       const std::uint32_t k = cut(x, y, 3, 8);
       return (255 - k) * (255 - cut(x, y, c, 8)) / 255;
     },
     1},
};

class TiffLibraryFiles : public testing::TestWithParam<LibraryCase> {};

TEST_P(TiffLibraryFiles, ReadAsStored) {
  const LibraryCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "library.tif";
  writeLibraryFile(path, row.form);
  const std::unique_ptr<TBitmap> read = readPictureFile(&kTiffFormat, path);
  ASSERT_EQ(read->Width(), row.form.width);
  ASSERT_EQ(read->Height(), row.form.height);
  ASSERT_EQ(read->sampleFormat(), row.read);
  EXPECT_EQ(read->isSampled(), row.read != kRgb8);
  for (int y = 0; y < read->Height(); ++y) {
    for (int x = 0; x < read->Width(); ++x) {
      for (int c = 0; c < row.read.channels; ++c) {
        const std::uint32_t want = row.expected(x, y, c);
        const std::uint32_t got = sampleOf(*read, x, y, c);
        ASSERT_LE(std::max(want, got) - std::min(want, got), row.tolerance)
            << "(" << x << ", " << y << ") channel " << c << ": " << got << " for " << want;
      }
    }
  }
  EXPECT_EQ(read->iccProfile(), row.form.withIcc ? kProfile : std::vector<std::uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(EachForm, TiffLibraryFiles, testing::ValuesIn(kLibraryCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A smooth picture through JPEG-in-TIFF comes back as RGB near what went in.
TEST(TiffJpeg, YCbCrReadsAsRgb) {
  const TempFolder folder;
  const std::string path = folder / "jpeg.tif";
  const int width = 64;
  const int height = 48;
  {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> row(3 * width);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(4 * x);
        row[3 * x + 1] = static_cast<std::uint8_t>(5 * y);
        row[3 * x + 2] = 128;
      }
      ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
    TIFFClose(tiff);
  }
  const std::unique_ptr<TBitmap> read = readPictureFile(&kTiffFormat, path);
  ASSERT_EQ(read->sampleFormat(), kRgb8);
  ASSERT_EQ(read->Height(), height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int want[] = {4 * x, 5 * y, 128};
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(static_cast<int>(sampleOf(*read, x, y, c)), want[c], 8)
            << "(" << x << ", " << y << ") channel " << c;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Partial reads: only the strips or tiles that hold the rows wanted are decoded.

// Spoils the compressed bytes of every strip or tile that starts at row `from` or below it; a
// file of one strip has the second half of it spoiled.
void spoilFrom(const std::string& path, int from) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    const bool tiled = TIFFIsTiled(tiff) != 0;
    std::uint32_t across = 1;
    std::uint32_t blockRows = 0;
    if (tiled) {
      std::uint32_t tileWidth = 0;
      std::uint32_t width = 0;
      TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &blockRows);
      TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
      across = (width + tileWidth - 1) / tileWidth;
    } else {
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &blockRows);
    }
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const std::uint32_t perPlane = (height + blockRows - 1) / blockRows * across;
    for (std::uint32_t k = 0; k < blocks; ++k) {
      const std::uint64_t offset = TIFFGetStrileOffset(tiff, k);
      const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, k);
      if (blocks == 1) {
        ranges.emplace_back(offset + bytes / 2, bytes - bytes / 2);
      } else if ((k % perPlane) / across * blockRows >= static_cast<std::uint32_t>(from)) {
        ranges.emplace_back(offset, bytes);
      }
    }
    TIFFClose(tiff);
  }
  ASSERT_FALSE(ranges.empty());
  std::vector<std::uint8_t> bytes = readBytes(path);
  for (const auto& [offset, count] : ranges) {
    for (std::uint64_t i = 0; i < count; ++i)
      bytes[offset + i] = static_cast<std::uint8_t>(0xA5 ^ i);
  }
  writeBytes(path, bytes);
}

struct PartialCase {
  const char* name;
  LibraryFile form;
  int wanted;
};

void PrintTo(const PartialCase& row, std::ostream* out) {
  *out << row.name;
}

const PartialCase kPartialCases[] = {
    {"Strips", {.width = 50, .height = 40, .compression = COMPRESSION_ADOBE_DEFLATE}, 9},
    {"SeparateStrips",
     {.width = 50,
      .height = 40,
      .samples = 3,
      .photometric = PHOTOMETRIC_RGB,
      .planar = PLANARCONFIG_SEPARATE,
      .compression = COMPRESSION_LZW},
     12},
    {"Tiles",
     {.width = 70,
      .height = 80,
      .bits = 16,
      .samples = 3,
      .photometric = PHOTOMETRIC_RGB,
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .tile = 32},
     20},
    {"CmykStrips",
     {.width = 50,
      .height = 40,
      .samples = 4,
      .photometric = PHOTOMETRIC_SEPARATED,
      .compression = COMPRESSION_ADOBE_DEFLATE},
     8},
    // Decoded, its one strip takes more than the reader holds at once: read row by row.
    {"OneLargeStrip",
     {.width = 4200,
      .height = 4100,
      .samples = 4,
      .photometric = PHOTOMETRIC_RGB,
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .stripRows = 4100,
      .extra = EXTRASAMPLE_UNASSALPHA},
     30},
};

class TiffPartialRead : public testing::TestWithParam<PartialCase> {};

// The rows wanted equal the whole read's, progress ends at them, and the strips past them are
// never decoded: spoiling those fails a whole read but not the partial one.
TEST_P(TiffPartialRead, EqualsWholeReadAndStopsEarly) {
  const PartialCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "partial.tif";
  writeLibraryFile(path, row.form);
  const std::unique_ptr<TBitmap> whole = readPictureFile(&kTiffFormat, path);

  const auto wanted = [&](int width) {
    EXPECT_EQ(width, row.form.width);
    return row.wanted;
  };
  spoilFrom(path, row.wanted);
  EXPECT_THROW(readPictureFile(&kTiffFormat, path), InvalidImage);
  const std::unique_ptr<PictureRows> rows = openTiffRows(path, wanted);
  ASSERT_EQ(rows->bitmap().Height(), row.wanted);
  EXPECT_FALSE(rows->bottomUp());
  int done = 0;
  rows->readRows([&](int first, int end) {
    EXPECT_EQ(first, 0);
    EXPECT_GT(end, done);
    done = end;
  });
  EXPECT_EQ(done, row.wanted);
  expectSameSamples(*whole, rows->bitmap(), row.wanted);
}

INSTANTIATE_TEST_SUITE_P(EachLayout, TiffPartialRead, testing::ValuesIn(kPartialCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TiffPartialRead, MoreRowsThanTheFileHasGiveTheWholePicture) {
  const TempFolder folder;
  const std::string path = folder / "short.tif";
  writeLibraryFile(path, {});
  const std::unique_ptr<PictureRows> rows = openTiffRows(path, [](int) { return 1000; });
  rows->readRows();
  EXPECT_EQ(rows->bitmap().Height(), LibraryFile{}.height);
}

// ---------------------------------------------------------------------------------------------
// Files that are refused.

// A little-endian classic TIFF of one 8-bit grey strip of `stripBytes` bytes (zeros) that claims
// width x height pixels.
std::vector<std::uint8_t> claimingTiff(std::uint32_t width, std::uint32_t height,
                                       std::uint16_t compression, std::uint32_t stripBytes) {
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const std::uint32_t entries = 8;
  const std::uint32_t dataAt = 8 + 2 + entries * 12 + 4;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    put16(tag);
    put16(type);
    put32(1);
    if (type == TIFF_SHORT) {
      put16(value);
      put16(0);
    } else {
      put32(value);
    }
  };
  put16(entries);
  entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, width);
  entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, height);
  entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8);
  entry(TIFFTAG_COMPRESSION, TIFF_SHORT, compression);
  entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
  entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, dataAt);
  entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, height);
  entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, stripBytes);
  put32(0);
  out.resize(out.size() + stripBytes);
  return out;
}

struct RefusedCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  const char* reason;  // part of the message
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
  *out << row.name;
}

std::vector<std::uint8_t> deflateFile() {
  const TempFolder folder;
  writeLibraryFile(folder / "good.tif", {.width = 300,
                                         .height = 200,
                                         .bits = 16,
                                         .samples = 3,
                                         .photometric = PHOTOMETRIC_RGB,
                                         .compression = COMPRESSION_ADOBE_DEFLATE});
  return readBytes(folder / "good.tif");
}

const RefusedCase kRefusedCases[] = {
    {"Empty", [] { return std::vector<std::uint8_t>{}; }, "Cannot read TIFF header"},
    {"WrongSignature",
     [] { return std::vector<std::uint8_t>{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; },
     "Not a TIFF"},
    // libtiff puts the directory last.
    {"TruncatedDirectory",
     [] {
       std::vector<std::uint8_t> bytes = deflateFile();
       bytes.resize(bytes.size() * 2 / 3);
       return bytes;
     },
     "Can not read TIFF directory count"},
    {"StripCutShort",
     [] {
       std::vector<std::uint8_t> bytes = claimingTiff(300, 300, COMPRESSION_ADOBE_DEFLATE, 5000);
       bytes.resize(3000);
       return bytes;
     },
     "strip 0 claims 5000 bytes at byte 110, past the end of its 3000 bytes"},
    {"NotDeflate", [] { return claimingTiff(300, 300, COMPRESSION_ADOBE_DEFLATE, 5000); },
     "Decoding error"},
    {"PastTheLimit", [] { return claimingTiff(100000, 100000, COMPRESSION_ADOBE_DEFLATE, 16); },
     "it is 100000 x 100000 pixels, more than the 2^31 pixels"},
    {"UncompressedClaimsMoreThanItHolds",
     [] { return claimingTiff(40000, 40000, COMPRESSION_NONE, 100); },
     "it claims 40000 x 40000 pixels, more than its 210 bytes can hold"},
    {"DeflateBomb", [] { return claimingTiff(40000, 40000, COMPRESSION_ADOBE_DEFLATE, 1000); },
     "it claims 40000 x 40000 pixels, more than its 1110 bytes can hold"},
};

// The address space a refusal may take beyond what the process has: far less than any of the
// pictures claimed.
constexpr std::uint64_t kRefusalMemory = std::uint64_t{96} << 20;

// Reads the file in a child whose address space is capped near what it already has; gives the
// message it was refused with, or what went wrong.
std::string refusalUnderMemoryCap(const std::string& path) {
  return testing_util::inCappedChild(kRefusalMemory, [&] {
    try {
      readPictureFile(&kTiffFormat, path);
    } catch (const InvalidImage& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("other error: ") + e.what();
    }
    return std::string("read");
  });
}

class TiffRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(TiffRefused, WithTheReasonAndNoLargeAllocation) {
  const RefusedCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "refused.tif";
  writeBytes(path, row.bytes());
  const std::string prefix = path + " is not a valid TIFF file: ";
  TPicture picture;
  try {
    picture.LoadFromFile(path);
    ADD_FAILURE() << "read";
  } catch (const InvalidImage& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_NE(message.find(row.reason), std::string::npos) << message;
  }
  EXPECT_TRUE(picture.Empty());
  // The address space sanitizers reserve cannot be capped.
  if (testing_util::kAddressSpaceCapped) {
    const std::string capped = refusalUnderMemoryCap(path);
    EXPECT_NE(capped.find(row.reason), std::string::npos) << capped;
  }
}

INSTANTIATE_TEST_SUITE_P(EachFault, TiffRefused, testing::ValuesIn(kRefusedCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TiffRefusedInput, FifoIsNotRead) {
  const TempFolder folder;
  const std::string path = folder / "fifo.tif";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  try {
    openTiffRows(path, {});
    ADD_FAILURE() << "opened";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), path + " is not a regular file");
  }
}

// ---------------------------------------------------------------------------------------------
// The writer's failures, and the seekable sink it writes through.

// Whatever the bands throw leaves the target as it was, and reaches the caller unchanged.
TEST(TiffWriter, FailingBandsLeaveTheTargetAlone) {
  const TempFolder folder;
  const std::string path = folder / "kept.tif";
  writeBytes(path, {'o', 'l', 'd'});
  const TBitmap layout(64, 8, SampleFormat{3, SampleType::U16});
  int calls = 0;
  EXPECT_THROW(writePictureRows(
                   &kTiffFormat, layout, 1000,
                   [&]() -> RowBand {
                     if (++calls > 3) throw std::runtime_error("no more rows");
                     return {&layout, 8};
                   },
                   path),
               std::runtime_error);
  EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.tif"});
}

// A write that fails with Deflate strips still being compressed: the target keeps its bytes, no
// temporary file is left, and the failure reaches the caller. Run in a child, which may limit its
// file size.
enum class WriteFault { BandsThrow, FileTooLarge };

struct FaultCase {
  std::string name;
  WriteFault fault;
};

void PrintTo(const FaultCase& row, std::ostream* out) {
  *out << row.name;
}

class TiffWriteFault : public testing::TestWithParam<FaultCase> {};

TEST_P(TiffWriteFault, AbandonsTheSave) {
  const WriteFault fault = GetParam().fault;
  const TempFolder folder;
  const std::string path = folder / "kept.tif";
  writeBytes(path, {'o', 'l', 'd'});
  // Rows that barely compress, 4 to a strip: a megabyte of file is a few strips.
  TBitmap band(8192, 4, SampleFormat{4, SampleType::U16});
  std::uint32_t seed = 12345;
  for (int y = 0; y < band.Height(); ++y) {
    for (std::size_t i = 0; i < band.stride(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      band.scanLine(y)[i] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (fault == WriteFault::FileTooLarge) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    int bands = 0;
    try {
      writePictureRows(
          &kTiffFormat, band, 4000,
          [&]() -> RowBand {
            if (fault == WriteFault::BandsThrow && ++bands > 40)
              throw std::runtime_error("no more rows");
            return {&band, band.Height()};
          },
          path, withTiffCompression(TiffCompression::Deflate));
    } catch (const FileError&) {
      _exit(fault == WriteFault::FileTooLarge ? 0 : 1);
    } catch (const std::runtime_error& error) {
      _exit(fault == WriteFault::BandsThrow && std::string(error.what()) == "no more rows" ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: a FileError, 2: another runtime_error, 3: another exception, 4: saved";
  EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.tif"});
}

INSTANTIATE_TEST_SUITE_P(EachFault, TiffWriteFault,
                         testing::Values(FaultCase{"BandsThrow", WriteFault::BandsThrow},
                                         FaultCase{"FileTooLarge", WriteFault::FileTooLarge}),
                         [](const auto& row) { return row.param.name; });

// A picture whose rows take more than 4 GiB is written as a BigTIFF, chosen before the rows come
// however small they compress (65536 x 65536 16-bit RGBA is 32 GiB).
TEST(TiffWriter, PastFourGibibytesIsBigTiff) {
#if defined(__SANITIZE_ADDRESS__)
  // 4.3 GB of rows take minutes through the sanitizers' checks; the release build runs it.
  GTEST_SKIP() << "too slow under AddressSanitizer";
#endif
  const TempFolder folder;
  const std::string path = folder / "big.tif";
  const SampleFormat samples{4, SampleType::U16};
  const int width = 16384;
  const int height = 33000;  // 4.3 GB of rows
  TBitmap band(width, 64, samples);
  fillPattern(band);
  for (int y = 1; y < band.Height(); ++y)
    std::memcpy(band.scanLine(y), band.scanLine(0), band.stride());
  writePictureRows(
      &kTiffFormat, band, height,
      [&]() -> RowBand {
        return {&band, band.Height()};
      },
      path);
  EXPECT_LT(std::filesystem::file_size(path), std::uintmax_t{1} << 30);
  const std::vector<std::uint8_t> header = readBytes(path);
  ASSERT_GE(header.size(), 4u);
  EXPECT_EQ(header[2], 43) << "not a BigTIFF";
  const std::unique_ptr<PictureRows> rows = openTiffRows(path, [](int) { return 3; });
  rows->readRows();
  expectSameSamples(band, rows->bitmap(), 3);
}

TEST(SeekableSink, PatchesReadsBackAndFillsGaps) {
  const TempFolder folder;
  const std::string path = folder / "sink.bin";
  const std::vector<std::uint8_t> large(100000, 7);
  std::vector<std::uint8_t> expected = {'a', 'b', 'c', 'd', 'e', 'f'};
  saveFileSafelySeekable(path, [&](SeekableSink& sink) {
    sink.write(std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'});
    sink.write(large);  // past the sink's buffer, straight to the file
    EXPECT_EQ(sink.position(), 100006u);
    sink.seek(2);
    sink.write(std::vector<std::uint8_t>{'X', 'Y'});
    EXPECT_EQ(sink.position(), 4u);
    EXPECT_EQ(sink.size(), 100006u);
    std::vector<std::uint8_t> back(8);
    ASSERT_EQ(sink.readAt(0, back), 8u);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{'a', 'b', 'X', 'Y', 'e', 'f', 7, 7}));
    sink.seek(100010);
    sink.write(std::vector<std::uint8_t>{'Z'});
    EXPECT_EQ(sink.size(), 100011u);
    std::vector<std::uint8_t> tail(10);
    ASSERT_EQ(sink.readAt(100005, tail), 6u);
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 'Z', 0, 0, 0, 0}));
  });
  expected[2] = 'X';
  expected[3] = 'Y';
  expected.insert(expected.end(), large.begin(), large.end());
  expected.insert(expected.end(), {0, 0, 0, 0, 'Z'});
  EXPECT_EQ(readBytes(path), expected);
}

}  // namespace
}  // namespace vorrelind

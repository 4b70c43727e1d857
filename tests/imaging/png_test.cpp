// The PNG reader and writer: files libpng writes read back as their samples, our files checked
// strictly by libpng, partial reads, and damaged, truncated and bomb files refused.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "tests/imaging/capped_child.h"
#include "tests/imaging/png_libpng.h"
#include "tests/imaging/reduced_refusal.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::PngPicture;
using testing_util::readBytes;
using testing_util::TempFolder;
using testing_util::writeBytes;

// A bitmap's samples in R, G, B[, A] or grey[, A] order, whatever its layout.
std::vector<std::uint16_t> samplesOf(const TBitmap& bitmap) {
  std::vector<std::uint16_t> values;
  const SampleFormat format = bitmap.sampleFormat();
  const int perRow = bitmap.Width() * format.channels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.scanLine(y);
    for (int i = 0; i < perRow; ++i) {
      if (!bitmap.isSampled()) {
        values.push_back(row[i / 3 * 3 + 2 - i % 3]);  // BGR
      } else if (format.type == SampleType::U16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        values.push_back(v);
      } else {
        values.push_back(row[i]);
      }
    }
  }
  return values;
}

// What our reader makes of a file's samples: low depths scaled to 8 bits, the palette looked up,
// tRNS made alpha.
struct Expected {
  SampleFormat format;
  std::vector<std::uint16_t> values;
};

Expected expectedFrom(const PngPicture& p) {
  const bool transparent = p.transparent;
  const bool grey = (p.colorType & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (p.colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparent;
  Expected e{{(grey ? 1 : 3) + (alpha ? 1 : 0), p.depth == 16 ? SampleType::U16 : SampleType::U8},
             {}};
  const std::uint16_t full = p.depth == 16 ? 65535 : 255;
  const int channels = p.channels();
  for (std::size_t i = 0; i < p.values.size(); i += static_cast<std::size_t>(channels)) {
    const std::uint16_t* v = &p.values[i];
    switch (p.colorType) {
      case PNG_COLOR_TYPE_PALETTE: {
        const png_color& c = p.palette[v[0]];
        e.values.insert(e.values.end(), {c.red, c.green, c.blue});
        if (transparent)
          e.values.push_back(v[0] < p.paletteAlpha.size() ? p.paletteAlpha[v[0]] : 255);
        break;
      }
      case PNG_COLOR_TYPE_GRAY:
        e.values.push_back(
            p.depth < 8 ? static_cast<std::uint16_t>(v[0] * 255 / ((1 << p.depth) - 1)) : v[0]);
        if (transparent) e.values.push_back(v[0] == p.transparentColour.gray ? 0 : full);
        break;
      case PNG_COLOR_TYPE_RGB:
        e.values.insert(e.values.end(), v, v + 3);
        if (transparent) {
          const bool clear = v[0] == p.transparentColour.red && v[1] == p.transparentColour.green &&
                             v[2] == p.transparentColour.blue;
          e.values.push_back(clear ? 0 : full);
        }
        break;
      default:
        e.values.insert(e.values.end(), v, v + channels);
    }
  }
  return e;
}

// A picture of random samples; with tRNS, every fifth pixel is the transparent colour (or a
// palette entry that has alpha).
PngPicture randomPicture(int colorType, int depth, bool interlaced, bool transparent, int width,
                         int height, unsigned seed) {
  PngPicture p;
  p.width = width;
  p.height = height;
  p.colorType = colorType;
  p.depth = depth;
  p.interlaced = interlaced;
  std::mt19937 random(seed);
  const int limit = colorType == PNG_COLOR_TYPE_PALETTE ? std::min(1 << depth, 200) : 1 << depth;
  const int channels = p.channels();
  p.values.resize(static_cast<std::size_t>(width) * height * channels);
  for (auto& v : p.values) v = static_cast<std::uint16_t>(random() % limit);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < limit; ++i) {
      p.palette.push_back({static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                           static_cast<png_byte>(random())});
    }
  }
  if (transparent) {
    p.transparent = true;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      for (int i = 0; i < limit / 2; ++i)
        p.paletteAlpha.push_back(static_cast<std::uint8_t>(random()));
    } else {
      p.transparentColour = {0, p.values[0], p.values[1 % channels], p.values[2 % channels],
                             p.values[0]};
      for (std::size_t i = 0; i < p.values.size(); i += 5 * static_cast<std::size_t>(channels)) {
        std::copy_n(p.values.begin(), channels, p.values.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  p.icc = testing_util::testIccProfile(channels <= 2 && colorType != PNG_COLOR_TYPE_PALETTE,
                                       "profile " + std::to_string(seed));
  return p;
}

struct ReadCase {
  const char* name;
  int colorType;
  int depth;
  bool interlaced;
  bool transparent;
};

void PrintTo(const ReadCase& row, std::ostream* out) {
  *out << row.name;
}

const ReadCase kReadCases[] = {
    {"Grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"Grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
    {"Grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
    {"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
    {"Grey4Transparent", PNG_COLOR_TYPE_GRAY, 4, false, true},
    {"Grey16Transparent", PNG_COLOR_TYPE_GRAY, 16, false, true},
    {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
    {"Rgb8Transparent", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"Rgb16Transparent", PNG_COLOR_TYPE_RGB, 16, false, true},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
    {"Palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {"Palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {"Palette8Transparent", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"Grey1Interlaced", PNG_COLOR_TYPE_GRAY, 1, true, false},
    {"Rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"Rgba16Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
    {"Palette2TransparentInterlaced", PNG_COLOR_TYPE_PALETTE, 2, true, true},
};

class LibpngFiles : public ::testing::TestWithParam<ReadCase> {
 protected:
  // Odd sizes leave Adam7 passes partly empty and low-depth rows ending inside a byte.
  PngPicture picture() const {
    const ReadCase& row = GetParam();
    return randomPicture(row.colorType, row.depth, row.interlaced, row.transparent, 37, 29,
                         static_cast<unsigned>(row.colorType * 100 + row.depth));
  }
  std::string written(const TempFolder& folder, const PngPicture& p) const {
    const std::string path = folder / "libpng.png";
    const std::vector<std::uint8_t> bytes = testing_util::encodeWithLibpng(p);
    EXPECT_FALSE(bytes.empty());
    writeBytes(path, bytes);
    return path;
  }
};

TEST_P(LibpngFiles, ReadAsTheirSamplesWithTheirProfile) {
  const TempFolder folder;
  const PngPicture p = picture();
  const std::string path = written(folder, p);
  TPicture loaded;
  loaded.LoadFromFile(path);
  ASSERT_NE(loaded.Graphic(), nullptr);
  ASSERT_EQ(loaded.Graphic()->Kind(), GraphicKind::Bitmap);
  const auto& bitmap = static_cast<const TBitmap&>(*loaded.Graphic());
  const Expected expected = expectedFrom(p);
  EXPECT_EQ(bitmap.sampleFormat(), expected.format);
  EXPECT_EQ(bitmap.isSampled(), expected.format != kRgb8);
  EXPECT_EQ(bitmap.Width(), p.width);
  EXPECT_EQ(bitmap.Height(), p.height);
  EXPECT_EQ(samplesOf(bitmap), expected.values);
  EXPECT_EQ(bitmap.iccProfile(), p.icc);
  EXPECT_EQ(bitmap.fileFormat(), &kPngFormat);
}

// The top rows a partial read gives are the whole read's, reported top down without gaps.
TEST_P(LibpngFiles, PartialReadsGiveTheWholeReadsTopRows) {
  const TempFolder folder;
  const PngPicture p = picture();
  const std::string path = written(folder, p);
  const std::unique_ptr<TBitmap> whole = readPictureFile(&kPngFormat, path);
  for (const int wanted : {0, 1, 6, 28, 29, 500}) {
    SCOPED_TRACE(wanted);
    const auto rows = openPngRows(path, [&](int width) {
      EXPECT_EQ(width, p.width);
      return wanted;
    });
    int reported = 0;
    rows->readRows([&](int first, int end) {
      EXPECT_EQ(first, reported);
      EXPECT_GT(end, first);
      reported = end;
    });
    const int kept = std::min(wanted, p.height);
    EXPECT_EQ(reported, kept);
    EXPECT_FALSE(rows->bottomUp());
    const std::unique_ptr<TBitmap> part = rows->take();
    ASSERT_EQ(part->Height(), kept);
    EXPECT_EQ(part->sampleFormat(), whole->sampleFormat());
    const std::vector<std::uint16_t> all = samplesOf(*whole);
    const std::vector<std::uint16_t> top = samplesOf(*part);
    EXPECT_TRUE(std::equal(top.begin(), top.end(), all.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(ColourTypesAndDepths, LibpngFiles, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The offset of the first chunk of the type in a PNG file.
std::size_t chunkAt(const std::vector<std::uint8_t>& file, const char* type) {
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                 std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
    at += 12 + length;
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return 0;
}

std::uint32_t chunkLength(const std::vector<std::uint8_t>& file, std::size_t at) {
  return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
         std::uint32_t{file[at + 2]} << 8 | file[at + 3];
}

void put32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Gives the chunk at `at` the CRC its bytes call for, so only the change made before is wrong.
void fixCrc(std::vector<std::uint8_t>& file, std::size_t at) {
  const std::uint32_t length = chunkLength(file, at);
  const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], length + 4));
  put32(file, at + 8 + length, crc);
}

std::vector<std::uint8_t> sizedAs(std::vector<std::uint8_t> file, std::uint32_t width,
                                  std::uint32_t height) {
  const std::size_t at = chunkAt(file, "IHDR");
  put32(file, at + 8, width);
  put32(file, at + 12, height);
  fixCrc(file, at);
  return file;
}

using Damage = std::vector<std::uint8_t> (*)(std::vector<std::uint8_t>);

struct DamageCase {
  const char* name;
  Damage damage;
  const char* reason;  // after "<file> is not a valid PNG file: "
};

void PrintTo(const DamageCase& row, std::ostream* out) {
  *out << row.name;
}

const DamageCase kDamages[] = {
    {"Signature",
     [](std::vector<std::uint8_t> f) {
       f[1] = 'Q';
       return f;
     },
     "it does not start with the PNG signature"},
    {"CutInHeader",
     [](std::vector<std::uint8_t> f) {
       f.resize(20);
       return f;
     },
     "the file ends too early"},
    {"CutInPixels",
     [](std::vector<std::uint8_t> f) {
       f.resize(chunkAt(f, "IDAT") + 8 + chunkLength(f, chunkAt(f, "IDAT")) / 2);
       return f;
     },
     "the file ends too early"},
    {"NoEnd",
     [](std::vector<std::uint8_t> f) {
       f.resize(chunkAt(f, "IEND"));
       return f;
     },
     "the file ends too early"},
    {"HeaderCrc",
     [](std::vector<std::uint8_t> f) {
       f[chunkAt(f, "IHDR") + 8 + 3] ^= 1;
       return f;
     },
     "IHDR: CRC error"},
    {"ProfileCrc",
     [](std::vector<std::uint8_t> f) {
       f[chunkAt(f, "iCCP") + 8 + 20] ^= 1;
       return f;
     },
     "iCCP: CRC error"},
    {"PixelCrc",
     [](std::vector<std::uint8_t> f) {
       const std::size_t at = chunkAt(f, "IDAT");
       f[at + 8 + chunkLength(f, at)] ^= 1;
       return f;
     },
     "IDAT: CRC error"},
    {"PixelStream",
     [](std::vector<std::uint8_t> f) {
       const std::size_t at = chunkAt(f, "IDAT");
       f[at + 8] = 0x79;  // not deflate
       fixCrc(f, at);
       return f;
     },
     "IDAT: "},
    {"ZeroWidth", [](std::vector<std::uint8_t> f) { return sizedAs(std::move(f), 0, 40); },
     "Invalid IHDR data"},
    {"PastPixelLimit",
     [](std::vector<std::uint8_t> f) { return sizedAs(std::move(f), 100000, 100000); },
     "it is 100000 x 100000 pixels, more than the 2^31 pixels"},
    {"PastDeflateLimit",
     [](std::vector<std::uint8_t> f) { return sizedAs(std::move(f), 30000, 30000); },
     "its 30000 x 30000 pixels take 2700030000 bytes, more than a file of"},
};

// The refusal a read gives in a child whose address space has only `headroom` bytes more than it
// already holds (uncapped under AddressSanitizer), or "read" when the file was read.
std::string refusalWithin(std::uint64_t headroom, const std::string& path) {
  return testing_util::inCappedChild(headroom, [&] {
    try {
      readPictureFile(&kPngFormat, path);
    } catch (const InvalidImage& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("other error: ") + e.what();
    }
    return std::string("read");
  });
}

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

// Refused with the reason, in a child whose address space could not hold the pixels the file
// claims (under AddressSanitizer, which reserves far more, only the reason is checked).
TEST_P(DamagedFiles, AreRefusedWithTheReasonBeforeAllocating) {
  const DamageCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "damaged.png";
  writeBytes(path, row.damage(testing_util::encodeWithLibpng(
                       randomPicture(PNG_COLOR_TYPE_RGB, 8, false, false, 40, 40, 7))));
  const std::string expected = path + " is not a valid PNG file: " + row.reason;
  std::string message;
  try {
    TPicture picture;
    picture.LoadFromFile(path);
  } catch (const InvalidImage& e) {
    message = e.what();
  }
  EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
  if (testing_util::kAddressSpaceCapped) {
    const std::string capped = refusalWithin(std::uint64_t{256} << 20, path);
    EXPECT_EQ(capped.rfind(expected, 0), 0u) << capped;
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedFiles, ::testing::ValuesIn(kDamages),
                         [](const auto& row) { return std::string(row.param.name); });

// The refusal within 64 MiB more than the test holds.
std::string refusalWithin64MiB(const std::string& path) {
  return refusalWithin(std::uint64_t{64} << 20, path);
}

std::vector<std::uint8_t> chunkOf(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> chunk(12 + data.size());
  put32(chunk, 0, static_cast<std::uint32_t>(data.size()));
  std::memcpy(&chunk[4], type, 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  const auto crc = crc32(0, &chunk[4], static_cast<uInt>(data.size() + 4));
  put32(chunk, 8 + data.size(), static_cast<std::uint32_t>(crc));
  return chunk;
}

struct ClaimCase {
  const char* name;
  const char* type;
  std::uint32_t claimed;
  bool afterPixels;  // the chunk follows the pixel data, which only a whole read reaches
};

void PrintTo(const ClaimCase& row, std::ostream* out) {
  *out << row.name;
}

// Chunk kinds libpng allocates for whole before reading them, or inflates, or skips; a claim of
// about a gigabyte, the largest length a chunk may have, and one past it.
const ClaimCase kClaims[] = {
    {"Text", "tEXt", 1u << 30, false},
    {"CompressedText", "zTXt", 1u << 30, false},
    {"InternationalText", "iTXt", 1u << 30, false},
    {"PixelCalibration", "pCAL", 1u << 30, false},
    {"PhysicalScale", "sCAL", 1u << 30, false},
    {"SuggestedPalette", "sPLT", 1u << 30, false},
    {"Profile", "iCCP", 1u << 30, false},
    {"Exif", "eXIf", 1u << 30, false},
    {"UnknownAncillary", "vpAg", 1u << 30, false},
    {"TextAtTheLargestLength", "tEXt", 0x7fffffffu, false},
    {"TextPastTheLargestLength", "tEXt", 0xffffffffu, false},
    {"TextAfterPixels", "tEXt", 1u << 30, true},
    {"CalibrationAfterPixels", "pCAL", 0x7fffffffu, true},
};

class ChunkClaims : public ::testing::TestWithParam<ClaimCase> {};

// A file cut short after a chunk header claiming far more than follows it (60 to 700 bytes in
// all).
std::string writeClaimFile(const TempFolder& folder, const ClaimCase& row) {
  const std::string path = folder / "claim.png";
  std::vector<std::uint8_t> file =
      testing_util::encodeWithLibpng(randomPicture(PNG_COLOR_TYPE_GRAY, 8, false, false, 8, 8, 11));
  const std::size_t at = row.afterPixels ? chunkAt(file, "IEND") : chunkAt(file, "IHDR") + 25;
  file.resize(at + 8);
  put32(file, at, row.claimed);
  std::memcpy(&file[at + 4], row.type, 4);
  file.insert(file.end(), 24, 'x');
  writeBytes(path, file);
  return path;
}

std::string claimRefusal(const std::string& path, const ClaimCase& row) {
  return path + " is not a valid PNG file: its " + row.type + " chunk claims " +
         std::to_string(row.claimed) + " bytes, more than the 20 left for it in the file";
}

// Such a file is refused for that claim, without first allocating what it claims.
TEST_P(ChunkClaims, AreRefusedFromTheClaimAlone) {
  const TempFolder folder;
  const std::string path = writeClaimFile(folder, GetParam());
  EXPECT_EQ(refusalWithin64MiB(path), claimRefusal(path, GetParam()));
}

// The preview's reduced read refuses it the same way, under the same cap; a claim after the
// pixels lies past what it reads, so it reads the picture.
TEST_P(ChunkClaims, AreRefusedFromTheClaimAloneByAReducedRead) {
  const ClaimCase& row = GetParam();
  const TempFolder folder;
  const std::string path = writeClaimFile(folder, row);
  EXPECT_EQ(testing_util::reducedRefusal(&kPngFormat, path, std::uint64_t{64} << 20),
            row.afterPixels ? "read" : claimRefusal(path, row));
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkClaims, ::testing::ValuesIn(kClaims),
                         [](const auto& row) { return std::string(row.param.name); });

// A valid file under a megabyte whose sixty zTXt chunks each inflate to 15 MiB reads as the same
// file without them, and holds none of that text while open.
TEST(PngReader, SkipsTextChunksUnread) {
  const TempFolder folder;
  const std::string plainPath = folder / "plain.png";
  const std::string textPath = folder / "text.png";
  const std::vector<std::uint8_t> plain =
      testing_util::encodeWithLibpng(randomPicture(PNG_COLOR_TYPE_RGB, 8, false, false, 30, 20, 5));
  writeBytes(plainPath, plain);
  const std::vector<std::uint8_t> text(std::size_t{15} << 20, 'a');
  std::vector<std::uint8_t> deflated(compressBound(text.size()));
  uLongf deflatedSize = deflated.size();
  ASSERT_EQ(compress2(deflated.data(), &deflatedSize, text.data(), text.size(), 9), Z_OK);
  deflated.resize(deflatedSize);
  std::vector<std::uint8_t> file(plain.begin(), plain.begin() + chunkAt(plain, "IDAT"));
  for (int i = 0; i < 60; ++i) {
    // A keyword, its end, and the compression method.
    std::vector<std::uint8_t> data(9 + deflated.size());
    std::memcpy(data.data(), "Comment\0", 9);
    std::copy(deflated.begin(), deflated.end(), data.begin() + 9);
    const std::vector<std::uint8_t> chunk = chunkOf("zTXt", data);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  file.insert(file.end(), plain.begin() + chunkAt(plain, "IDAT"), plain.end());
  ASSERT_LT(file.size(), std::size_t{1} << 20);
  writeBytes(textPath, file);

  EXPECT_EQ(samplesOf(*readPictureFile(&kPngFormat, textPath)),
            samplesOf(*readPictureFile(&kPngFormat, plainPath)));
  if (!testing_util::kAddressSpaceCapped) return;  // the sanitizer's heap is its own
  const std::string held = testing_util::inCappedChild(std::uint64_t{64} << 20, [&] {
    const std::size_t before = mallinfo2().uordblks;
    const auto rows = openPngRows(textPath, {});
    rows->readRows();
    return std::to_string((mallinfo2().uordblks - before) >> 20) + " MiB";
  });
  EXPECT_EQ(held, "0 MiB");
}

// A partial read stops where its rows end: the top rows of a file cut short further on read as
// the whole file's, while the whole read is refused.
TEST(PngReader, PartialReadStopsAtTheWantedRows) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const TempFolder folder;
    const std::string whole = folder / "whole.png";
    const std::string cut = folder / "cut.png";
    std::vector<std::uint8_t> bytes = testing_util::encodeWithLibpng(
        randomPicture(PNG_COLOR_TYPE_RGB, 8, interlaced, false, 64, 400, 3));
    writeBytes(whole, bytes);
    bytes.resize(bytes.size() * 7 / 10);
    writeBytes(cut, bytes);
    const auto rows = openPngRows(cut, [](int) { return 20; });
    rows->readRows();
    const std::vector<std::uint16_t> top = samplesOf(rows->bitmap());
    const std::vector<std::uint16_t> all = samplesOf(*readPictureFile(&kPngFormat, whole));
    EXPECT_EQ(top.size(), std::size_t{64} * 20 * 3);
    EXPECT_TRUE(std::equal(top.begin(), top.end(), all.begin()));
    EXPECT_THROW(readPictureFile(&kPngFormat, cut), InvalidImage);
  }
}

TEST(PngReader, RefusesAFifoWithoutBlocking) {
  const TempFolder folder;
  const std::string path = folder / "pipe.png";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  try {
    openPngRows(path, {});
    ADD_FAILURE() << "a FIFO was opened";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), path + " is not a regular file");
  }
}

// A bitmap of the samples, filled with a smooth gradient, noise and a black corner: the mix a
// dome master has.
std::unique_ptr<TBitmap> gradientBitmap(SampleFormat format, int width, int height, unsigned seed,
                                        int noise = 9) {
  auto bitmap = std::make_unique<TBitmap>(width, height, format);
  std::mt19937 random(seed);
  const int perRow = width * format.channels;
  const int full = format.type == SampleType::U16 ? 65535 : 255;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap->scanLine(y);
    for (int i = 0; i < perRow; ++i) {
      const int x = i / format.channels;
      int v = (x * 7 + y * 3 + i % format.channels * 50) * full / (width * 7 + height * 3 + 150);
      v = std::clamp(v + static_cast<int>(random() % noise) - noise / 2, 0, full);
      if (x + y < width / 4) v = 0;
      if (format.type == SampleType::U16) {
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(row + 2 * i, &w, 2);
      } else {
        row[i] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return bitmap;
}

// Gives the bitmap's rows in bands of `rows`, the last one shorter.
RowBands bandsOf(const TBitmap& bitmap, int rows) {
  auto next = std::make_shared<int>(0);
  auto band = std::make_shared<std::unique_ptr<TBitmap>>();
  return [&bitmap, rows, next, band]() -> RowBand {
    const int count = std::min(rows, bitmap.Height() - *next);
    if (count <= 0) return {};
    *band = std::make_unique<TBitmap>(bitmap.Width(), count, bitmap.sampleFormat());
    for (int y = 0; y < count; ++y) {
      std::memcpy((*band)->scanLine(y), bitmap.scanLine(*next + y), bitmap.stride());
    }
    *next += count;
    return {band->get(), count};
  };
}

struct WriteCase {
  const char* name;
  SampleFormat format;
  int width;
  int height;
  int level;
  int bandRows;
  bool profile;
  int noise = 9;
};

void PrintTo(const WriteCase& row, std::ostream* out) {
  *out << row.name;
}

constexpr SampleFormat kGrey8{1, SampleType::U8};
constexpr SampleFormat kGreyAlpha8{2, SampleType::U8};
constexpr SampleFormat kGrey16{1, SampleType::U16};
constexpr SampleFormat kGreyAlpha16{2, SampleType::U16};
constexpr SampleFormat kRgb16{3, SampleType::U16};
constexpr SampleFormat kRgba8{4, SampleType::U8};
constexpr SampleFormat kRgba16{4, SampleType::U16};

// Small pictures in every layout, and pictures large enough to be deflated in several pieces.
const WriteCase kWriteCases[] = {
    {"Grey8", kGrey8, 37, 29, 3, 1, true},
    {"GreyAlpha8", kGreyAlpha8, 37, 29, 3, 7, false},
    {"Grey16", kGrey16, 37, 29, 3, 7, true},
    {"GreyAlpha16", kGreyAlpha16, 37, 29, 3, 7, false},
    {"Bgr24", kRgb8, 37, 29, 3, 7, true},
    {"Rgb16", kRgb16, 37, 29, 6, 29, true},
    {"Rgba8", kRgba8, 37, 29, 1, 7, false},
    {"Rgba16", kRgba16, 37, 29, 9, 7, true},
    {"OneByOne", kRgb8, 1, 1, 3, 1, false},
    {"Bgr24Pieces", kRgb8, 700, 1200, 3, 64, true},
    {"Rgba16PiecesBest", kRgba16, 300, 500, 9, 100, false},
    {"Grey8PiecesStored", kGrey8, 3000, 900, 0, 50, false},
    {"Bgr24PiecesFastest", kRgb8, 1500, 700, 1, 33, true},
    // Smooth enough that the fastest level deflates its pieces again with long matches.
    {"Bgr24PiecesFastestSmooth", kRgb8, 1500, 700, 1, 33, false, 1},
};

class OurFiles : public ::testing::TestWithParam<WriteCase> {};

// What we write is a PNG libpng reads strictly (chunk CRCs, the zlib stream's checksum, nothing
// left over) as exactly the samples and profile given, and our reader reads back the same.
TEST_P(OurFiles, ReadBackExactlyAndStrictly) {
  const WriteCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "ours.png";
  const std::unique_ptr<TBitmap> bitmap = gradientBitmap(
      row.format, row.width, row.height, static_cast<unsigned>(row.width), row.noise);
  if (row.profile)
    bitmap->setIccProfile(testing_util::testIccProfile(row.format.isGrey(), row.name));
  SaveSettings settings;
  settings.set(kPngCompression, std::to_string(row.level));
  writePictureRows(&kPngFormat, *bitmap, row.height, bandsOf(*bitmap, row.bandRows), path,
                   settings);

  PngPicture strict;
  std::string reason;
  ASSERT_TRUE(testing_util::decodeStrictly(readBytes(path), strict, &reason)) << reason;
  EXPECT_EQ(strict.width, row.width);
  EXPECT_EQ(strict.height, row.height);
  EXPECT_EQ(strict.depth, row.format.sampleBytes() * 8);
  EXPECT_EQ(strict.channels(), row.format.channels);
  EXPECT_FALSE(strict.interlaced);
  EXPECT_EQ(strict.values, samplesOf(*bitmap));
  EXPECT_EQ(strict.icc, bitmap->iccProfile());

  const std::unique_ptr<TBitmap> again = readPictureFile(&kPngFormat, path);
  EXPECT_EQ(again->sampleFormat(), row.format);
  EXPECT_EQ(again->isSampled(), bitmap->isSampled());
  EXPECT_EQ(samplesOf(*again), samplesOf(*bitmap));
  EXPECT_EQ(again->iccProfile(), bitmap->iccProfile());
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndLevels, OurFiles, ::testing::ValuesIn(kWriteCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Bands that fail abandon the save while the workers still deflate: the failure is passed on and
// nothing is left at the target.
TEST(PngWriter, PassesOnAFailingBandAndLeavesNoFile) {
  const TempFolder folder;
  const std::string path = folder / "abandoned.png";
  const std::unique_ptr<TBitmap> bitmap = gradientBitmap(kRgb8, 2000, 2000, 1);
  const RowBands inner = bandsOf(*bitmap, 100);
  int given = 0;
  const RowBands failing = [&]() -> RowBand {
    if (++given == 12) throw std::runtime_error("the band could not be made");
    return inner();
  };
  EXPECT_THROW(writePictureRows(&kPngFormat, *bitmap, bitmap->Height(), failing, path),
               std::runtime_error);
  EXPECT_TRUE(folder.names().empty());
}

// Our profile in, our profile out; one libpng cannot read as a profile is left out rather than
// failing the save.
TEST(PngWriter, LeavesOutAProfileLibpngRefuses) {
  const TempFolder folder;
  const std::string path = folder / "profile.png";
  const std::unique_ptr<TBitmap> bitmap = gradientBitmap(kRgb8, 20, 10, 1);
  bitmap->setIccProfile(std::vector<std::uint8_t>(300, 7));
  writePictureFile(*bitmap, &kPngFormat, path);
  PngPicture strict;
  ASSERT_TRUE(testing_util::decodeStrictly(readBytes(path), strict));
  EXPECT_TRUE(strict.icc.empty());
  EXPECT_EQ(strict.values, samplesOf(*bitmap));
}

struct FindingCase {
  const char* file;    // in tests/fixtures/png
  const char* reason;  // after "<file> is not a valid PNG file: "
};

void PrintTo(const FindingCase& row, std::ostream* out) {
  *out << row.file;
}

// Files the fuzzer found faults with, refused cleanly (the sanitizer builds check nothing leaks).
const FindingCase kFindings[] = {
    // A damaged chunk after the header: the reader's libpng state leaked.
    {"refused-after-header.png", "IFAT: CRC error"},
};

class FuzzFindings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(FuzzFindings, AreRefusedWithTheReason) {
  const FindingCase& row = GetParam();
  const std::string path = std::string(VORRELIND_FIXTURES_DIR) + "/png/" + row.file;
  for (const bool partial : {false, true}) {
    try {
      const auto rows =
          openPngRows(path, partial ? RowsWanted([](int) { return 1; }) : RowsWanted());
      rows->readRows();
      ADD_FAILURE() << path << " was read";
    } catch (const InvalidImage& e) {
      EXPECT_EQ(std::string(e.what()), path + " is not a valid PNG file: " + row.reason);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FuzzFindings, ::testing::ValuesIn(kFindings),
                         [](const auto& row) {
                           std::string name = row.param.file;
                           name.erase(std::remove_if(name.begin(), name.end(),
                                                     [](char c) { return !std::isalnum(c); }),
                                      name.end());
                           return name;
                         });

}  // namespace
}  // namespace vorrelind

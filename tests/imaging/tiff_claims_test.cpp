// Small TIFF files that claim far more than they hold: tables, profiles and strips whose bytes
// would lie past the file's end. Each is refused from its claim, in a process whose address space
// has only 64 MiB to spare.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/tiff/tiff_io.h"
#include "tests/imaging/capped_child.h"
#include "tests/imaging/reduced_refusal.h"
#include "tests/imaging/temp_folder_util.h"
#include "tests/imaging/tiff_builder.h"

namespace vorrelind {
namespace {

using testing_util::TempFolder;
using testing_util::TiffBuilder;

constexpr std::uint32_t kHuge = 0xFFFFFF00u;

// A grey 8-bit picture of width x height pixels with dataBytes of 0x55 after the header; layout
// adds its strip or tile tags (given where the data starts) and anything else.
std::vector<std::uint8_t> greyFile(std::uint32_t width, std::uint32_t height,
                                   std::uint16_t compression, std::uint32_t dataBytes,
                                   const std::function<void(TiffBuilder&, std::uint32_t)>& layout,
                                   TiffBuilder builder = TiffBuilder()) {
  const std::uint32_t at = builder.data(std::vector<std::uint8_t>(dataBytes, 0x55));
  builder.value(TIFFTAG_IMAGEWIDTH, TIFF_LONG, width)
      .value(TIFFTAG_IMAGELENGTH, TIFF_LONG, height)
      .value(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8)
      .value(TIFFTAG_COMPRESSION, TIFF_SHORT, compression)
      .value(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
  layout(builder, at);
  return builder.build();
}

// One strip of all the rows, stripBytes long.
std::function<void(TiffBuilder&, std::uint32_t)> oneStrip(std::uint32_t rows,
                                                          std::uint32_t stripBytes) {
  return [=](TiffBuilder& builder, std::uint32_t at) {
    builder.value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, rows)
        .value(TIFFTAG_STRIPOFFSETS, TIFF_LONG, at)
        .value(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, stripBytes);
  };
}

struct ClaimCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  const char* reason;  // part of the message
};

void PrintTo(const ClaimCase& row, std::ostream* out) {
  *out << row.name;
}

const ClaimCase kClaimCases[] = {
    // 2^25 strips of one row: 256 MiB of offsets held as 64-bit numbers.
    {"StripOffsetsPastTheEnd",
     [] {
       return greyFile(1, 1u << 25, COMPRESSION_NONE, 1000, [](TiffBuilder& b, std::uint32_t at) {
         b.value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1)
             .claim(TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1u << 25, at)
             .claim(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1u << 25, at);
       });
     },
     "its StripOffsets tag claims 33554432 values at byte 8, past the end of its 1110 bytes"},
    {"StripByteCountsPastTheEnd",
     [] {
       return greyFile(1, 1u << 25, COMPRESSION_NONE, 1000, [](TiffBuilder& b, std::uint32_t at) {
         b.value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1)
             .claim(TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, at)
             .claim(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1u << 25, 500);
       });
     },
     "its StripByteCounts tag claims 33554432 values at byte 500"},
    // 65536 x 32768 pixels in tiles of 16 x 16: 2^23 tiles.
    {"TileOffsetsOfManyTiles",
     [] {
       return greyFile(65536, 32768, COMPRESSION_ADOBE_DEFLATE, 1000,
                       [](TiffBuilder& b, std::uint32_t at) {
                         b.value(TIFFTAG_TILEWIDTH, TIFF_LONG, 16)
                             .value(TIFFTAG_TILELENGTH, TIFF_LONG, 16)
                             .claim(TIFFTAG_TILEOFFSETS, TIFF_LONG, 1u << 23, at)
                             .claim(TIFFTAG_TILEBYTECOUNTS, TIFF_LONG, 1u << 23, at);
                       });
     },
     "its TileOffsets tag claims 8388608 values"},
    {"BigTiffStripOffsetsPastTheEnd",
     [] {
       return greyFile(
           1, 1u << 25, COMPRESSION_NONE, 1000,
           [](TiffBuilder& b, std::uint32_t at) {
             b.value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1)
                 .claim(TIFFTAG_STRIPOFFSETS, TIFF_LONG8, std::uint64_t{1} << 40, at)
                 .claim(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG8, 1u << 25, at);
           },
           TiffBuilder(testing_util::TiffByteOrder::Little, testing_util::TiffKind::Big));
     },
     "its StripOffsets tag claims 1099511627776 values at byte 16"},
    {"BigEndianIccProfilePastTheEnd",
     [] {
       return greyFile(
           100, 100, COMPRESSION_NONE, 10000,
           [](TiffBuilder& b, std::uint32_t at) {
             oneStrip(100, 10000)(b, at);
             b.claim(TIFFTAG_ICCPROFILE, TIFF_UNDEFINED, 20000, 8);
           },
           TiffBuilder(testing_util::TiffByteOrder::Big));
     },
     "its ICC profile tag claims 20000 values at byte 8, past the end of its 10122 bytes"},
    // libtiff refuses a table shorter than the picture's strips.
    {"StripsOfTheSizeOneTableHolds",
     [] { return greyFile(1, 0x7FFFFFFFu, COMPRESSION_ADOBE_DEFLATE, 1000, oneStrip(1, 1000)); },
     "Incorrect count for \"StripOffsets\""},
    {"IccProfilePastTheEnd",
     [] {
       return greyFile(100, 100, COMPRESSION_NONE, 10000, [](TiffBuilder& b, std::uint32_t at) {
         oneStrip(100, 10000)(b, at);
         b.claim(TIFFTAG_ICCPROFILE, TIFF_UNDEFINED, 0x7FFFFFF0u, at);
       });
     },
     "its ICC profile tag claims 2147483632 values at byte 8"},
    {"JpegTablesPastTheEnd",
     [] {
       return greyFile(100, 100, COMPRESSION_JPEG, 1000, [](TiffBuilder& b, std::uint32_t at) {
         oneStrip(100, 1000)(b, at);
         b.claim(TIFFTAG_JPEGTABLES, TIFF_UNDEFINED, 0x7FFFFFF0u, at);
       });
     },
     "its JPEGTables tag claims 2147483632 values"},
    // 16384 x 16384 pixels, 256 MiB, in a file its byte count would let decode them.
    {"DeflateStripPastTheEnd",
     [] {
       return greyFile(16384, 16384, COMPRESSION_ADOBE_DEFLATE, 100000, oneStrip(16384, kHuge));
     },
     "strip 0 claims 4294967040 bytes at byte 8, past the end of its 100110 bytes"},
    {"JpegStripPastTheEnd",
     [] { return greyFile(16384, 16384, COMPRESSION_JPEG, 100000, oneStrip(16384, kHuge)); },
     "strip 0 claims 4294967040 bytes at byte 8"},
    // The strips before it are fine.
    {"LaterStripPastTheEnd",
     [] {
       return greyFile(16384, 16384, COMPRESSION_LZW, 100000, [](TiffBuilder& b, std::uint32_t at) {
         std::vector<std::uint32_t> offsets(1024, at);
         std::vector<std::uint32_t> counts(1024, 50);
         counts[700] = kHuge;
         b.value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 16)
             .values(TIFFTAG_STRIPOFFSETS, TIFF_LONG, offsets)
             .values(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, counts);
       });
     },
     "strip 700 claims 4294967040 bytes"},
    // A plane for each of 65535 samples: 1 GiB of rows, of which only the grey and alpha planes
    // are read (and the grey's strip does not decode).
    {"PlanesOfManySamples",
     [] {
       constexpr std::uint32_t kSamples = 65535;
       return greyFile(
           16384, 1, COMPRESSION_ADOBE_DEFLATE, 1000, [](TiffBuilder& b, std::uint32_t at) {
             b.value(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, kSamples)
                 .value(TIFFTAG_PLANARCONFIG, TIFF_SHORT, PLANARCONFIG_SEPARATE)
                 .value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1)
                 .values(TIFFTAG_STRIPOFFSETS, TIFF_LONG, std::vector<std::uint32_t>(kSamples, at))
                 .values(TIFFTAG_STRIPBYTECOUNTS, TIFF_SHORT,
                         std::vector<std::uint32_t>(kSamples, 100));
           });
     },
     "Decoding error"},
    // 46000 x 46000 pixels (2 GiB) in 23 x 23 tiles of 2048 x 2048.
    {"TilePastTheEnd",
     [] {
       return greyFile(
           46000, 46000, COMPRESSION_ADOBE_DEFLATE, 600000, [](TiffBuilder& b, std::uint32_t at) {
             b.value(TIFFTAG_TILEWIDTH, TIFF_LONG, 2048)
                 .value(TIFFTAG_TILELENGTH, TIFF_LONG, 2048)
                 .values(TIFFTAG_TILEOFFSETS, TIFF_LONG, std::vector<std::uint32_t>(23 * 23, at))
                 .values(TIFFTAG_TILEBYTECOUNTS, TIFF_LONG,
                         std::vector<std::uint32_t>(23 * 23, kHuge));
           });
     },
     "tile 0 claims 4294967040 bytes"},
};

// What a refusal may take beyond what the process has: far less than any claim here.
constexpr std::uint64_t kRefusalMemory = std::uint64_t{64} << 20;

std::string readMessage(const std::string& path) {
  try {
    readPictureFile(&kTiffFormat, path);
  } catch (const InvalidImage& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "read";
}

class TiffClaims : public testing::TestWithParam<ClaimCase> {};

// The row's file, written into the folder.
std::string writeClaimFile(const TempFolder& folder, const ClaimCase& row) {
  const std::string path = folder / "claims.tif";
  const std::vector<std::uint8_t> bytes = row.bytes();
  EXPECT_LT(bytes.size(), 1u << 20);
  testing_util::writeBytes(path, bytes);
  return path;
}

void expectRefusal(const std::string& message, const std::string& path, const ClaimCase& row) {
  EXPECT_EQ(message.rfind(path + " is not a valid TIFF file: ", 0), 0u) << message;
  EXPECT_NE(message.find(row.reason), std::string::npos) << message;
}

TEST_P(TiffClaims, RefusedFromTheClaim) {
  const TempFolder folder;
  const std::string path = writeClaimFile(folder, GetParam());
  expectRefusal(testing_util::inCappedChild(kRefusalMemory, [&] { return readMessage(path); }),
                path, GetParam());
}

// The preview's reduced read, which decodes only the rows it shows, refuses the same claims.
TEST_P(TiffClaims, RefusedFromTheClaimByAReducedRead) {
  const TempFolder folder;
  const std::string path = writeClaimFile(folder, GetParam());
  expectRefusal(testing_util::reducedRefusal(&kTiffFormat, path, kRefusalMemory), path, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EachClaim, TiffClaims, testing::ValuesIn(kClaimCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The same checks pass valid files in every byte order and size of offsets: values in the
// entries, tables and a profile after the directory, the last ending with the file.
struct FormCase {
  const char* name;
  testing_util::TiffByteOrder order;
  testing_util::TiffKind kind;
};

void PrintTo(const FormCase& row, std::ostream* out) {
  *out << row.name;
}

class TiffClaimsOfValidFiles : public testing::TestWithParam<FormCase> {};

TEST_P(TiffClaimsOfValidFiles, PassAndRead) {
  const FormCase& row = GetParam();
  std::vector<std::uint8_t> profile(600);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 7);
  TiffBuilder builder(row.order, row.kind);
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::uint32_t at = builder.data(pixels);
  builder.value(TIFFTAG_IMAGEWIDTH, TIFF_SHORT, 4)
      .value(TIFFTAG_IMAGELENGTH, TIFF_LONG, 3)
      .value(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8)
      .value(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE)
      .value(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK)
      .value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1)
      .values(TIFFTAG_STRIPOFFSETS, TIFF_LONG, {at, at + 4, at + 8})
      .values(TIFFTAG_STRIPBYTECOUNTS, TIFF_SHORT, {4, 4, 4})
      .bytes(TIFFTAG_ICCPROFILE, profile);
  const TempFolder folder;
  const std::string path = folder / "valid.tif";
  testing_util::writeBytes(path, builder.build());
  const std::unique_ptr<TBitmap> read = readPictureFile(&kTiffFormat, path);
  ASSERT_EQ(read->sampleFormat(), (SampleFormat{1, SampleType::U8}));
  ASSERT_EQ(read->Height(), 3);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::vector<std::uint8_t>(read->scanLine(y), read->scanLine(y) + 4),
              std::vector<std::uint8_t>(pixels.begin() + 4 * y, pixels.begin() + 4 * y + 4))
        << "row " << y;
  }
  EXPECT_EQ(read->iccProfile(), profile);
}

INSTANTIATE_TEST_SUITE_P(
    EachForm, TiffClaimsOfValidFiles,
    testing::Values(FormCase{"LittleEndian", testing_util::TiffByteOrder::Little,
                             testing_util::TiffKind::Classic},
                    FormCase{"BigEndian", testing_util::TiffByteOrder::Big,
                             testing_util::TiffKind::Classic},
                    FormCase{"LittleEndianBigTiff", testing_util::TiffByteOrder::Little,
                             testing_util::TiffKind::Big},
                    FormCase{"BigEndianBigTiff", testing_util::TiffByteOrder::Big,
                             testing_util::TiffKind::Big}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind

// The JPEG reader and writer against files libjpeg itself writes and decodes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "tests/imaging/capped_child.h"
#include "tests/imaging/reduced_refusal.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::readBytes;
using testing_util::TempFolder;
using testing_util::writeBytes;

using Bytes = std::vector<std::uint8_t>;

// The tests' own libjpeg calls only ever get valid input: a failure is a broken test.
[[noreturn]] void libjpegFailed(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  std::fprintf(stderr, "libjpeg failed in a test helper: %s\n", message);
  std::abort();
}

// How the test writes a file with libjpeg's own API.
struct Encoding {
  J_COLOR_SPACE input = JCS_RGB;       // JCS_GRAYSCALE, JCS_RGB, JCS_EXT_BGR or JCS_CMYK
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // the file's colour space; libjpeg's choice when unknown
  bool progressive = false;
  bool fullChroma = false;  // 4:4:4 instead of libjpeg's 4:2:0
  bool adobeMarker = true;  // for CMYK: whether the APP14 marker is written
  int quality = 90;
  int restartRows = 0;
  Bytes icc{};
  std::vector<jpeg_scan_info> scans{};  // a scan script of its own when not empty
};

int componentsOf(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return 1;
    case JCS_CMYK:
      return 4;
    default:
      return 3;
  }
}

Bytes encodeWithLibjpeg(const Encoding& how, int width, int height, const Bytes& pixels) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  errors.error_exit = libjpegFailed;
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = componentsOf(how.input);
  info.in_color_space = how.input;
  jpeg_set_defaults(&info);
  if (how.stored != JCS_UNKNOWN) jpeg_set_colorspace(&info, how.stored);
  if (how.input == JCS_CMYK) info.write_Adobe_marker = how.adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&info, how.quality, TRUE);
  if (how.fullChroma) {
    for (int c = 0; c < info.num_components; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  if (how.progressive) jpeg_simple_progression(&info);
  if (!how.scans.empty()) {
    info.scan_info = how.scans.data();
    info.num_scans = static_cast<int>(how.scans.size());
  }
  info.restart_in_rows = how.restartRows;
  jpeg_start_compress(&info, TRUE);
  if (!how.icc.empty()) {
    jpeg_write_icc_profile(&info, how.icc.data(), static_cast<unsigned int>(how.icc.size()));
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * info.input_components;
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(pixels.data() + rowBytes * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

// libjpeg's own decoding of the file into the colour space, rows packed.
Bytes decodeWithLibjpeg(const Bytes& file, J_COLOR_SPACE output) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  errors.error_exit = libjpegFailed;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = output;
  jpeg_start_decompress(&info);
  const std::size_t rowBytes = std::size_t{info.output_width} * info.output_components;
  Bytes pixels(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

// A picture with smooth ramps and sharp edges, `components` samples a pixel.
Bytes testPixels(int width, int height, int components) {
  Bytes pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height * components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        const int ramp =
            c % 2 == 0 ? x * 255 / std::max(1, width - 1) : y * 255 / std::max(1, height - 1);
        const bool square = ((x / 8) + (y / 8) + c) % 5 == 0;
        pixels.push_back(static_cast<std::uint8_t>(square ? 255 - ramp : ramp));
      }
    }
  }
  return pixels;
}

// Where the bitmap's rows differ from packed rows, or "" when they are the same.
std::string firstDifference(const TBitmap& bitmap, const Bytes& packed, int rows) {
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * bitmap.bitsPerPixel() / 8;
  for (int y = 0; y < rows; ++y) {
    if (std::memcmp(bitmap.scanLine(y), packed.data() + rowBytes * y, rowBytes) != 0) {
      return "row " + std::to_string(y);
    }
  }
  return "";
}

// A fake ICC profile: the reader and writer carry its bytes, they do not parse them.
Bytes testProfile(std::size_t size) {
  Bytes profile(size);
  for (std::size_t i = 0; i < size; ++i) profile[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return profile;
}

std::unique_ptr<TBitmap> readWhole(const std::string& path) {
  return readPictureFile(&kJpegFormat, path);
}

// The message a refused read gives, or "" when it was read.
std::string refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const ImagingError& e) {
    return e.what();
  }
  return "";
}

// --- Files libjpeg writes read as libjpeg decodes them --------------------------------------

struct LibraryFileCase {
  const char* name;
  int width;
  int height;
  Encoding encoding;
};

void PrintTo(const LibraryFileCase& row, std::ostream* out) {
  *out << row.name;
}

Encoding progressive(Encoding encoding) {
  encoding.progressive = true;
  return encoding;
}

const LibraryFileCase kLibraryFiles[] = {
    {"GreyBaseline", 45, 29, {.input = JCS_GRAYSCALE}},
    {"GreyProgressive", 45, 29, progressive({.input = JCS_GRAYSCALE})},
    {"YCbCr420Baseline", 45, 29, {}},
    {"YCbCr444Progressive", 33, 70, progressive({.fullChroma = true})},
    {"YCbCrRestartIntervals", 64, 48, {.restartRows = 1}},
    {"RgbStored", 40, 17, {.stored = JCS_RGB}},
    {"WideInManyPieces", 1500, 200, {}},
    {"WideProgressive", 1500, 200, progressive({})},
    {"OnePixel", 1, 1, {}},
};

class LibraryFiles : public testing::TestWithParam<LibraryFileCase> {};

TEST_P(LibraryFiles, ReadAsLibjpegDecodesThem) {
  const LibraryFileCase& row = GetParam();
  const Bytes file =
      encodeWithLibjpeg(row.encoding, row.width, row.height,
                        testPixels(row.width, row.height, componentsOf(row.encoding.input)));
  const TempFolder folder;
  writeBytes(folder / "picture.jpg", file);
  const auto bitmap = readWhole(folder / "picture.jpg");
  ASSERT_EQ(bitmap->Width(), row.width);
  ASSERT_EQ(bitmap->Height(), row.height);
  const bool grey = row.encoding.input == JCS_GRAYSCALE;
  if (grey) {
    EXPECT_EQ(bitmap->sampleFormat(), (SampleFormat{1, SampleType::U8}));
  } else {
    EXPECT_EQ(bitmap->bitsPerPixel(), 24);
    EXPECT_FALSE(bitmap->isSampled());
  }
  EXPECT_EQ(firstDifference(*bitmap, decodeWithLibjpeg(file, grey ? JCS_GRAYSCALE : JCS_EXT_BGR),
                            row.height),
            "");
  EXPECT_TRUE(bitmap->iccProfile().empty());
}

INSTANTIATE_TEST_SUITE_P(EachKind, LibraryFiles, testing::ValuesIn(kLibraryFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// The colours come out in their places: red stays red (a swap of red and blue would still match
// a BGR decoding done the same wrong way).
TEST(JpegReader, ColoursKeepTheirChannels) {
  const int size = 16;
  Bytes red;
  for (int i = 0; i < size * size; ++i) red.insert(red.end(), {255, 0, 0});
  const TempFolder folder;
  writeBytes(folder / "red.jpg", encodeWithLibjpeg({.quality = 100}, size, size, red));
  TPicture picture;
  picture.LoadFromFile(folder / "red.jpg");
  const TColor colour = picture.BitmapForPixels(1, 1).pixel(5, 5);
  // TColor is 0x00BBGGRR.
  EXPECT_GE(colour & 0xFF, 250) << std::hex << colour;
  EXPECT_LE((colour >> 8) & 0xFF, 5) << std::hex << colour;
  EXPECT_LE((colour >> 16) & 0xFF, 5) << std::hex << colour;
}

// The profile comes whole, however many APP2 markers it takes.
TEST(JpegReader, KeepsTheIccProfile) {
  const TempFolder folder;
  for (const std::size_t size : {std::size_t{560}, std::size_t{200000}}) {
    const Bytes profile = testProfile(size);
    Encoding encoding;
    encoding.icc = profile;
    writeBytes(folder / "icc.jpg", encodeWithLibjpeg(encoding, 20, 10, testPixels(20, 10, 3)));
    EXPECT_EQ(readWhole(folder / "icc.jpg")->iccProfile(), profile) << size;
  }
}

// --- CMYK and YCCK ----------------------------------------------------------------------------

struct InkCase {
  const char* name;
  J_COLOR_SPACE stored;
  bool adobeMarker;  // an Adobe file: inks are stored inverted
};

void PrintTo(const InkCase& row, std::ostream* out) {
  *out << row.name;
}

const InkCase kInks[] = {
    {"AdobeCmyk", JCS_CMYK, true},
    {"PlainCmyk", JCS_CMYK, false},
    {"AdobeYcck", JCS_YCCK, true},
};

class InkFiles : public testing::TestWithParam<InkCase> {};

// Flat 16 x 16 areas of known inks, each the colour its inks leave of white light.
TEST_P(InkFiles, BecomeTheColoursTheirInksLeave) {
  const InkCase& row = GetParam();
  struct Area {
    std::uint8_t c, m, y, k;  // ink amounts
    std::uint8_t r, g, b;
  };
  const Area areas[] = {
      {0, 0, 0, 0, 255, 255, 255},  {0, 255, 255, 0, 255, 0, 0},   {255, 0, 255, 0, 0, 255, 0},
      {0, 0, 0, 255, 0, 0, 0},      {0, 0, 0, 128, 127, 127, 127}, {128, 0, 0, 0, 127, 255, 255},
      {0, 0, 255, 64, 191, 191, 0},
  };
  const int count = static_cast<int>(std::size(areas));
  const int width = 16 * count;
  const int height = 16;
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Area& area = areas[x / 16];
      for (const std::uint8_t ink : {area.c, area.m, area.y, area.k}) {
        pixels.push_back(row.adobeMarker ? static_cast<std::uint8_t>(255 - ink) : ink);
      }
    }
  }
  Encoding encoding{.input = JCS_CMYK,
                    .stored = row.stored,
                    .fullChroma = true,
                    .adobeMarker = row.adobeMarker,
                    .quality = 100};
  encoding.icc = testProfile(300);
  const TempFolder folder;
  writeBytes(folder / "inks.jpg", encodeWithLibjpeg(encoding, width, height, pixels));
  const auto bitmap = readWhole(folder / "inks.jpg");
  ASSERT_EQ(bitmap->bitsPerPixel(), 24);
  // The profile is of the inks, which are no longer there.
  EXPECT_TRUE(bitmap->iccProfile().empty());
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* bgr = bitmap->scanLine(8) + 3 * (16 * i + 8);
    EXPECT_NEAR(bgr[2], areas[i].r, 3) << "area " << i;
    EXPECT_NEAR(bgr[1], areas[i].g, 3) << "area " << i;
    EXPECT_NEAR(bgr[0], areas[i].b, 3) << "area " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EachStorage, InkFiles, testing::ValuesIn(kInks),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Partial reads --------------------------------------------------------------------------

struct PartialCase {
  const char* name;
  Encoding encoding;
  int wanted;
};

void PrintTo(const PartialCase& row, std::ostream* out) {
  *out << row.name;
}

const PartialCase kPartials[] = {
    {"BaselineOneRow", {}, 1},
    {"BaselineAcrossPieces", {}, 130},
    {"ProgressiveAcrossPieces", progressive({}), 130},
    {"GreyOddRow", {.input = JCS_GRAYSCALE}, 77},
    {"CmykSome", {.input = JCS_CMYK}, 50},
    {"MoreThanTheHeight", {}, 5000},
    {"None", {}, 0},
};

class PartialReads : public testing::TestWithParam<PartialCase> {};

// The rows a partial read gives are the whole read's, announced top down as they come.
TEST_P(PartialReads, EqualTheWholeReadsRows) {
  const PartialCase& row = GetParam();
  const int width = 1500;
  const int height = 200;
  const TempFolder folder;
  const std::string path = folder / "partial.jpg";
  writeBytes(path, encodeWithLibjpeg(row.encoding, width, height,
                                     testPixels(width, height, componentsOf(row.encoding.input))));
  const auto whole = readWhole(path);
  int askedWidth = 0;
  const auto rows = openJpegRows(path, [&](int w) {
    askedWidth = w;
    return row.wanted;
  });
  EXPECT_EQ(askedWidth, width);
  const int expected = std::min(row.wanted, height);
  ASSERT_EQ(rows->bitmap().Height(), expected);
  std::vector<std::pair<int, int>> pieces;
  rows->readRows([&](int first, int end) { pieces.emplace_back(first, end); });
  const auto part = rows->take();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * part->bitsPerPixel() / 8;
  for (int y = 0; y < expected; ++y) {
    ASSERT_EQ(std::memcmp(part->scanLine(y), whole->scanLine(y), rowBytes), 0) << "row " << y;
  }
  int end = 0;
  for (const auto& [first, pieceEnd] : pieces) {
    EXPECT_EQ(first, 0);
    EXPECT_GT(pieceEnd, end);
    end = pieceEnd;
  }
  EXPECT_EQ(end, expected);
}

INSTANTIATE_TEST_SUITE_P(EachKind, PartialReads, testing::ValuesIn(kPartials),
                         [](const auto& row) { return std::string(row.param.name); });

// A partial read decodes no further than it needs: the file's missing tail does not matter to
// it, while a whole read finds the file ends early.
TEST(JpegReader, PartialReadStopsBeforeAMissingTail) {
  const int width = 256;
  const int height = 256;
  Bytes file = encodeWithLibjpeg({}, width, height, testPixels(width, height, 3));
  file.resize(file.size() / 2);
  const TempFolder folder;
  const std::string path = folder / "half.jpg";
  writeBytes(path, file);
  const auto rows = openJpegRows(path, [](int) { return 32; });
  rows->readRows();
  EXPECT_EQ(rows->bitmap().Height(), 32);
  EXPECT_EQ(refusal([&] { readWhole(path); }),
            path + " is not a valid JPEG file: the file ends early");
}

// --- Refused files ---------------------------------------------------------------------------

// A valid small file, changed.
Bytes smallFile(bool progressiveFile = false) {
  Encoding encoding;
  encoding.progressive = progressiveFile;
  return encodeWithLibjpeg(encoding, 64, 64, testPixels(64, 64, 3));
}

// Offset of the first marker with this code (0xFF code).
std::size_t markerAt(const Bytes& file, std::uint8_t code) {
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == code) return i;
  }
  throw std::runtime_error("no such marker");
}

// The file with its frame header claiming width x height.
Bytes claiming(Bytes file, int width, int height) {
  std::size_t sof = 0;
  try {
    sof = markerAt(file, 0xC0);
  } catch (const std::runtime_error&) {
    sof = markerAt(file, 0xC2);
  }
  file[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  file[sof + 6] = static_cast<std::uint8_t>(height);
  file[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  file[sof + 8] = static_cast<std::uint8_t>(width);
  return file;
}

Bytes cut(Bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

// Entropy data with a restart marker where none belongs.
Bytes strayMarker() {
  Bytes file = smallFile();
  const std::size_t data = markerAt(file, 0xDA) + 40;
  file[data] = 0xFF;
  file[data + 1] = 0xD3;
  return file;
}

// A progressive file of 1 + 63 x 10 scans: each coefficient alone, refined bit by bit.
Bytes manyScans() {
  Encoding encoding{.input = JCS_GRAYSCALE};
  encoding.scans.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    encoding.scans.push_back({1, {0}, k, k, 0, 9});
    for (int al = 8; al >= 0; --al) encoding.scans.push_back({1, {0}, k, k, al + 1, al});
  }
  return encodeWithLibjpeg(encoding, 16, 16, testPixels(16, 16, 1));
}

struct BadFileCase {
  const char* name;
  std::function<Bytes()> make;
  const char* reason;  // the whole reason after "is not a valid JPEG file: ", or its start
};

void PrintTo(const BadFileCase& row, std::ostream* out) {
  *out << row.name;
}

const BadFileCase kBadFiles[] = {
    {"Empty", [] { return Bytes{}; }, "the file ends early"},
    {"PngSignature", [] { return Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}; },
     "not a JPEG file: starts with 0x89 0x50"},
    {"CutInHeaders", [] { return cut(smallFile(), 100); }, "the file ends early"},
    {"CutInPixels", [] { return cut(smallFile(), smallFile().size() - 300); },
     "the file ends early"},
    {"CutInProgressiveScans", [] { return cut(smallFile(true), smallFile(true).size() - 300); },
     "the file ends early"},
    {"StrayMarker", strayMarker, "corrupt JPEG data"},
    {"ZeroWidth", [] { return claiming(smallFile(), 0, 64); }, "empty JPEG image"},
    {"PastTwoGigapixels", [] { return claiming(smallFile(), 65500, 65500); },
     "it is 65500 x 65500 pixels, more than the 2^31 pixels"},
    {"ClaimsMoreThanItHolds", [] { return claiming(smallFile(), 40000, 40000); },
     "it claims 40000 x 40000 pixels but holds only"},
    {"TooManyScans", manyScans, "it has more than 500 scans"},
};

class BadFiles : public testing::TestWithParam<BadFileCase> {};

TEST_P(BadFiles, AreRefusedWithTheReason) {
  const BadFileCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "bad.jpg";
  writeBytes(path, row.make());
  const std::string expected = path + " is not a valid JPEG file: " + row.reason;
  TPicture picture;
  const std::string message = refusal([&] { picture.LoadFromFile(path); });
  EXPECT_EQ(message.substr(0, expected.size()), expected);
  EXPECT_TRUE(picture.Empty());
}

INSTANTIATE_TEST_SUITE_P(EachFault, BadFiles, testing::ValuesIn(kBadFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// Small files claiming huge pictures are refused for what they claim, in a child process given
// only 256 MiB more address space than it has: a bitmap or coefficient buffer of the claimed
// size could not even be mapped there, and would fail with another message.
TEST(JpegReader, BombsAreRefusedWithoutLargeAllocations) {
  if (!testing_util::kAddressSpaceCapped)
    GTEST_SKIP() << "no address space limit under the sanitizer";
  const TempFolder folder;
  const struct {
    const char* name;
    Bytes file;
    int wanted;  // rows asked for; 0 for all
  } bombs[] = {
      {"baseline.jpg", claiming(smallFile(), 40000, 40000), 0},
      {"progressive.jpg", claiming(smallFile(true), 40000, 40000), 0},
      {"progressive-one-row.jpg", claiming(smallFile(true), 40000, 40000), 1},
  };
  for (const auto& bomb : bombs) {
    const std::string path = folder / bomb.name;
    writeBytes(path, bomb.file);
    const std::string message = testing_util::inCappedChild(std::uint64_t{256} << 20, [&] {
      return refusal([&] {
        const auto rows = bomb.wanted > 0 ? openJpegRows(path, [&](int) { return bomb.wanted; })
                                          : openJpegRows(path, {});
        rows->readRows();
      });
    });
    EXPECT_NE(message.find("it claims 40000 x 40000 pixels"), std::string::npos)
        << bomb.name << ": " << message;
  }
}

// --- Marker lengths and counts --------------------------------------------------------------

// A marker segment: 0xFF, the code, the length (which counts itself) and the data.
Bytes segment(std::uint8_t code, const Bytes& data) {
  const std::size_t length = data.size() + 2;
  Bytes bytes{0xFF, code, static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// An APP2 ICC chunk: its sequence number, the chunk count, and its part of the profile.
Bytes iccChunk(int sequence, int count, const Bytes& part) {
  Bytes data{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  data.push_back(static_cast<std::uint8_t>(sequence));
  data.push_back(static_cast<std::uint8_t>(count));
  data.insert(data.end(), part.begin(), part.end());
  return segment(0xE2, data);
}

// A small valid file with these bytes (marker segments) right after its start of image.
Bytes withMarkers(const Bytes& markers) {
  Bytes file = smallFile();
  file.insert(file.begin() + 2, markers.begin(), markers.end());
  return file;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The profile libjpeg's own jpeg_read_icc_profile finds in the file, empty for none.
Bytes libjpegProfile(const Bytes& file) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  errors.error_exit = libjpegFailed;
  errors.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  JOCTET* data = nullptr;
  unsigned int length = 0;
  Bytes profile;
  if (jpeg_read_icc_profile(&info, &data, &length)) profile.assign(data, data + length);
  std::free(data);
  jpeg_destroy_decompress(&info);
  return profile;
}

struct IccCase {
  const char* name;
  std::function<Bytes()> markers;
  bool kept;  // whether the file has a profile
};

void PrintTo(const IccCase& row, std::ostream* out) {
  *out << row.name;
}

const Bytes kPartA = testProfile(300);
const Bytes kPartB(77, 0x5A);
const Bytes kPartC = testProfile(1000);

const IccCase kIccCases[] = {
    {"InOrder",
     [] {
       return concat({iccChunk(1, 3, kPartA), iccChunk(2, 3, kPartB), iccChunk(3, 3, kPartC)});
     },
     true},
    {"OutOfOrder",
     [] {
       return concat({iccChunk(3, 3, kPartC), iccChunk(1, 3, kPartA), iccChunk(2, 3, kPartB)});
     },
     true},
    {"AmongOtherApp2Markers",
     [] {
       return concat({segment(0xE2, {'M', 'P', 'F', 0, 1, 2, 3}), iccChunk(2, 2, kPartB),
                      segment(0xE2, {}), segment(0xE2, {'I', 'C', 'C'}), iccChunk(1, 2, kPartA),
                      segment(0xE2, Bytes(5000, 9))});
     },
     true},
    {"OneEmptyChunk",
     [] {
       return concat({iccChunk(1, 2, kPartA), iccChunk(2, 2, {})});
     },
     true},
    {"Repeated",
     [] {
       return concat({iccChunk(1, 2, kPartA), iccChunk(2, 2, kPartB), iccChunk(2, 2, kPartB)});
     },
     false},
    {"Missing",
     [] {
       return concat({iccChunk(1, 3, kPartA), iccChunk(3, 3, kPartC)});
     },
     false},
    {"CountsDisagree",
     [] {
       return concat({iccChunk(1, 2, kPartA), iccChunk(2, 3, kPartB)});
     },
     false},
    {"SequenceZero", [] { return concat({iccChunk(0, 1, kPartA)}); }, false},
    {"SequencePastCount",
     [] {
       return concat({iccChunk(1, 1, kPartA), iccChunk(2, 1, kPartB)});
     },
     false},
    {"CountZero", [] { return concat({iccChunk(1, 0, kPartA)}); }, false},
    {"OnlyEmptyChunks",
     [] {
       return concat({iccChunk(1, 2, {}), iccChunk(2, 2, {})});
     },
     false},
};

class IccChunkFiles : public testing::TestWithParam<IccCase> {};

// However the chunks are numbered, the profile is the one libjpeg itself assembles, or none.
TEST_P(IccChunkFiles, GiveLibjpegsProfile) {
  const IccCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "icc.jpg";
  const Bytes file = withMarkers(row.markers());
  writeBytes(path, file);
  const Bytes expected = libjpegProfile(file);
  EXPECT_EQ(!expected.empty(), row.kept);
  EXPECT_EQ(readWhole(path)->iccProfile(), expected);
}

INSTANTIATE_TEST_SUITE_P(EachArrangement, IccChunkFiles, testing::ValuesIn(kIccCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct MarkerClaimCase {
  const char* name;
  std::function<Bytes()> make;
  const char* result;  // after the file's name: the refusal, or "" when the file reads
};

void PrintTo(const MarkerClaimCase& row, std::ostream* out) {
  *out << row.name;
}

// A start of image and one marker claiming the most a marker can hold, of which the file has
// only the first bytes.
Bytes claimingMarker(std::uint8_t code, const Bytes& start) {
  return concat({{0xFF, 0xD8, 0xFF, code, 0xFF, 0xFF}, start});
}

const MarkerClaimCase kMarkerClaims[] = {
    {"IccChunkPastTheEnd",
     [] {
       return claimingMarker(0xE2,
                             {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1});
     },
     " is not a valid JPEG file: the file ends early"},
    {"ExifPastTheEnd",
     [] {
       return claimingMarker(0xE1, {'E', 'x', 'i', 'f', 0, 0});
     },
     " is not a valid JPEG file: the file ends early"},
    {"CommentPastTheEnd",
     [] {
       return claimingMarker(0xFE, {'h', 'i'});
     },
     " is not a valid JPEG file: the file ends early"},
    // 24 MiB of APP2 markers no profile uses, which libjpeg would have kept.
    {"UnusedApp2Markers",
     [] {
       const Bytes one = segment(0xE2, Bytes(65533, 'x'));
       Bytes markers;
       for (int i = 0; i < 384; ++i) markers.insert(markers.end(), one.begin(), one.end());
       return withMarkers(markers);
     },
     ""},
    // The most chunks a profile can have, each repeated: the profile is dropped.
    {"RepeatedIccChunks",
     [] {
       Bytes markers;
       for (int i = 0; i < 2 * 255; ++i) {
         const Bytes chunk = iccChunk(i % 255 + 1, 255, Bytes(1000, 1));
         markers.insert(markers.end(), chunk.begin(), chunk.end());
       }
       return withMarkers(markers);
     },
     ""},
};

class MarkerClaims : public testing::TestWithParam<MarkerClaimCase> {
 protected:
  // The row's file read by `read` in a child given 16 MiB more address space than it has
  // (uncapped under the sanitizer): the refusal after the file's name, or "" when it reads.
  std::string resultOf(const std::function<void(const std::string& path)>& read) const {
    const TempFolder folder;
    const std::string path = folder / "markers.jpg";
    writeBytes(path, GetParam().make());
    return testing_util::inCappedChild(std::uint64_t{16} << 20, [&] {
      const std::string refused = refusal([&] { read(path); });
      return refused.empty() ? refused : refused.substr(path.size());
    });
  }
};

TEST_P(MarkerClaims, AreReadWithinTheFilesBytes) {
  EXPECT_EQ(resultOf(readWhole), GetParam().result);
}

// The preview's reduced read gives the same result under the same cap.
TEST_P(MarkerClaims, AreReadWithinTheFilesBytesByAReducedRead) {
  EXPECT_EQ(
      resultOf([](const std::string& path) { testing_util::readReduced(&kJpegFormat, path); }),
      GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(EachMarker, MarkerClaims, testing::ValuesIn(kMarkerClaims),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Valid files libjpeg does not decode ------------------------------------------------------

// The small file with its frame header's marker and sample precision changed.
Bytes withFrame(std::uint8_t code, std::uint8_t precision) {
  Bytes file = smallFile();
  const std::size_t sof = markerAt(file, 0xC0);
  file[sof + 1] = code;
  file[sof + 4] = precision;
  return file;
}

struct UnsupportedCase {
  const char* name;
  std::uint8_t code;
  std::uint8_t precision;
  const char* what;
};

void PrintTo(const UnsupportedCase& row, std::ostream* out) {
  *out << row.name;
}

const UnsupportedCase kUnsupported[] = {
    {"TwelveBitExtended", 0xC1, 12, "12-bit samples"},
    {"TwelveBitProgressive", 0xC2, 12, "12-bit samples"},
    {"Lossless", 0xC3, 8, "lossless coding"},
    {"LosslessSixteenBit", 0xC3, 16, "lossless coding"},
    {"LosslessArithmetic", 0xCB, 8, "lossless coding"},
    {"Hierarchical", 0xC5, 8, "hierarchical coding"},
};

class UnsupportedFiles : public testing::TestWithParam<UnsupportedCase> {};

TEST_P(UnsupportedFiles, AreNotCalledInvalid) {
  const UnsupportedCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "unsupported.jpg";
  writeBytes(path, withFrame(row.code, row.precision));
  EXPECT_EQ(refusal([&] { readWhole(path); }),
            path + ": JPEG with " + row.what + " is not supported");
}

TEST_P(UnsupportedFiles, AreNotCalledInvalidByAReducedRead) {
  const UnsupportedCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "unsupported.jpg";
  writeBytes(path, withFrame(row.code, row.precision));
  EXPECT_EQ(refusal([&] { testing_util::readReduced(&kJpegFormat, path); }),
            path + ": JPEG with " + row.what + " is not supported");
}

INSTANTIATE_TEST_SUITE_P(EachKind, UnsupportedFiles, testing::ValuesIn(kUnsupported),
                         [](const auto& row) { return std::string(row.param.name); });

// Precisions no JPEG coding uses are damage, not something unsupported.
TEST(JpegReader, RefusesAnImpossiblePrecisionAsInvalid) {
  const TempFolder folder;
  const std::string path = folder / "precision.jpg";
  writeBytes(path, withFrame(0xC1, 9));
  EXPECT_EQ(refusal([&] { readWhole(path); }).rfind(path + " is not a valid JPEG file: ", 0), 0u);
}

TEST(JpegReader, RefusesAFifo) {
  const TempFolder folder;
  const std::string path = folder / "pipe.jpg";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(refusal([&] { readWhole(path); }), path + " is not a regular file");
}

// --- Writing ---------------------------------------------------------------------------------

// The samples the writer takes, from the test picture.
std::unique_ptr<TBitmap> bitmapOf(int width, int height, bool grey) {
  auto bitmap = grey ? std::make_unique<TBitmap>(width, height, SampleFormat{1, SampleType::U8})
                     : std::make_unique<TBitmap>(width, height, kRgb8);
  const int components = grey ? 1 : 3;
  const Bytes pixels = testPixels(width, height, components);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * components;
  for (int y = 0; y < height; ++y) {
    std::memcpy(bitmap->scanLine(y), pixels.data() + rowBytes * y, rowBytes);
  }
  return bitmap;
}

struct WriteCase {
  const char* name;
  bool grey;
  int quality;
  std::size_t profileSize;
};

void PrintTo(const WriteCase& row, std::ostream* out) {
  *out << row.name;
}

const WriteCase kWrites[] = {
    {"ColourQuality92", false, 92, 0},
    {"ColourQuality30WithProfile", false, 30, 3000},
    {"GreyQuality100", true, 100, 0},
    {"GreyQuality75WithLargeProfile", true, 75, 100000},
};

class Writes : public testing::TestWithParam<WriteCase> {};

// The file is the one libjpeg's defaults make at that quality, and reads back with its profile.
TEST_P(Writes, MakeLibjpegsDefaultFile) {
  const WriteCase& row = GetParam();
  const int width = 77;
  const int height = 45;
  const auto bitmap = bitmapOf(width, height, row.grey);
  bitmap->setIccProfile(testProfile(row.profileSize));
  const TempFolder folder;
  const std::string path = folder / "written.jpg";
  SaveSettings settings;
  settings.set(kJpegQuality, std::to_string(row.quality));
  writePictureFile(*bitmap, &kJpegFormat, path, settings);

  Encoding encoding{.input = row.grey ? JCS_GRAYSCALE : JCS_EXT_BGR, .quality = row.quality};
  encoding.icc = bitmap->iccProfile();
  Bytes packed;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = bitmap->scanLine(y);
    packed.insert(packed.end(), line, line + width * (row.grey ? 1 : 3));
  }
  EXPECT_EQ(readBytes(path), encodeWithLibjpeg(encoding, width, height, packed));
  EXPECT_EQ(readWhole(path)->iccProfile(), bitmap->iccProfile());
}

INSTANTIATE_TEST_SUITE_P(EachKind, Writes, testing::ValuesIn(kWrites),
                         [](const auto& row) { return std::string(row.param.name); });

// Rows given in bands of any size make the same file as the whole picture at once.
TEST(JpegWriter, BandsMakeTheSameFileAsTheWholePicture) {
  const int width = 300;
  const int height = 101;
  const auto whole = bitmapOf(width, height, false);
  const TempFolder folder;
  writePictureFile(*whole, &kJpegFormat, folder / "whole.jpg");

  // Bands of 1, 7, 16, 33, 1, 7, ... rows out of one reused band bitmap, the last one cut short.
  const int sizes[] = {1, 7, 16, 33};
  TBitmap band(width, 33, kRgb8);
  int next = 0;
  int bandIndex = 0;
  writePictureRows(
      &kJpegFormat, *whole, height,
      [&]() -> RowBand {
        const int count = sizes[bandIndex++ % 4];
        std::memset(band.scanLine(0), 0xAB, band.stride() * band.Height());
        for (int i = 0; i < count && next + i < height; ++i) {
          std::memcpy(band.scanLine(i), whole->scanLine(next + i), band.stride());
        }
        next += count;
        return {&band, count};
      },
      folder / "bands.jpg");
  EXPECT_EQ(readBytes(folder / "bands.jpg"), readBytes(folder / "whole.jpg"));
}

// What the rows' source throws abandons the save and comes out unchanged; no file is left.
TEST(JpegWriter, AFailingBandAbandonsTheSave) {
  const auto layout = bitmapOf(40, 40, true);
  const TempFolder folder;
  int calls = 0;
  const auto failing = [&]() -> RowBand {
    if (++calls == 2) throw std::runtime_error("projection stopped");
    return {layout.get(), 16};
  };
  try {
    writePictureRows(&kJpegFormat, *layout, 40, failing, folder / "stopped.jpg");
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "projection stopped");
  }
  EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace vorrelind

// OpenEXR files: our writer's files read back exactly, files the library writes itself read as
// the pictures they hold, partial reads, and files that claim more than they hold refused.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfPreviewImage.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/exr/exr_io.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "tests/imaging/capped_child.h"
#include "tests/imaging/reduced_refusal.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::TempFolder;

// Counts the bytes that hold samples: a row of 37 pixels of three halves is 37 * 6 = 222. Copies
// and comparisons below stop there, so nothing a scan line might hold after its samples is
// touched.
std::size_t rowBytes(const TBitmap& bitmap) {
  return static_cast<std::size_t>(bitmap.Width()) *
         static_cast<std::size_t>(bitmap.sampleFormat().pixelBytes());
}

// Rows [0, rows) of both bitmaps hold the same samples, bit for bit.
void expectSameRows(const TBitmap& expected, const TBitmap& actual, int rows) {
  // A failed ASSERT leaves just this helper, and the calling test goes on. Format and width have
  // to match before the rows are compared, because one byte count serves both bitmaps. Heights are
  // not compared here, so callers check them first, and `rows` must not exceed either height.
  ASSERT_EQ(expected.sampleFormat(), actual.sampleFormat());
  ASSERT_EQ(expected.Width(), actual.Width());
  for (int y = 0; y < rows; ++y) {
    ASSERT_EQ(std::memcmp(expected.scanLine(y), actual.scanLine(y), rowBytes(expected)), 0)
        << "row " << y;
  }
}

// Any finite value, negative and past 1 too, as the samples hold them.
void fillRandom(TBitmap& bitmap, unsigned seed) {
  // The generator starts from the caller's seed, so a failing test meets the same samples when it
  // is run again.
  std::mt19937 random(seed);
  // The upper end stays below 65504, the largest finite half, so floatToHalf has no infinity to
  // produce.
  std::uniform_real_distribution<float> value(-4.0f, 60000.0f);
  const int samples = bitmap.Width() * bitmap.sampleFormat().channels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int i = 0; i < samples; ++i) {
      // The divisor runs 1, 1001, 2001 up to 6001 as i % 7 goes from 0 to 6. One sample in seven
      // keeps the full range, while the others shrink: 60000 becomes about 10 at 6001, and -4
      // becomes about -0.0007. Each row so mixes large, ordinary and tiny values of both signs.
      const float v = value(random) / float(1 + (i % 7) * 1000);
      if (bitmap.sampleFormat().type == SampleType::F16) {
        reinterpret_cast<std::uint16_t*>(bitmap.scanLine(y))[i] = floatToHalf(v);
      } else {
        reinterpret_cast<float*>(bitmap.scanLine(y))[i] = v;
      }
    }
  }
}

// Writes the bitmap through writePictureRows in bands of `bandRows`, each a bitmap of its own.
void writeInBands(const TBitmap& picture, const std::string& path, ExrCompression compression,
                  int bandRows) {
  // One bitmap serves every call, so each band overwrites the one before it. The writer has to be
  // done with a band before it asks for the next.
  TBitmap band(picture.Width(), bandRows, picture.sampleFormat());
  int next = 0;
  SaveSettings settings;
  settings = withExrCompression(compression, settings);
  writePictureRows(
      &kExrFormat, picture, picture.Height(),
      [&]() -> RowBand {
        // The last band may be short: 41 rows in bands of 5 give eight full bands and one of a
        // single row. Rows of `band` past `count` then still hold samples of the band before,
        // which is why the count is returned along with the bitmap.
        const int count = std::min(bandRows, picture.Height() - next);
        for (int y = 0; y < count; ++y) {
          std::memcpy(band.scanLine(y), picture.scanLine(next + y), rowBytes(picture));
        }
        // `next` moves on only after the copy, which reads from the old value. It lives in the
        // enclosing function, so it carries the position from one call to the next.
        next += count;
        return {&band, count};
      },
      path, settings);
}

// ---- Our own files read back ------------------------------------------------------------------

struct CompressionCase {
  // Becomes part of a test's name, so it must be made of letters and digits and differ from the
  // other rows' names.
  const char* name;
  ExrCompression compression;
};

const CompressionCase kCompressions[] = {{"None", ExrCompression::None},
                                         {"Zip", ExrCompression::Zip},
                                         {"Piz", ExrCompression::Piz},
                                         {"Dwaa", ExrCompression::Dwaa}};

// One to four channels, each as half and as float. Combined with the four compressions this makes
// 8 * 4 = 32 round trips.
const SampleFormat kHeldFormats[] = {
    {1, SampleType::F16}, {2, SampleType::F16}, {3, SampleType::F16}, {4, SampleType::F16},
    {1, SampleType::F32}, {2, SampleType::F32}, {3, SampleType::F32}, {4, SampleType::F32}};

class ExrRoundTrip : public ::testing::TestWithParam<std::tuple<SampleFormat, CompressionCase>> {};

// `i` counts samples along the row, not pixels: channel c of pixel x is at x * channels + c.
// Halves are widened to float, which is exact, so both sample types can be compared with one
// tolerance.
float sampleAt(const TBitmap& bitmap, int y, int i) {
  if (bitmap.sampleFormat().type == SampleType::F16) {
    return halfToFloat(reinterpret_cast<const std::uint16_t*>(bitmap.scanLine(y))[i]);
  }
  return reinterpret_cast<const float*>(bitmap.scanLine(y))[i];
}

// Lossless compressions give back every sample exactly; DWAA, lossy, keeps them close.
TEST_P(ExrRoundTrip, GivesTheSamplesBack) {
  const auto& [samples, compression] = GetParam();
  const TempFolder folder;
  const std::string path = folder / "picture.exr";
  // Neither side is a round number. 41 rows leave a short last chunk with ZIP's 16 rows (16 + 16 +
  // 9) and with the 32 of PIZ and DWAA (32 + 9), and bands of 5 rows do not line up with those
  // chunks.
  TBitmap picture(37, 41, samples);
  fillRandom(picture, 7);
  writeInBands(picture, path, compression.compression, 5);

  const std::unique_ptr<TBitmap> read = readPictureFile(&kExrFormat, path);
  // expectSameRows does not compare heights, and the loops below index both bitmaps by the written
  // picture's height, so a shorter result has to stop the test here.
  ASSERT_EQ(read->Height(), picture.Height());
  if (compression.compression != ExrCompression::Dwaa) {
    expectSameRows(picture, *read, picture.Height());
    return;
  }
  ASSERT_EQ(read->sampleFormat(), samples);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int i = 0; i < picture.Width() * samples.channels; ++i) {
      const float expected = sampleAt(picture, y, i);
      // The tolerance has a relative and a fixed part. A sample of 1000 may be off by 50.05, and
      // one near 0 by about 0.05, where a relative bound alone would allow almost nothing.
      ASSERT_NEAR(sampleAt(*read, y, i), expected, 0.05f * std::abs(expected) + 0.05f)
          << "row " << y << " sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachFormatAndCompression, ExrRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kHeldFormats),
                                            ::testing::ValuesIn(kCompressions)),
                         [](const auto& row) {
                           // Gives names such as "3HalfZip" or "1FloatDwaa". GoogleTest needs them
                           // unique and free of punctuation, hence the words for the sample type.
                           const SampleFormat samples = std::get<0>(row.param);
                           return std::to_string(samples.channels) +
                                  (samples.type == SampleType::F16 ? "Half" : "Float") +
                                  std::get<1>(row.param).name;
                         });

// ---- Files the library writes itself ----------------------------------------------------------

// The value a file holds at data window position (x, y) in channel `channel`: exact in a half,
// and whole numbers in a UINT channel.
float valueAt(Imf::PixelType type, int x, int y, int channel) {
  // The offsets 3 and 7 keep the sum from going negative at kWindow's left edge, where x is -3,
  // since a UINT cannot hold a negative value. At (-3, 5) in channel 0 it gives 0 * 5 + 12 * 11 =
  // 132.
  if (type == Imf::UINT) return float(((x + 3) * 5 + (y + 7) * 11 + channel * 1000) % 70000);
  // Steps of 1/16 from -1 to 2.9375 for the windows used here, all of which a half holds exactly,
  // so comparisons can be bit for bit. At (-3, 5) in channel 0 the sum is -21 + 65 = 44, which
  // gives 44 / 16 - 1 = 1.75.
  return float((x * 7 + y * 13 + channel * 5) % 64) / 16.0f - 1.0f;
}

// One part's pixels, filled with valueAt, held for the library to write from.
class PartPixels {
 public:
  // The frame buffer made here holds raw pointers into planes_, so the object must outlive the
  // writing of the file. A copy's frame would still point at the original's planes.
  explicit PartPixels(const Imf::Header& header) : window_(header.dataWindow()) {
    // Both corners of a data window belong to it, hence the + 1: x from -3 to 33 is 37 columns.
    const long long width = window_.max.x - window_.min.x + 1;
    const long long height = window_.max.y - window_.min.y + 1;
    int channel = 0;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it, ++channel) {
      // Growing planes_ moves the inner vectors but not their heap storage, so pointers already
      // put into frame_ stay valid. The reference `plane` itself is good only until the next
      // emplace_back.
      std::vector<std::uint32_t>& plane = planes_.emplace_back(std::size_t(width * height));
      for (int y = window_.min.y; y <= window_.max.y; ++y) {
        for (int x = window_.min.x; x <= window_.max.x; ++x) {
          const float value = valueAt(it.channel().type, x, y, channelIndex(it.name()));
          // Planes are stored row by row from the window's top left corner, so window coordinates
          // are made relative to its minimum first.
          std::uint32_t& held = plane[std::size_t((y - window_.min.y) * width + x - window_.min.x)];
          if (it.channel().type == Imf::HALF) {
            held = floatToHalf(value);
          } else if (it.channel().type == Imf::FLOAT) {
            // Copies the float's bits unchanged; an assignment would convert the value to an
            // integer.
            std::memcpy(&held, &value, 4);
          } else {
            held = static_cast<std::uint32_t>(value);
          }
        }
      }
      // Every sample takes 4 bytes here; a half is the low two (little-endian machines only).
      const std::size_t xStride = 4;
      // The library finds a sample at base + x * xStride + y * yStride using window coordinates,
      // so the base is shifted back by the window's minimum. For kWindow a row is 148 bytes and
      // the base is data - 5 * 148 + 12 = data - 728; sample (-3, 5) then lands at -728 - 12 + 740
      // = 0, the plane's start. The sum is done in integers because such a base may lie outside
      // the plane, where pointer arithmetic is undefined; unsigned wrapping also handles the
      // negative minimum.
      const auto origin = reinterpret_cast<std::uintptr_t>(plane.data()) -
                          std::uintptr_t(window_.min.y) * std::uintptr_t(width) * 4 -
                          std::uintptr_t(window_.min.x) * 4;
      frame_.insert(it.name(), Imf::Slice(it.channel().type, reinterpret_cast<char*>(origin),
                                          xStride, std::size_t(width) * 4));
    }
  }
  const Imf::FrameBuffer& frame() const { return frame_; }

  // The channel's place in valueAt: A is 3 and Y 0 whatever else the file holds.
  static int channelIndex(const std::string& name) {
    // These places match the R, G, B, A order in which expectedPicture counts a colour bitmap's
    // channels. R takes the 0 at the end, as does any name not listed.
    if (name == "G") return 1;
    if (name == "B") return 2;
    if (name == "A") return 3;
    return 0;
  }

 private:
  Imath::Box2i window_;
  // One plane for each channel, in the order the header lists them. They own the memory that
  // frame_ points into.
  std::vector<std::vector<std::uint32_t>> planes_;
  Imf::FrameBuffer frame_;
};

struct ChannelSpec {
  const char* name;
  Imf::PixelType type;
};

// Builds a single-part header with full-resolution channels, which the callers may still change
// before writing.
Imf::Header makeHeader(Imath::Box2i window, std::vector<ChannelSpec> channels,
                       Imf::Compression compression) {
  // The display window is fixed at 100 x 100 and differs from the data windows used here, so a
  // reader that took the picture's size from the wrong window would give the wrong width or
  // height.
  Imf::Header header(Imath::Box2i({0, 0}, {99, 99}), window);
  header.compression() = compression;
  for (const ChannelSpec& channel : channels) {
    // The library keeps channels sorted by name, so the order of the list does not matter: R, G,
    // B, A are stored as A, B, G, R, and a reader has to put them back in order.
    header.channels().insert(channel.name, Imf::Channel(channel.type));
  }
  return header;
}

void writeScanlines(const std::string& path, const Imf::Header& header) {
  const PartPixels pixels(header);
  // Declared after `pixels`, so it is destroyed first. Its destructor finishes the file, which
  // makes the file complete by the time this function returns.
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(pixels.frame());
  // Writes every row of the data window in one call. The count is the same whichever line order
  // the header asks for.
  file.writePixels(header.dataWindow().max.y - header.dataWindow().min.y + 1);
}

// The header is taken by value because the tile description is added to it, and that has to happen
// before the file is opened for tiled output.
void writeTiles(const std::string& path, Imf::Header header, int tileSize) {
  header.setTileDescription(Imf::TileDescription(tileSize, tileSize));
  const PartPixels pixels(header);
  Imf::TiledOutputFile file(path.c_str(), header);
  file.setFrameBuffer(pixels.frame());
  // Tile ranges include both ends. A 37 x 36 window in tiles of 16 has 3 x 3 of them, so the
  // indices run from 0 to 2 each way.
  file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
}

// A multi-part file needs a type and a distinct name for each part, so both are set on copies of
// the headers. They must be in place before the file is created from those headers.
void writeTwoParts(const std::string& path, Imf::Header first, Imf::Header second) {
  first.setName("first");
  first.setType(Imf::SCANLINEIMAGE);
  second.setName("second");
  second.setType(Imf::SCANLINEIMAGE);
  const PartPixels firstPixels(first);
  const PartPixels secondPixels(second);
  // The temporary vector lasts until the constructor returns. The two parts declared after the
  // file are destroyed before it, as they write through it.
  Imf::MultiPartOutputFile file(path.c_str(), std::vector<Imf::Header>{first, second}.data(), 2);
  Imf::OutputPart part0(file, 0);
  part0.setFrameBuffer(firstPixels.frame());
  part0.writePixels(first.dataWindow().max.y - first.dataWindow().min.y + 1);
  Imf::OutputPart part1(file, 1);
  part1.setFrameBuffer(secondPixels.frame());
  part1.writePixels(second.dataWindow().max.y - second.dataWindow().min.y + 1);
}

const Imath::Box2i kWindow({-3, 5}, {33, 40});  // 37 x 36, not at the display window's origin
constexpr Imf::PixelType kH = Imf::HALF;
constexpr Imf::PixelType kF = Imf::FLOAT;
// A channel the file lacks, read as 0.
constexpr Imf::PixelType kAbsent = Imf::NUM_PIXELTYPES;

// One file layout: how to write it, and the sample format and channels its picture must have. Both
// expectedPicture and the ExrLibraryFiles tests work from these rows.
struct LibraryCase {
  const char* name;
  std::function<void(const std::string& path)> write;
  SampleFormat samples;  // expected
  // The type of each of the bitmap's channels in the file (R, G, B, A or Y, A), kAbsent for one
  // the file lacks.
  std::vector<Imf::PixelType> types;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of the object's raw bytes.
void PrintTo(const LibraryCase& row, std::ostream* out) {
  *out << row.name;
}

// Each row varies something the reader must cope with: compression, line order, tiles, sample
// types, absent or extra channels, or a second part. A new row needs one entry in `types` for each
// channel of its sample format.
const LibraryCase kLibraryFiles[] = {
    {"ScanlineHalfRgbaZip",
     [](const std::string& path) {
       writeScanlines(path, makeHeader(kWindow, {{"R", kH}, {"G", kH}, {"B", kH}, {"A", kH}},
                                       Imf::ZIP_COMPRESSION));
     },
     {4, SampleType::F16},
     {kH, kH, kH, kH}},
    {"ScanlineDecreasingY",
     [](const std::string& path) {
       Imf::Header header =
           makeHeader(kWindow, {{"R", kH}, {"G", kH}, {"B", kH}}, Imf::PIZ_COMPRESSION);
       // The file's chunks run from the bottom of the picture to the top, yet the bitmap, and the
       // order in which a partial read reports rows, must still be top to bottom.
       header.lineOrder() = Imf::DECREASING_Y;
       writeScanlines(path, header);
     },
     {3, SampleType::F16},
     {kH, kH, kH}},
    {"TiledFloatRgbPiz",
     [](const std::string& path) {
       // Tiles of 16 over 37 x 36 pixels leave a last column 5 pixels wide and a last row 4 pixels
       // high, so partly filled tiles are read too.
       writeTiles(path,
                  makeHeader(kWindow, {{"R", kF}, {"G", kF}, {"B", kF}}, Imf::PIZ_COMPRESSION), 16);
     },
     {3, SampleType::F32},
     {kF, kF, kF}},
    {"TiledGreyTilesPastThePicture",
     [](const std::string& path) {
       // A single 64 x 64 tile covers the whole 37 x 36 picture and reaches past its right and
       // bottom edges.
       writeTiles(path, makeHeader(kWindow, {{"Y", kH}}, Imf::ZIP_COMPRESSION), 64);
     },
     {1, SampleType::F16},
     {kH}},
    {"GreyFloatUncompressed",
     [](const std::string& path) {
       writeScanlines(path, makeHeader(kWindow, {{"Y", kF}}, Imf::NO_COMPRESSION));
     },
     {1, SampleType::F32},
     {kF}},
    {"GreyAlphaHalfRle",
     [](const std::string& path) {
       // A sorts before Y in the file, while the bitmap holds grey first and alpha second.
       writeScanlines(path, makeHeader(kWindow, {{"Y", kH}, {"A", kH}}, Imf::RLE_COMPRESSION));
     },
     {2, SampleType::F16},
     {kH, kH}},
    {"MixedHalfAndFloatAsFloat",
     [](const std::string& path) {
       // One float channel is enough to make the whole bitmap float. The half channels widen
       // without loss, so the comparison stays exact.
       writeScanlines(path, makeHeader(kWindow, {{"R", kH}, {"G", kH}, {"B", kH}, {"A", kF}},
                                       Imf::ZIPS_COMPRESSION));
     },
     {4, SampleType::F32},
     {kH, kH, kH, kF}},
    {"UintAsFloat",
     [](const std::string& path) {
       // The values here stay at or below 2697, and a float holds whole numbers of that size
       // exactly.
       writeScanlines(path,
                      makeHeader(kWindow, {{"R", Imf::UINT}, {"G", Imf::UINT}, {"B", Imf::UINT}},
                                 Imf::ZIP_COMPRESSION));
     },
     {3, SampleType::F32},
     {Imf::UINT, Imf::UINT, Imf::UINT}},
    {"OtherChannelsIgnored",
     [](const std::string& path) {
       // Z is a float channel, yet the result stays half: channels that are not part of the
       // picture must not affect its sample format. The R in "diffuse.R" must not be taken for the
       // picture's red either.
       writeScanlines(
           path,
           makeHeader(kWindow,
                      {{"R", kH}, {"G", kH}, {"B", kH}, {"A", kH}, {"Z", kF}, {"diffuse.R", kH}},
                      Imf::PIZ_COMPRESSION));
     },
     {4, SampleType::F16},
     {kH, kH, kH, kH}},
    {"OnlyGreenAsRgb",
     [](const std::string& path) {
       // One colour channel is enough for an RGB picture; red and blue are filled with 0 rather
       // than green being read as grey.
       writeScanlines(path, makeHeader(kWindow, {{"G", kH}}, Imf::ZIP_COMPRESSION));
     },
     {3, SampleType::F16},
     {kAbsent, kH, kAbsent}},
    {"RedAndBlueFloatWithAlpha",
     [](const std::string& path) {
       // Combines an absent green with mixed types, so the float result must hold 0 in green and
       // widened halves in alpha. "Y2" must not pass for a Y channel.
       writeScanlines(path, makeHeader(kWindow, {{"R", kF}, {"B", kF}, {"A", kH}, {"Y2", kH}},
                                       Imf::PIZ_COMPRESSION));
     },
     {4, SampleType::F32},
     {kF, kAbsent, kF, kH}},
    {"TiledOnlyBlue",
     [](const std::string& path) {
       writeTiles(path, makeHeader(kWindow, {{"B", kH}}, Imf::RLE_COMPRESSION), 16);
     },
     {3, SampleType::F16},
     {kAbsent, kAbsent, kH}},
    {"FirstPartOfTwo",
     [](const std::string& path) {
       // The second part differs in size (8 x 301), channels and sample type, so a reader that
       // took it, or mixed the two, would fail on the picture's shape as well as its values.
       writeTwoParts(path,
                     makeHeader(kWindow, {{"R", kH}, {"G", kH}, {"B", kH}}, Imf::ZIP_COMPRESSION),
                     makeHeader(Imath::Box2i({0, 0}, {7, 300}), {{"Y", kF}}, Imf::NO_COMPRESSION));
     },
     {3, SampleType::F16},
     {kH, kH, kH}},
};

// The bitmap a case's file should read as: its data window, channels in our order.
TBitmap expectedPicture(const LibraryCase& row) {
  TBitmap picture(kWindow.max.x - kWindow.min.x + 1, kWindow.max.y - kWindow.min.y + 1,
                  row.samples);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      for (int c = 0; c < row.samples.channels; ++c) {
        // Grey with alpha has alpha as its second sample, but valueAt numbers alpha 3. For other
        // formats the position in the pixel and valueAt's number are the same.
        const int channel = row.samples.isGrey() && c == 1 ? 3 : c;
        const Imf::PixelType type = row.types[std::size_t(c)];
        // Bitmap pixel (0, 0) is the data window's minimum corner, so the file's value at (-3, 5)
        // is expected there.
        const float value =
            type == kAbsent ? 0.0f : valueAt(type, x + kWindow.min.x, y + kWindow.min.y, channel);
        const std::size_t at = std::size_t(x * row.samples.channels + c);
        if (row.samples.type == SampleType::F16) {
          reinterpret_cast<std::uint16_t*>(picture.scanLine(y))[at] = floatToHalf(value);
        } else {
          reinterpret_cast<float*>(picture.scanLine(y))[at] = value;
        }
      }
    }
  }
  return picture;
}

class ExrLibraryFiles : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(ExrLibraryFiles, ReadAsTheirDataWindow) {
  const LibraryCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "library.exr";
  row.write(path);
  TPicture picture;
  // Loads through TPicture, given just the path, so this test also covers how TPicture picks the
  // format and the graphic class. The other reads here name kExrFormat themselves.
  picture.LoadFromFile(path);
  // The cast gives null both when there is no graphic and when it is of another class, so the
  // check after it covers both.
  const auto* bitmap = dynamic_cast<const TBitmap*>(picture.Graphic());
  ASSERT_NE(bitmap, nullptr);
  const TBitmap expected = expectedPicture(row);
  ASSERT_EQ(bitmap->Height(), expected.Height());
  expectSameRows(expected, *bitmap, expected.Height());
}

// A partial read makes a bitmap of only the wanted rows, equal to the whole read's, reported
// top to bottom; asking for more rows than there are gives them all.
TEST_P(ExrLibraryFiles, PartialReadsEqualTheWholeRead) {
  const TempFolder folder;
  const std::string path = folder / "library.exr";
  GetParam().write(path);
  const std::unique_ptr<TBitmap> whole = readPictureFile(&kExrFormat, path);
  // The smallest read, one that ends a single row into the second 16-row chunk or tile, and one
  // that asks for more than the picture's 36 rows.
  for (const int wanted : {1, 17, 1000}) {
    // The callback learns the picture's width and answers how many rows are wanted, so it runs
    // before the bitmap is made.
    const auto rows = openExrRows(path, [&](int width) {
      EXPECT_EQ(width, whole->Width());
      return wanted;
    });
    const int expectedRows = std::min(wanted, whole->Height());
    ASSERT_EQ(rows->bitmap().Height(), expectedRows);
    int reached = 0;
    // Each report is a half-open range [first, end) of bitmap rows. Starting where the last one
    // ended and being non-empty, the ranges cover each row once, without gaps.
    rows->readRows([&](int first, int end) {
      EXPECT_EQ(first, reached);
      EXPECT_GT(end, first);
      reached = end;
    });
    EXPECT_EQ(reached, expectedRows);
    expectSameRows(*whole, rows->bitmap(), expectedRows);
  }
}

INSTANTIATE_TEST_SUITE_P(EachLayout, ExrLibraryFiles, ::testing::ValuesIn(kLibraryFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// The bytes this process has read so far, as the kernel counts them.
std::uint64_t bytesRead() {
  // Linux keeps these counters per process. rchar counts the bytes that read calls returned,
  // including those served from the page cache, so a file written moments ago is counted as well.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // Each line is a key with its colon, then a number, so reading in pairs walks the file and the
  // key compared below includes the colon.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // Without this a missing counter would give 0 before and after, a difference of 0 that meets the
  // test's limit.
  ADD_FAILURE() << "/proc/self/io gives no read count";
  return 0;
}

// A few top rows of a large uncompressed file are read without reading the rest.
TEST(ExrPartialRead, StopsAtTheWantedRows) {
  const TempFolder folder;
  const Imath::Box2i window({0, 0}, {1023, 2047});  // 12 MiB of half RGB
  const std::vector<ChannelSpec> rgb = {{"R", kH}, {"G", kH}, {"B", kH}};
  const std::string scanlines = folder / "scanlines.exr";
  writeScanlines(scanlines, makeHeader(window, rgb, Imf::NO_COMPRESSION));
  const std::string tiles = folder / "tiles.exr";
  writeTiles(tiles, makeHeader(window, rgb, Imf::NO_COMPRESSION), 64);
  for (const std::string& path : {scanlines, tiles}) {
    // Taken before the file is opened, so the header and the offset table count towards the limit
    // too.
    const std::uint64_t before = bytesRead();
    const auto rows = openExrRows(path, [](int) { return 10; });
    rows->readRows();
    // Ten scan lines hold 10 * 1024 * 6 = 61440 bytes. The tiled file has to give a whole row of
    // 64-pixel tiles, 64 * 1024 * 6 = 393216 bytes. The limit leaves room for both, and for tables
    // and buffering, but is far below the 12 MiB of the whole picture.
    EXPECT_LT(bytesRead() - before, 1024u * 1024u) << path;
  }
}

// Chunks of 32 rows of a 131072-pixel row take 32 MiB each: the library is given no threads and
// keeps one chunk in flight, and the picture reads the same.
TEST(ExrLargeChunks, ReadWithOneChunkInFlight) {
  const TempFolder folder;
  const std::string path = folder / "wide.exr";
  // Two rows keep the samples to 131072 * 8 * 2 = 2 MiB, so the test stays small although a full
  // PIZ chunk of this width would be sixteen times that.
  const Imath::Box2i window({0, 0}, {131071, 1});
  writeScanlines(
      path, makeHeader(window, {{"R", kH}, {"G", kH}, {"B", kH}, {"A", kH}}, Imf::PIZ_COMPRESSION));
  const std::unique_ptr<TBitmap> read = readPictureFile(&kExrFormat, path);
  ASSERT_EQ(read->Width(), 131072);
  ASSERT_EQ(read->Height(), 2);
  for (int y = 0; y < 2; ++y) {
    const auto* samples = reinterpret_cast<const std::uint16_t*>(read->scanLine(y));
    for (int x = 0; x < 131072; ++x) {
      for (int c = 0; c < 4; ++c) {
        // This window starts at (0, 0), so bitmap and file coordinates agree, and c follows the
        // same R, G, B, A numbering as valueAt.
        ASSERT_EQ(samples[x * 4 + c], floatToHalf(valueAt(kH, x, y, c)))
            << "x " << x << " y " << y << " channel " << c;
      }
    }
  }
}

// ---- ExrRefusals
// ---------------------------------------------------------------------------------

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  // OpenEXR stores integers with the low byte first: 65536 becomes 00 00 01 00. The bytes are
  // overwritten in place, so everything after them keeps its offset.
  for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// Where the value of the header attribute `name` starts, its size 4 bytes before.
std::size_t valueOffset(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // The closing zero is part of the key, so a longer name that merely starts with `name` does not
  // match. The first match wins: in a two-part file that is the first part's attribute.
  const std::string key = name + '\0';
  const auto found =
      std::search(bytes.begin(), bytes.end(), key.begin(), key.end(),
                  [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
  // Thrown while a case is being prepared, so a misspelt attribute name fails the test rather than
  // leaving the file unchanged.
  if (found == bytes.end()) throw std::runtime_error("no attribute " + name);
  std::size_t at = std::size_t(found - bytes.begin()) + key.size();
  while (bytes[at] != 0) ++at;  // the type's name
  // An attribute is its name, a zero, its type's name, a zero, a 4-byte size and then the value.
  // `at` is on the second zero here, so 1 steps over it and 4 over the size.
  return at + 1 + 4;
}

// A small file the library writes, changed by `change`.
struct RefusalCase {
  const char* name;
  std::function<void(const std::string& path)> write;
  std::function<void(std::vector<std::uint8_t>& bytes)> change;
  const char* reason;  // part of the message
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.name;
}

// 16 x 8 pixels. The 8 rows fit in a single ZIP chunk, as chunkTableOffset needs.
const Imath::Box2i kSmall({0, 0}, {15, 7});

// Holds 16 * 8 pixels of three halves, 768 bytes once decompressed, in one chunk.
void writeSmall(const std::string& path) {
  writeScanlines(path, makeHeader(kSmall, {{"R", kH}, {"G", kH}, {"B", kH}}, Imf::ZIP_COMPRESSION));
}

// Changes the header alone: the offset table and chunks still describe the small picture, so the
// file now claims more than it holds. The value is min x, min y, max x, max y, with the maximum
// included, hence the - 1. Width and height must be at least 1.
void setDataWindow(std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height) {
  const std::size_t at = valueOffset(bytes, "dataWindow");
  putU32(bytes, at, 0);
  putU32(bytes, at + 4, 0);
  putU32(bytes, at + 8, width - 1);
  putU32(bytes, at + 12, height - 1);
}

// A small file with one header attribute of our own beside the usual ones.
template <typename Attribute>
void writeWithAttribute(const std::string& path, const std::string& name, const Attribute& value) {
  Imf::Header header = makeHeader(kSmall, {{"Y", kH}}, Imf::NO_COMPRESSION);
  header.insert(name, value);
  writeScanlines(path, header);
}

// A small luminance and chroma file, as the library's RGBA interface writes it.
void writeSmallLuminanceChroma(const std::string& path) {
  const std::vector<Imf::Rgba> pixels(16 * 8, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
  Imf::Header header(kSmall, kSmall);
  header.compression() = Imf::NO_COMPRESSION;
  Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_YC);
  // The strides count pixels here, not bytes: 1 to the next pixel and 16 to the next row. The
  // window starts at (0, 0), so the base needs no shift.
  file.setFrameBuffer(pixels.data(), 1, 16);
  file.writePixels(8);
}

// Where the offset table of a one-chunk file lies: the 8 bytes that point just past themselves.
std::size_t chunkTableOffset(const std::vector<std::uint8_t>& bytes) {
  // The search starts after the 8 bytes of signature and version.
  for (std::size_t at = 8; at + 8 <= bytes.size(); ++at) {
    std::uint64_t value = 0;
    // Goes from the last byte to the first, because the number is stored with its low byte first.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[at + std::size_t(i)];
    // With one chunk the table is a single 8-byte entry, and the chunk follows it directly. With
    // more chunks the first entry would point further on, so this does not match there.
    if (value == at + 8) return at;
  }
  throw std::runtime_error("no offset table");
}

// Each row writes a valid file, changes its bytes and gives part of the expected message. The
// figures follow from the layouts: 30000 rows in ZIP chunks of 16 are 1875 chunks. A scan line
// chunk starts with its row number and data size, 4 bytes each, so chunkTableOffset + 12 skips the
// 8-byte table entry and the row number to reach the size.
const RefusalCase kRefusals[] = {
    {"Signature", writeSmall, [](auto& bytes) { bytes[0] = 'P'; },
     "does not start with OpenEXR's signature"},
    {"Version", writeSmall, [](auto& bytes) { bytes[4] = 3; }, "file version 3, not version 2"},
    {"TruncatedHeader", writeSmall, [](auto& bytes) { bytes.resize(20); },
     "the file ends inside its header"},
    {"TruncatedPixels", writeSmall, [](auto& bytes) { bytes.erase(bytes.end() - 10, bytes.end()); },
     ""},
    {"AttributeLongerThanTheFile", writeSmall,
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "channels") - 4, 0x7fffffff); },
     "attribute \"channels\" claims 2147483647 bytes, more than the file holds"},
    {"TooManyPixels", writeSmall, [](auto& bytes) { setDataWindow(bytes, 100000, 100000); },
     "more than the 2^31 pixels"},
    {"MoreChunksThanTheFileHolds", writeSmall,
     [](auto& bytes) { setDataWindow(bytes, 30000, 30000); },
     "claim 1875 chunks of pixels, more than its"},
    {"MorePixelsThanTheFileHolds",
     [](const std::string& path) {
       // DWAB packs 256 rows into a chunk, so the file has one chunk before and after the change.
       // The chunk count stays plausible, and 2^23 * 256 is exactly 2^31 pixels, not over that
       // limit, so it is the pixel claim that gets refused.
       writeScanlines(
           path, makeHeader(Imath::Box2i({0, 0}, {15, 255}), {{"Y", kH}}, Imf::DWAB_COMPRESSION));
     },
     [](auto& bytes) { setDataWindow(bytes, 1u << 23, 256); },
     "claims 8388608 x 256 pixels, more than its"},
    {"TilesLargerThanThePicture",
     [](const std::string& path) {
       writeTiles(path, makeHeader(kSmall, {{"Y", kH}}, Imf::NO_COMPRESSION), 16);
     },
     [](auto& bytes) {
       // A tile description starts with the tile's width and height, 4 bytes each.
       putU32(bytes, valueOffset(bytes, "tiles"), 65536);
       putU32(bytes, valueOffset(bytes, "tiles") + 4, 65536);
     },
     "tiles of 65536 x 65536 pixels are larger than the picture"},
    {"PreviewLargerThanItsAttribute",
     [](const std::string& path) {
       Imf::Header header = makeHeader(kSmall, {{"Y", kH}}, Imf::NO_COMPRESSION);
       header.setPreviewImage(Imf::PreviewImage(2, 2));
       writeScanlines(path, header);
     },
     [](auto& bytes) {
       // A preview's value is its width, its height and then 4 bytes for each pixel. The attribute
       // keeps its size of 8 + 2 * 2 * 4 = 24 bytes, far too little for the new dimensions.
       putU32(bytes, valueOffset(bytes, "preview"), 60000);
       putU32(bytes, valueOffset(bytes, "preview") + 4, 60000);
     },
     "preview claims 60000 x 60000 pixels"},
    {"NoColourChannels",
     [](const std::string& path) {
       // The message lists channels in the file's order, which sorts by byte value, so the capital
       // Z comes before "diffuse.R".
       writeScanlines(path,
                      makeHeader(kSmall, {{"Z", kF}, {"diffuse.R", kH}}, Imf::NO_COMPRESSION));
     },
     [](auto&) {},
     "it has no R, G, B or Y channel, one of which a picture needs (it has: Z, diffuse.R)"},
    {"ChannelNamesWithControlBytes",
     [](const std::string& path) {
       // The names reach the message as escapes such as \x0A, which keeps it to one printable
       // line.
       writeScanlines(path,
                      makeHeader(kSmall, {{"\n\x01", kH}, {"Z\xff", kH}}, Imf::NO_COMPRESSION));
     },
     [](auto&) {}, "(it has: \\x0A\\x01, Z\\xFF)"},
    {"ChromaNotSubsampled",
     [](const std::string& path) {
       // makeHeader gives each channel full resolution, while the library expects RY and BY at
       // half resolution both ways. BY sorts before RY, so it is the one named.
       writeScanlines(path,
                      makeHeader(kSmall, {{"Y", kH}, {"RY", kH}, {"BY", kH}}, Imf::NO_COMPRESSION));
     },
     [](auto&) {}, "subsampling factors of \"BY\" channel"},
    {"AttributeSizeNegative", writeSmall,
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "channels") - 4, 0xca000010); },
     "attribute \"channels\" claims 3388997648 bytes, more than the file holds"},
    {"AttributeNameWithControlBytes",
     [](const std::string& path) {
       // The name goes into the file as raw bytes, and the message must show it escaped. An int
       // takes 4 bytes, so the size of 3 set afterwards contradicts the type.
       writeWithAttribute(path, "a\nb\x01\x7f\xff", Imf::IntAttribute(5));
     },
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "a\nb\x01\x7f\xff") - 4, 3); },
     "attribute \"a\\x0Ab\\x01\\x7F\\xFF\" of type int holds 3 bytes, not 4"},
    {"AttributeSizeUnlikeItsType", writeSmall,
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "dataWindow") - 4, 15); },
     "attribute \"dataWindow\" of type box2i holds 15 bytes, not 16"},
    {"ChannelListLongerThanItsSize", writeSmall,
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "channels") - 4, 37); },
     "attribute \"channels\" ends inside its channel list"},
    {"StringLongerThanItsList",
     [](const std::string& path) {
       // A string list is stored as a 4-byte length and the characters of each string in turn, so
       // the start of the value is the length of "abc", which the change overwrites.
       writeWithAttribute(path, "names",
                          Imf::StringVectorAttribute(std::vector<std::string>{"abc", "defg"}));
     },
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "names"), 0x7ffffff0); },
     "attribute \"names\" holds a string longer than the attribute"},
    {"PreviewShorterThanItsSize",
     [](const std::string& path) {
       // A size of 4 is set afterwards, less than the 8 bytes that a preview's width and height
       // take, so even its dimensions cannot be read.
       Imf::Header header = makeHeader(kSmall, {{"Y", kH}}, Imf::NO_COMPRESSION);
       header.setPreviewImage(Imf::PreviewImage(2, 2));
       writeScanlines(path, header);
     },
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "preview") - 4, 4); },
     "attribute \"preview\" holds 4 bytes, too few for a preview's size"},
    {"ChunkCountPastTheFile",
     [](const std::string& path) {
       // Parts of a multi-part file carry a chunkCount. The second part's 8 uncompressed rows are
       // 8 chunks, and the first part's count becomes 2147483647, so the total of 2147483655 no
       // longer fits in 32 signed bits.
       writeTwoParts(path, makeHeader(kSmall, {{"Y", kH}}, Imf::ZIP_COMPRESSION),
                     makeHeader(kSmall, {{"Y", kF}}, Imf::NO_COMPRESSION));
     },
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "chunkCount"), 0x7fffffff); },
     "claim 2147483655 chunks of pixels, more than its"},
    {"ChunkOffsetPastTheEnd", writeSmall,
     [](auto& bytes) { putU32(bytes, chunkTableOffset(bytes) + 4, 0x7fffffff); },
     "The file ends early."},
    {"CompressedChunkWithoutData", writeSmall,
     [](auto& bytes) { putU32(bytes, chunkTableOffset(bytes) + 12, 0); },
     "its chunk of rows 0 to 7 holds 0 bytes of pixels, too few for its 768"},
    {"UncompressedChunkShort",
     [](const std::string& path) {
       // A single row is a single chunk, as chunkTableOffset needs even without compression: 16
       // halves, 32 bytes. The change then claims 30.
       writeScanlines(path,
                      makeHeader(Imath::Box2i({0, 0}, {15, 0}), {{"Y", kH}}, Imf::NO_COMPRESSION));
     },
     [](auto& bytes) { putU32(bytes, chunkTableOffset(bytes) + 12, 30); },
     "its chunk of rows 0 to 0 holds 30 bytes of pixels, too few for its 32"},
    {"DataWindowBackwards", writeSmall,
     [](auto& bytes) { putU32(bytes, valueOffset(bytes, "dataWindow") + 8, std::uint32_t(-5)); },
     "its data window runs from (0, 0) back to (-5, 7), which holds no pixels"},
    {"WideRowsInLargeChunks",
     [](const std::string& path) {
       // Widened to 2^20 pixels but still one row high, the picture itself is only 2 MiB. A DWAB
       // chunk has room for 256 rows, though, so its samples would come to 2^20 * 2 * 256 bytes,
       // 512 MiB.
       writeScanlines(
           path, makeHeader(Imath::Box2i({0, 0}, {15, 0}), {{"Y", kH}}, Imf::DWAB_COMPRESSION));
     },
     [](auto& bytes) { setDataWindow(bytes, 1u << 20, 1); },
     "its chunks of pixels would take 536871424 bytes each once decompressed, more than its"},
    {"ChromaRowsWiderThanTheFileHolds", writeSmallLuminanceChroma,
     [](auto& bytes) { setDataWindow(bytes, 1u << 22, 2); },
     "its luminance and chroma claim 1107296256 bytes of rows to convert"},
};

// The message a read of the file is refused with, got in a child process whose address space is
// held to 256 MiB more than it has: a refusal that needed a large allocation fails there instead.
std::string messageUnderMemoryLimit(const std::function<void()>& read) {
  // The outcome comes back as text. Running out of memory in the child shows up as "not
  // InvalidImage: ..." and so fails the checks in the tests, as does a read that succeeds.
  return testing_util::inCappedChild(std::uint64_t{256} << 20, [&] {
    try {
      read();
    } catch (const InvalidImage& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("not InvalidImage: ") + e.what();
    }
    return std::string("read without error");
  });
}

// GoogleTest makes a new fixture for each test, so each case writes into a folder of its own that
// lasts until the test ends.
class ExrRefusals : public ::testing::TestWithParam<RefusalCase> {
 protected:
  std::string writtenFile() {
    const RefusalCase& row = GetParam();
    const std::string path = folder_ / "refused.exr";
    row.write(path);
    // The library can only write valid files, so the damage is done on the bytes afterwards and
    // written over the same path.
    std::vector<std::uint8_t> bytes = testing_util::readBytes(path);
    row.change(bytes);
    testing_util::writeBytes(path, bytes);
    return path;
  }
  static std::string wholeRefusal(const std::string& path) {
    return messageUnderMemoryLimit([&] { readPictureFile(&kExrFormat, path); });
  }

 private:
  TempFolder folder_;
};

TEST_P(ExrRefusals, NameTheReasonWithoutLargeAllocations) {
  const std::string path = writtenFile();
  const std::string message = wholeRefusal(path);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(message.rfind(path + " is not a valid OpenEXR file: ", 0), 0u) << message;
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
  // One line of printable text, whatever bytes the file holds.
  EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) {
    // Bytes above 0x7F fail whether char is signed or not: as negative numbers in the first
    // comparison, or in the second.
    return c >= 0x20 && c < 0x7f;
  })) << message;
}

// The preview's reduced read of these small files reads every row, so it refuses each file as
// the whole read does, under the same cap.
TEST_P(ExrRefusals, AreRefusedAlikeByAReducedRead) {
  const std::string path = writtenFile();
  const std::string message =
      messageUnderMemoryLimit([&] { testing_util::readReduced(&kExrFormat, path); });
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
  // Both messages name the same path, so the whole texts can be compared, not just the reason.
  EXPECT_EQ(message, wholeRefusal(path));
}

INSTANTIATE_TEST_SUITE_P(EachFault, ExrRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// Files the fuzzer found faults with: each refused as not valid, and nothing worse.
TEST(ExrInput, FuzzFindingsAreRefused) {
  // The folder's path comes from the build. A new finding is covered by putting its file there.
  const std::filesystem::path folder = std::filesystem::path(VORRELIND_FIXTURES_DIR) / "exr";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    try {
      readPictureFile(&kExrFormat, path);
      ADD_FAILURE() << path << " was read";
    } catch (const InvalidImage& e) {
      // Any other exception leaves the loop and fails the test, so a file refused for another
      // reason is noticed too.
      EXPECT_EQ(std::string(e.what()).rfind(path + " is not a valid OpenEXR file: ", 0), 0u)
          << e.what();
    }
  }
}

TEST(ExrInput, FifoIsRefusedAtOnce) {
  const TempFolder folder;
  const std::string path = folder / "pipe.exr";
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // does here. The reader has to see what kind of file it is without waiting, or the test would
  // hang.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  try {
    readPictureFile(&kExrFormat, path);
    ADD_FAILURE() << "a FIFO was read";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), path + " is not a regular file");
  }
}

// ---- Saves that fail --------------------------------------------------------------------------

// Whatever the bands throw passes on, and a save whose rows run out is refused; either way the
// file already there stays as it was.
TEST(ExrWriter, FailedSavesLeaveTheTargetAlone) {
  const TempFolder folder;
  const std::string path = folder / "kept.exr";
  testing_util::writeBytes(path, {'o', 'l', 'd'});
  // The layout has no rows of its own: it gives the width and sample format, and the row count of
  // 8 is passed separately.
  const TBitmap layout(8, 0, SampleFormat{3, SampleType::F16});
  TBitmap band(8, 4, SampleFormat{3, SampleType::F16});
  int calls = 0;
  const RowBands throwing = [&]() -> RowBand {
    // The first call delivers 4 of the 8 rows, so the exception comes when the save is already
    // under way.
    if (++calls > 1) throw std::runtime_error("no more rows");
    return {&band, 4};
  };
  EXPECT_THROW(writePictureRows(&kExrFormat, layout, 8, throwing, path), std::runtime_error);
  // An empty RowBand tells the writer there are no more rows; coming at the first call, it leaves
  // 0 of 8.
  const RowBands ending = [&]() -> RowBand { return {}; };
  try {
    writePictureRows(&kExrFormat, layout, 8, ending, path);
    ADD_FAILURE() << "rows that ran out were saved";
  } catch (const ImagingError& e) {
    EXPECT_NE(std::string(e.what()).find("the picture's rows ended after 0 of 8"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(testing_util::readBytes(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  // The target is the only file left in the folder, so a failed save must also clear away any file
  // it made beside it.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.exr"});
}

}  // namespace
}  // namespace vorrelind

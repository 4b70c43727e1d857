// Well-formed TIFF files in forms this program does not read are refused as such, not as
// invalid files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/tiff/tiff_io.h"
#include "tests/imaging/temp_folder_util.h"
#include "tests/imaging/tiff_builder.h"

namespace vorrelind {
namespace {

using testing_util::TempFolder;
using testing_util::TiffBuilder;

// The form of a file of one strip of width x height pixels, its bytes zeros (or, compressed,
// zeros deflated as libtiff would).
struct Form {
  std::uint32_t width = 8;
  std::uint32_t height = 4;
  int bits = 8;
  int samples = 1;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  // Tile forms hold a single tile, so width and height must be no larger than this side; a bigger
  // image would need more offsets and byte counts than are written.
  std::uint32_t tile = 0;    // tile side, 0 for a strip
  std::uint16_t inkSet = 0;  // 0 for no tag
};

// Works out how many bytes the one strip or tile holds, stores them, then describes them through
// tags. The stored bytes are zeros in every form, so what sets one case apart from another is its
// tags and sizes, not its pixel data.
std::vector<std::uint8_t> fileOf(const Form& form) {
  TiffBuilder builder;
  const std::uint64_t side = form.tile == 0 ? 0 : form.tile;
  // A tile's rows span the whole tile side, whatever the image width, so tiled forms are measured
  // by the side and strips by the image.
  const std::uint64_t rowBits = static_cast<std::uint64_t>(form.tile == 0 ? form.width : side) *
                                static_cast<std::uint64_t>(form.bits * form.samples);
  const std::uint64_t rows = form.tile == 0 ? form.height : side;
  // Each row is rounded up to whole bytes before it is multiplied by the rows. The 12-bit case has
  // 8 * 12 = 96 bits, or 12 bytes a row and 48 in all; HugeTiles has 4096 * 64 bits, or 32768
  // bytes a row and 134217728 a tile, the number its message expects.
  const std::uint64_t raw = (rowBits + 7) / 8 * rows;
  // Zeros deflate to about a thousandth of their size; the file holds as many bytes as that.
  const std::uint64_t held = form.compression == COMPRESSION_NONE ? raw : raw / 1000 + 64;
  // The data goes in before the tags because the offset tag below needs its position.
  const std::uint32_t at = builder.data(std::vector<std::uint8_t>(held, 0));
  // BitsPerSample and SampleFormat carry one entry per sample, so an RGB form writes three equal
  // values of each.
  builder.value(TIFFTAG_IMAGEWIDTH, TIFF_LONG, form.width)
      .value(TIFFTAG_IMAGELENGTH, TIFF_LONG, form.height)
      .values(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT,
              std::vector<std::uint32_t>(static_cast<std::size_t>(form.samples),
                                         static_cast<std::uint32_t>(form.bits)))
      .value(TIFFTAG_COMPRESSION, TIFF_SHORT, form.compression)
      .value(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, form.photometric)
      .value(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, static_cast<std::uint32_t>(form.samples))
      .values(
          TIFFTAG_SAMPLEFORMAT, TIFF_SHORT,
          std::vector<std::uint32_t>(static_cast<std::size_t>(form.samples), form.sampleFormat));
  const auto bytes = static_cast<std::uint32_t>(held);
  if (form.tile == 0) {
    builder.value(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, form.height)
        .value(TIFFTAG_STRIPOFFSETS, TIFF_LONG, at)
        .value(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, bytes);
  } else {
    builder.value(TIFFTAG_TILEWIDTH, TIFF_LONG, form.tile)
        .value(TIFFTAG_TILELENGTH, TIFF_LONG, form.tile)
        .value(TIFFTAG_TILEOFFSETS, TIFF_LONG, at)
        .value(TIFFTAG_TILEBYTECOUNTS, TIFF_LONG, bytes);
  }
  if (form.inkSet != 0) builder.value(TIFFTAG_INKSET, TIFF_SHORT, form.inkSet);
  if (form.photometric == PHOTOMETRIC_PALETTE) {
    // A TIFF colour map has 2^bits entries for each of red, green and blue: 3 << 8 = 768 values
    // for 8-bit indexes, 196608 for 16-bit ones.
    builder.values(TIFFTAG_COLORMAP, TIFF_SHORT, std::vector<std::uint32_t>(3u << form.bits, 0));
  }
  return builder.build();
}

// One refused form with the middle part of the message it must give; the test puts the path and
// the fixed words around it.
struct UnsupportedCase {
  const char* name;
  Form form;
  const char* what;  // "TIFF with <what> is not supported"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show the name rather than the raw bytes of the struct.
void PrintTo(const UnsupportedCase& row, std::ostream* out) {
  *out << row.name;
}

// Fields left out keep the defaults of Form, so Signed8 is an 8 x 4 grey strip that differs only
// in sample format. Designated initializers must follow the order in which Form declares its
// fields. Names become test name suffixes, so they must be unique and free of spaces and
// punctuation.
const UnsupportedCase kUnsupportedCases[] = {
    {"Signed8", {.sampleFormat = SAMPLEFORMAT_INT}, "8-bit signed integer samples"},
    {"Signed16", {.bits = 16, .sampleFormat = SAMPLEFORMAT_INT}, "16-bit signed integer samples"},
    {"SignedRgb32",
     {.bits = 32, .samples = 3, .sampleFormat = SAMPLEFORMAT_INT, .photometric = PHOTOMETRIC_RGB},
     "32-bit signed integer samples"},
    {"Unsigned32", {.bits = 32}, "32-bit unsigned integer samples"},
    {"Unsigned12", {.bits = 12}, "12-bit unsigned integer samples"},
    {"Float24", {.bits = 24, .sampleFormat = SAMPLEFORMAT_IEEEFP}, "24-bit float samples"},
    {"ComplexFloat",
     {.bits = 64, .sampleFormat = SAMPLEFORMAT_COMPLEXIEEEFP},
     "64-bit complex float samples"},
    {"Untyped", {.sampleFormat = SAMPLEFORMAT_VOID}, "8-bit untyped samples"},
    {"FloatWhiteIsZero",
     {.bits = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP, .photometric = PHOTOMETRIC_MINISWHITE},
     "float grey samples that have 0 as white"},
    {"Palette16",
     {.bits = 16, .photometric = PHOTOMETRIC_PALETTE},
     "16-bit unsigned integer palette indexes"},
    {"SignedPalette",
     {.sampleFormat = SAMPLEFORMAT_INT, .photometric = PHOTOMETRIC_PALETTE},
     "8-bit signed integer palette indexes"},
    {"CmykOfOtherInks",
     {.samples = 4, .photometric = PHOTOMETRIC_SEPARATED, .inkSet = INKSET_MULTIINK},
     "colours libtiff cannot convert (Sorry, can not handle separated image with InkSet=2)"},
    {"Jpeg2000", {.compression = 34712}, "compression 34712"},
    // 4096 x 4096 16-bit RGBA: 128 MiB a tile.
    {"HugeTiles",
     {.width = 4096,
      .height = 4096,
      .bits = 16,
      .samples = 4,
      .photometric = PHOTOMETRIC_RGB,
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .tile = 4096},
     "tiles of 134217728 bytes (more than 67108864)"},
};

class TiffUnsupported : public testing::TestWithParam<UnsupportedCase> {};

// Builds the form, reads it as a TIFF and compares the whole message, so a form refused for
// another reason fails too.
TEST_P(TiffUnsupported, SaysSo) {
  const UnsupportedCase& row = GetParam();
  const TempFolder folder;
  const std::string path = folder / "form.tif";
  testing_util::writeBytes(path, fileOf(row.form));
  try {
    readPictureFile(&kTiffFormat, path);
    // Reached only when the read succeeds; without it a form that was accepted would pass
    // unnoticed. An exception of a type other than InvalidImage leaves the test body and
    // GoogleTest reports it as a failure.
    ADD_FAILURE() << "read";
  } catch (const InvalidImage& e) {
    // Building std::string on both sides compares text, not pointers. For Unsigned12 the text
    // after the path is ": TIFF with 12-bit unsigned integer samples is not supported".
    EXPECT_EQ(std::string(e.what()),
              path + ": TIFF with " + std::string(row.what) + " is not supported");
  }
}

INSTANTIATE_TEST_SUITE_P(EachForm, TiffUnsupported, testing::ValuesIn(kUnsupportedCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind

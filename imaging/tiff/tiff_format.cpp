/*
 * Gathers what TIFF offers into one PictureFormat: its extensions, its one option and the
 * functions that open, write and reduce. The compression travels in SaveSettings as text;
 * withTiffCompression stores it and tiffCompression reads it back, both relying on the order of
 * kCompressions.
 */
#include <string_view>

#include "imaging/reduced_readers.h"
#include "imaging/tiff/tiff_io.h"

namespace vorrelind {
namespace {

constexpr std::string_view kExtensions[] = {"tif", "tiff"};
// In TiffCompression's order.
constexpr std::string_view kCompressions[] = {"none", "lzw", "deflate"};

// 8, 16 or 32-bit float; half floats become floats.
SampleFormat heldSamples(SampleFormat samples) {
  // A float holds every half float exactly, so widening loses nothing.
  return SampleFormat{samples.channels,
                      samples.type == SampleType::F16 ? SampleType::F32 : samples.type};
}

}  // namespace

const FormatOption kTiffCompressionOption{.name = "tiff-compression",
                                          .valueName = "C",
                                          .help = "none, lzw or deflate",
                                          .defaultValue = "deflate",
                                          .choices = kCompressions};

// With nothing given, the default "deflate" is found at index 2 and cast to that enumerator.
TiffCompression tiffCompression(const SaveSettings& settings) {
  return settings.chosen<TiffCompression>(kTiffCompressionOption);
}

// Works on its own copy of settings, so the caller's stay as they were.
SaveSettings withTiffCompression(TiffCompression compression, SaveSettings settings) {
  return settings.choose(kTiffCompressionOption, compression);
}

const PictureFormat kTiffFormat{
    .name = "TIFF",
    .familyName = "TIFF",
    .extensions = kExtensions,
    .options = {&kTiffCompressionOption, 1},
    .openRows = openTiffRows,
    .heldSamples = heldSamples,
    .writeRows = writeTiffRows,
    .openReduced = openReducedTiff,
};

}  // namespace vorrelind

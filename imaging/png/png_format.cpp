/*
 * Describes PNG to the rest of the program as constant data: its compression option and the
 * functions that open, reduce and write it.
 */
#include <string_view>

#include "imaging/png/png_io.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

constexpr std::string_view kExtensions[] = {"png"};

// 8 or 16 bits; floats become 16.
SampleFormat heldSamples(SampleFormat samples) {
  // Keeps the channel count, so four float channels become four U16 ones; a type that is not float
  // passes through unchanged.
  return SampleFormat{samples.channels, samples.isFloat() ? SampleType::U16 : samples.type};
}

}  // namespace

const FormatOption kPngCompression{.name = "png-compression",
                                   .valueName = "L",
                                   .help = "PNG compression level, 0 to 9",
                                   .defaultValue = "1",
                                   .low = 0,
                                   .high = 9};

// The 1 counts the options behind the pointer; a second option needs an array.
const PictureFormat kPngFormat{
    .name = "PNG",
    .familyName = "PNG",
    .extensions = kExtensions,
    .options = {&kPngCompression, 1},
    .openRows = openPngRows,
    .heldSamples = heldSamples,
    .writeRows = writePngRows,
    .openReduced = openReducedPng,
};

}  // namespace vorrelind

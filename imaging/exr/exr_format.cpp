/*
 * Describes OpenEXR to the shared picture code: one PictureFormat record ties the extension and
 * the compression option to the functions that read, write and reduce such files. Two small
 * helpers translate between SaveSettings and ExrCompression.
 */
#include <string_view>

#include "imaging/exr/exr_io.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

constexpr std::string_view kExtensions[] = {"exr"};
// In ExrCompression's order.
constexpr std::string_view kCompressions[] = {"none", "zip", "piz", "dwaa"};

// Half or float: 8-bit samples become half, 16-bit float.
SampleFormat heldSamples(SampleFormat samples) {
  // Only the sample type changes, never the channels; half and float layouts come back as they
  // are.
  return SampleFormat{samples.channels, samples.type == SampleType::U8    ? SampleType::F16
                                        : samples.type == SampleType::U16 ? SampleType::F32
                                                                          : samples.type};
}

}  // namespace

const FormatOption kExrCompressionOption{.name = "exr-compression",
                                         .valueName = "C",
                                         .help = "none, zip, piz or dwaa",
                                         .defaultValue = "zip",
                                         .choices = kCompressions};

ExrCompression exrCompression(const SaveSettings& settings) {
  return settings.chosen<ExrCompression>(kExrCompressionOption);
}

// Works on its own copy of the settings, so an object the caller passes as an lvalue keeps its
// choice.
SaveSettings withExrCompression(ExrCompression compression, SaveSettings settings) {
  return settings.choose(kExrCompressionOption, compression);
}

// The options are a pointer and a count of one, so a second option would need an array.
const PictureFormat kExrFormat{
    .name = "OpenEXR",
    .familyName = "OpenEXR",
    .extensions = kExtensions,
    .options = {&kExrCompressionOption, 1},
    .openRows = openExrRows,
    .heldSamples = heldSamples,
    .writeRows = writeExrRows,
    .openReduced = openReducedExr,
};

}  // namespace vorrelind

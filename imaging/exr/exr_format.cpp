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
  return static_cast<ExrCompression>(settings.choice(kExrCompressionOption));
}

SaveSettings withExrCompression(ExrCompression compression, SaveSettings settings) {
  return settings.set(kExrCompressionOption,
                      std::string(kCompressions[static_cast<std::size_t>(compression)]));
}

const PictureFormat kExrFormat{
    .name = "OpenEXR",
    .familyName = "OpenEXR",
    .extensions = kExtensions,
    .options = {&kExrCompressionOption, 1},
    .memoryPerFileByte = 12,
    .openRows = openExrRows,
    .heldSamples = heldSamples,
    .holdsAnyUnsampled = false,
    .alphaLayout = nullptr,
    .whyNotHeld = nullptr,
    .knownFileBytes = nullptr,
    .bandOrder = nullptr,
    .writeRows = writeExrRows,
    .openReduced = openReducedExr,
    .writeWhole = nullptr,
};

}  // namespace vorrelind

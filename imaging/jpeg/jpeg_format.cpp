/*
 * Ties JPEG reading, reduced reading and writing, the extensions and the quality option into one
 * constant record, with two helpers that answer which samples a file keeps and whether a picture's
 * size fits.
 */
#include <string_view>

#include "imaging/jpeg/jpeg_io.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

constexpr std::string_view kExtensions[] = {"jpg", "jpeg"};

// JPEG's own limit on a side.
constexpr int kMaxSide = 65500;

// Grey becomes one 8-bit sample and any other format three, so the sample type of the source is
// not kept.
SampleFormat heldSamples(SampleFormat samples) {
  return SampleFormat{samples.isGrey() ? 1 : 3, SampleType::U8};
}

// An empty string means the picture fits: 65500 x 65500 passes, while 65501 x 10 gets the message.
std::string whyNotHeld(const TBitmap& layout, int height) {
  const int width = layout.Width();
  if (width <= kMaxSide && height <= kMaxSide) return {};
  return "a JPEG file holds at most " + std::to_string(kMaxSide) +
         " pixels a side, and this picture is " + std::to_string(width) + " x " +
         std::to_string(height);
}

}  // namespace

const FormatOption kJpegQuality{.name = "jpeg-quality",
                                .valueName = "Q",
                                .help = "JPEG quality, 1 to 100",
                                .defaultValue = "95",
                                .low = 1,
                                .high = 100};

const PictureFormat kJpegFormat{
    .name = "JPEG",
    .familyName = "JPEG",
    .extensions = kExtensions,
    .options = {&kJpegQuality, 1},
    .openRows = openJpegRows,
    .heldSamples = heldSamples,
    .whyNotHeld = whyNotHeld,
    .writeRows = writeJpegRows,
    .openReduced = openReducedJpeg,
};

}  // namespace vorrelind

#include "batch/sky_projection.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "batch/canvas.h"
#include "batch/face_strip.h"
#include "batch/job.h"
#include "batch/result_stream.h"
#include "batch/texture_load.h"
#include "imaging/pixels/bitmap.h"
#include "projection/mapping/sky_rows.h"

namespace vorrelind::batch {
namespace {

std::string sizeText(const TBitmap& texture) {
  return std::to_string(texture.Width()) + " x " + std::to_string(texture.Height());
}

// The part of the texture an eye's result shows: all of it, or the eye's half of a stereo
// texture (over-under: the left eye on top; side by side: the left eye on the left).
SkyInput::Region regionOf(const TBitmap& texture, Stereo stereo, Eye eye) {
  if (eye == Eye::Whole) return {};
  const int width = texture.Width();
  const int height = texture.Height();
  if (stereo == Stereo::TopBottom) {
    if (height % 2 != 0)
      throw std::runtime_error("it is " + sizeText(texture) +
                               ": an over-under stereo texture's height is even, its eyes' halves "
                               "of one size");
    return {0, eye == Eye::Left ? 0 : height / 2, width, height / 2};
  }
  if (width % 2 != 0)
    throw std::runtime_error("it is " + sizeText(texture) +
                             ": a side-by-side stereo texture's width is even, its eyes' halves "
                             "of one size");
  return {eye == Eye::Left ? 0 : width / 2, 0, width / 2, height};
}

}  // namespace

void projectSky(const JobContext& context, const std::string& texture, const std::string& result,
                const std::function<void(std::int64_t)>& progress, Eye eye) {
  const CanvasSource& canvas = *context.canvases;
  const SkyOptions& sky = context.sky;

  // The whole texture, every row in before any is made: the mapping may read anywhere in it.
  std::unique_ptr<TBitmap> strip;
  std::optional<TextureLoad> load;
  if (sky.input == InputChoice::Faces) {
    strip = loadFaceStrip(texture);
  } else {
    load.emplace(texture, [](int) { return std::numeric_limits<int>::max(); });
    load->start();
    load->finish();
  }
  const TBitmap& pixels = strip ? *strip : load->pixels();

  SkyJob job = skyJobOf(sky);
  job.sampling = context.sampling;
  job.input.region = regionOf(pixels, sky.stereo, eye);

  const std::int32_t width = context.size;
  const std::int32_t height = viewRows(sky, width);
  const std::unique_ptr<TBitmap> layout = canvas.layoutFor(&pixels);
  ResultShape shape{layout.get(),   canvas.height(), canvas.background(), 0,
                    context.format, context.settings};
  BandMaker make;
  std::optional<SkyRows> rows;
  if (width > 0 && height > 0) {
    shape.madeRows = std::min(height, canvas.height());
    rows.emplace(pixels, job, width, height, canvas.width(), *layout);
    make = [&](int Y, int end, TBitmap& band, int row, int step, EncodeCache& cache) {
      rows->fillBand(Y, end, band, row, step, cache);
    };
  }
  saveStreamed(shape, make, context.workers, progress, result);
}

}  // namespace vorrelind::batch

#include "batch/sky_projection.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "batch/canvas.h"
#include "batch/eye_region.h"
#include "batch/face_strip.h"
#include "batch/job.h"
#include "batch/result_stream.h"
#include "batch/texture_load.h"
#include "imaging/pixels/bitmap.h"
#include "projection/mapping/sky_rows.h"

namespace vorrelind::batch {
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
  job.input.region = eyeRegion(pixels.Width(), pixels.Height(), sky.stereo, eye);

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

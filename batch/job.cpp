#include "batch/job.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "batch/canvas.h"
#include "batch/input_guard.h"
#include "batch/memory.h"
#include "batch/result_stream.h"
#include "batch/sky_projection.h"
#include "batch/table_cache.h"
#include "batch/texture_load.h"
#include "imaging/files/safe_save.h"
#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"
#include "naming/file_names.h"
#include "projection/exact/fisheye.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_rows.h"
#include "projection/exact/fisheye_table.h"
#include "projection/exact/texel_gather.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind::batch {
namespace {

// Only an uncompressed result's size is known before it is written; the others are not checked.
void checkRoomFor(const std::string& result, const CanvasSource& canvas, FileFormat format) {
  const std::optional<std::uint64_t> bytes =
      knownFileBytes(format, canvas.layout(), canvas.height());
  if (bytes) checkDiskRoom(result, *bytes);
}

}  // namespace

std::string resultName(const std::string& texture, const std::string* output,
                       const std::string& extension) {
  return output != nullptr ? *output : ResultFileName(texture, extension);
}

void projectTexture(const JobContext& context, const std::string& texture,
                    const std::string& result, const std::function<void(std::int64_t)>& progress,
                    Eye eye) {
  context.guard->checkResult(result);
  checkSaveTarget(result);
  const CanvasSource& canvas = *context.canvases;
  checkRoomFor(result, canvas, context.format);
  if (eye != Eye::Whole || !skyJobOf(context.sky).isDomeOfEquirect()) {
    projectSky(context, texture, result, progress, eye);
    return;
  }
  const std::int32_t N = context.size;
  const Sampling& sampling = context.sampling;
  // The defaults take today's exact path, byte for byte; anything else the filtered one.
  const bool exact = sampling == Sampling{};
  TextureLoad load(
      texture, exact ? std::function<int(int)>{}
                     : [&](int width) { return sampledTextureRows(sampling.aim, N, width); });
  const std::int32_t W = load.width();
  // The projection would stop at the disc's first pixel with a bare division by zero.
  if (W == 0 && discHasPixel(N)) throw std::runtime_error("texture " + texture + " is empty");
  load.start();
  if (load.failed()) load.finish();  // a texture read at once fails here, before any row is made

  const std::unique_ptr<TBitmap> layout = canvas.layoutFor(load.bitmap());
  ResultShape shape{layout.get(),   canvas.height(), canvas.background(), 0,
                    context.format, context.settings};
  BandMaker make;
  std::optional<FisheyeRows> direct;
  std::optional<SampledRows> filtered;
  std::optional<TexelSource> texels;
  std::shared_ptr<const FisheyeTable> table;
  if (N > 0) {
    shape.madeRows = std::min(N, canvas.height());
    const BitmapAccess pixels = [&]() -> TBitmap& { return load.pixels(); };
    if (!exact) {
      std::shared_ptr<const SamplingTable> footprints;
      if (context.tables != nullptr)
        footprints = context.tables->findSampling(N, W, sampling.aim, sampling.filter,
                                                  canvas.width(), canvas.height(), context.workers);
      // A texture the filter reads in place (8-bit samples or BGR) is read while the rows are
      // made, each waiting for the rows its footprints reach; any other is copied by the filter,
      // so the rows start once all of it is in.
      const TBitmap* bitmap = load.bitmap();
      SampledRows::RowWait wait;
      if (bitmap != nullptr && TextureSamples::readsInPlace(*bitmap, W, sampling.filter)) {
        wait = [&](int row) { return load.waitFor(row); };
      } else {
        load.finish();
      }
      filtered.emplace(pixels, N, W, canvas.width(), sampling, *layout, std::move(footprints),
                       std::move(wait));
      make = [&](int Y, int end, TBitmap& band, int row, int step, EncodeCache& cache) {
        filtered->fillBand(Y, end, band, row, step, cache);
      };
    } else {
      // A row is made once the texture rows it reads are in; should the reading fail, it is
      // left as it is, and the save is abandoned before it reaches the file.
      if (context.tables != nullptr)
        table = context.tables->find(N, W, canvas.width(), canvas.height(), context.workers);
      if (table) {
        texels.emplace(pixels(), W);
        make = rowByRow([&](int Y, TBitmap& band, int row, EncodeCache& cache) {
          if (load.waitFor(firstTexelRow(Y, N, W))) table->fillRow(*texels, Y, band, row, cache);
        });
      } else {
        direct.emplace(pixels, N, W, canvas.width());
        make = rowByRow([&](int Y, TBitmap& band, int row, EncodeCache& cache) {
          if (load.waitFor(firstTexelRow(Y, N, W))) direct->fill(Y, band, row, cache);
        });
      }
    }
  } else {
    load.finish();  // nothing is projected, but a texture that cannot be read still fails
  }
  // The result may be complete before the texture is: rows that reach only its lower rows (a
  // canvas shorter than the disc) do not wait for the rest. The last band waits for all of it,
  // so a read that fails never lets the result replace anything.
  saveStreamed(shape, make, context.workers, progress, result, [&](bool last) {
    if (last || load.failed()) load.finish();
  });
  load.finish();
}

}  // namespace vorrelind::batch

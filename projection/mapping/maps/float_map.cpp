#include "projection/mapping/maps/float_map.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "imaging/exr/exr_io.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "projection/mapping/maps/map_source.h"

namespace vorrelind {
namespace {

// About 1 MiB of samples per band.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

}  // namespace

void writeFloatMap(const MapSource& source, int channels, const MapSamples& samples,
                   const std::string& file, const SaveSettings& settings, int threads) {
  const int width = source.width();
  const int height = source.height();
  const SampleFormat format{channels, SampleType::F32};
  const std::size_t rowBytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(format.pixelBytes());
  MapBands bands(height, static_cast<int>(kBandBytes / std::max<std::size_t>(rowBytes, 1)),
                 threads);
  // Each thread's positions of the row it makes.
  std::vector<std::vector<double>> columns(static_cast<std::size_t>(bands.threads()),
                                           std::vector<double>(width));
  std::vector<std::vector<double>> rows(columns);
  const TBitmap layout(width, 0, format);
  TBitmap band(width, bands.bandRows(), format);
  writePictureRows(
      &kExrFormat, layout, height,
      [&]() -> RowBand {
        const auto [first, end] = bands.next([&](int Y, int bandRow, int thread) {
          double* const u = columns[static_cast<std::size_t>(thread)].data();
          double* const v = rows[static_cast<std::size_t>(thread)].data();
          source.positionRow(Y, u, v);
          samples(u, v, width, reinterpret_cast<float*>(band.scanLine(bandRow)));
        });
        return {&band, end - first};
      },
      file, settings);
}

}  // namespace vorrelind

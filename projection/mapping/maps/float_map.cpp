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
  const TBitmap layout(width, 0, format);
  TBitmap band(width, bands.bandRows(), format);
  writePictureRows(
      &kExrFormat, layout, height,
      [&]() -> RowBand {
        const auto [first, end] = bands.next([&](int Y, int bandRow) {
          thread_local std::vector<double> columns;
          thread_local std::vector<double> rows;
          columns.resize(static_cast<std::size_t>(width));
          rows.resize(static_cast<std::size_t>(width));
          source.positionRow(Y, columns.data(), rows.data());
          samples(columns.data(), rows.data(), width,
                  reinterpret_cast<float*>(band.scanLine(bandRow)));
        });
        return {&band, end - first};
      },
      file, settings);
}

}  // namespace vorrelind

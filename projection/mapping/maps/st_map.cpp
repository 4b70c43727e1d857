#include "projection/mapping/maps/st_map.h"

#include <cmath>

#include "projection/mapping/maps/float_map.h"
#include "projection/mapping/maps/map_source.h"

namespace vorrelind {

void writeStMap(const MapSource& source, const std::string& file, const SaveSettings& settings,
                int threads) {
  const double width = source.textureWidth();
  const double height = source.textureHeight();
  const MapSource::Wrap wrap = source.wrap();
  writeFloatMap(
      source, 4,
      [&](const double* columns, const double* rows, int count, float* samples) {
        for (int i = 0; i < count; ++i, samples += 4) {
          double column = columns[i];
          if (std::isnan(column) || std::isnan(rows[i])) {
            samples[0] = samples[1] = samples[2] = samples[3] = 0;
            continue;
          }
          // The last half texel of a wrapping span is the first texel's left half.
          if (wrap.width > 0 && column >= wrap.first + wrap.width - 0.5) column -= wrap.width;
          samples[0] = static_cast<float>((column + 0.5) / width);
          samples[1] = static_cast<float>(1 - (rows[i] + 0.5) / height);
          samples[2] = 0;
          samples[3] = 1;
        }
      },
      file, settings, threads);
}

}  // namespace vorrelind

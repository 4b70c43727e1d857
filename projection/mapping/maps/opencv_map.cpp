#include "projection/mapping/maps/opencv_map.h"

#include <cmath>

#include "projection/mapping/maps/float_map.h"
#include "projection/mapping/maps/map_source.h"

namespace vorrelind {

void writeOpenCvMap(const MapSource& source, const std::string& file, const SaveSettings& settings,
                    int threads) {
  writeFloatMap(
      source, 3,
      [](const double* columns, const double* rows, int count, float* samples) {
        for (int i = 0; i < count; ++i, samples += 3) {
          const bool nothing = std::isnan(columns[i]) || std::isnan(rows[i]);
          samples[0] = nothing ? kOpenCvMapNothing : static_cast<float>(columns[i]);
          samples[1] = nothing ? kOpenCvMapNothing : static_cast<float>(rows[i]);
          samples[2] = 0;
        }
      },
      file, settings, threads);
}

}  // namespace vorrelind

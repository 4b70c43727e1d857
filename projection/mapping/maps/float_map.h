#pragma once

#include <functional>
#include <string>

#include "imaging/save_settings.h"

namespace vorrelind {

class MapSource;

// Turns the positions of `count` pixels (texture columns and rows as MapSource::positionRow gives
// them, NaN where nothing is there) into their samples, `channels` floats a pixel.
using MapSamples =
    std::function<void(const double* columns, const double* rows, int count, float* samples)>;

// Saves safely a 32-bit float OpenEXR file of the source's size, R, G, B (and A when channels is
// 4) made by `samples` from each row's positions, compressed as the settings say. The rows are
// made on `threads` threads while the file is written.
void writeFloatMap(const MapSource& source, int channels, const MapSamples& samples,
                   const std::string& file, const SaveSettings& settings, int threads);

}  // namespace vorrelind

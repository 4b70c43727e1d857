#pragma once

#include <string>

#include "imaging/save_settings.h"

namespace vorrelind {

class MapSource;

// The value both maps hold where a pixel shows nothing: left of the texture, so that cv2.remap
// with BORDER_CONSTANT gives it the border value (black by default).
inline constexpr float kOpenCvMapNothing = -1;

// Writes the maps of OpenCV's remap: a 32-bit float OpenEXR file of the result's size whose R
// holds each pixel's texture column and G its row, texel centres at whole numbers as remap places
// them (cv2.imread gives the channels as B, G, R: map_x is channel 2, map_y channel 1); B is 0.
// Columns that wrap lie in [first, first + width) of their span: a position past the span's last
// texel, towards column first + width, lies between that texel and the span's first one.
void writeOpenCvMap(const MapSource& source, const std::string& file, const SaveSettings& settings,
                    int threads);

}  // namespace vorrelind

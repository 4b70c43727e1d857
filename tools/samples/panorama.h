#pragma once

#include <memory>

#include "imaging/pixels/color.h"

namespace vorrelind {
class TBitmap;
}

namespace vorrelind::samples {

// The demo panorama: W x W/2 pixels, 24 bits. Row 0 is the zenith (the centre of the fisheye)
// and row W/4 the horizon (its rim). Column 0 faces east and the columns turn through south,
// west and north, so that the fisheye shows the sky as seen looking up: north at the top, east
// on the left.
inline constexpr int kPanoramaWidth = 2048;

// Marks on the horizon row, each centred on its compass point's column: east at 0, south at
// W/4, west at W/2, north at 3W/4.
inline constexpr TColor kEastMark = rgbColor(240, 140, 0);
inline constexpr TColor kSouthMark = rgbColor(20, 160, 40);
inline constexpr TColor kWestMark = rgbColor(150, 40, 210);
inline constexpr TColor kNorthMark = rgbColor(220, 30, 30);

std::unique_ptr<TBitmap> makePanorama(int width);

}  // namespace vorrelind::samples

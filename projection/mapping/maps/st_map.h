#pragma once

#include <string>

#include "imaging/save_settings.h"

namespace vorrelind {

class MapSource;

// Writes an ST map as Nuke's STMap node reads it: a 32-bit float OpenEXR file of the result's
// size whose R and G hold each pixel's texture position normalised to the texture, origin at its
// bottom-left corner: texel (u, v) (column u, row v from the top) of a W x H texture, whose
// centre lies half a texel in from its corner, is at R = (u + 0.5) / W, G = 1 - (v + 0.5) / H.
// Columns that wrap are given in [-0.5, W - 0.5) of their span, so that R stays within [0, 1).
// B is 0; A is 1 where the pixel shows the texture, and 0 with R and G where it shows nothing.
void writeStMap(const MapSource& source, const std::string& file, const SaveSettings& settings,
                int threads);

}  // namespace vorrelind

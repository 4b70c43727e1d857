#pragma once

// Pictures in memory hold straight alpha: a pixel's colour is its own, whatever its alpha. A
// file that stores its colours multiplied by alpha (premultiplied, or associated, alpha) has them
// divided back as it is read.

#include <cstdint>

#include "imaging/pixels/sample_format.h"

namespace vorrelind {

// Divides the colours of width pixels of format (which has alpha) by their alpha, in place.
// Integers become round(c * max / a), at most max; floats c / a; a pixel of alpha 0 gets colour 0.
void unpremultiplyRow(SampleFormat format, std::uint8_t* row, int width) noexcept;

}  // namespace vorrelind

#pragma once

#include <memory>

#include "imaging/pixels/sample_format.h"

namespace vorrelind {

class TBitmap;

// A copy of the bitmap in these samples (8-bit RGB: a 24-bit BGR bitmap), converted as
// SampleConverter converts; an unsampled bitmap's colours count as 8-bit RGB. The copy keeps
// the ICC profile and the file format.
std::unique_ptr<TBitmap> convertBitmap(const TBitmap& bitmap, SampleFormat samples);

// A bitmap of the same pixel format (palette, masks or samples), BMP form, ICC profile and file
// format as `like`, but width x height pixels, every one 0.
std::unique_ptr<TBitmap> blankLike(const TBitmap& like, int width, int height);

// Converts `count` pixels of row y of `from`, from column 0, into `to` (laid out as a row of a
// bitmap of `samples`; BGR for 8-bit RGB).
void convertRow(const TBitmap& from, int y, int count, SampleFormat samples, std::uint8_t* to);

}  // namespace vorrelind

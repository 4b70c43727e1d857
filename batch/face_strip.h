#pragma once

#include <memory>
#include <string>

namespace vorrelind {
class TBitmap;
}

namespace vorrelind::batch {

// The six faces a face pattern names ("sky_%c.png": sky_r.png, sky_l.png, sky_u.png, sky_d.png,
// sky_f.png, sky_b.png), each read whole and laid side by side in that order into one 6 x 1 cube
// strip, in the samples of the first face (r; 8-bit colours for a BMP, palette or masks), the
// others converted to them, with the first face's ICC profile. Throws an error naming the file
// for a face that is missing or cannot be read, and naming both files and sizes for faces that
// are not square or not all of one size; all six are checked to exist before any is read.
std::unique_ptr<TBitmap> loadFaceStrip(const std::string& pattern);

}  // namespace vorrelind::batch

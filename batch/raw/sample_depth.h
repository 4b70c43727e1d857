#pragma once

#include <cstddef>
#include <cstdint>

namespace vorrelind {
class RowTeam;
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::batch {

// Rows [0, rows) of a bitmap of 16-bit samples, `samples` of them a row, with every sample past
// `top` made `top`: a 10-bit plane holds nothing past 1023, neither a stray high bit of the
// stream's own nor a filter's overshoot.
void clampSamples(TBitmap& bitmap, std::size_t samples, int rows, std::uint16_t top) noexcept;
// The same on the team's threads. REQUIRES: team is not running anything else.
void clampSamples(TBitmap& bitmap, std::size_t samples, int rows, std::uint16_t top, RowTeam& team);

}  // namespace vorrelind::batch

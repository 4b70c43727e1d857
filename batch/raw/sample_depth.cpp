#include "batch/raw/sample_depth.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "projection/row_team.h"

namespace vorrelind::batch {
namespace {

constexpr int kBlockRows = 16;

void clampRows(TBitmap& bitmap, std::size_t samples, int begin, int end,
               std::uint16_t top) noexcept {
  for (int y = begin; y < end; ++y) {
    std::uint8_t* row = bitmap.scanLine(y);
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      v = std::min(v, top);
      std::memcpy(row + 2 * i, &v, 2);
    }
  }
}

}  // namespace

void clampSamples(TBitmap& bitmap, std::size_t samples, int rows, std::uint16_t top) noexcept {
  clampRows(bitmap, samples, 0, rows, top);
}

void clampSamples(TBitmap& bitmap, std::size_t samples, int rows, std::uint16_t top,
                  RowTeam& team) {
  team.run(rows, kBlockRows,
           [&](int, int begin, int end) { clampRows(bitmap, samples, begin, end, top); });
}

}  // namespace vorrelind::batch

#include "projection/mapping/maps/map_source.h"

#include <algorithm>

#include "projection/row_team.h"

namespace vorrelind {

MapBands::MapBands(int height, int bandRows, int threads)
    : height_(std::max(height, 0)),
      bandRows_(std::clamp(bandRows, 1, std::max(height_, 1))),
      team_(std::make_unique<RowTeam>(std::max(threads, 1))) {}

MapBands::~MapBands() = default;

int MapBands::threads() const noexcept {
  return team_->size();
}

std::pair<int, int> MapBands::next(
    const std::function<void(int Y, int bandRow, int thread)>& makeRow) {
  const int first = first_;
  const int end = std::min(height_, first + bandRows_);
  team_->run(end - first, 1, [&](int thread, int begin, int stop) {
    for (int row = begin; row < stop; ++row) makeRow(first + row, row, thread);
  });
  first_ = end;
  return {first, end};
}

}  // namespace vorrelind

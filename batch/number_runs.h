#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorrelind::batch {

// Consecutive whole numbers, first to last (first <= last).
struct NumberRun {
  std::int64_t first = 0;
  std::int64_t last = 0;
  friend bool operator==(const NumberRun&, const NumberRun&) = default;
};

// The numbers from first to last that are not in present, as runs in ascending order. present
// is ascending; numbers outside first ... last in it are ignored.
std::vector<NumberRun> missingRuns(const std::vector<std::int64_t>& present, std::int64_t first,
                                   std::int64_t last);

// How many numbers the runs hold.
std::int64_t countOf(const std::vector<NumberRun>& runs);

// The runs for a message, "4, 7-9": a run of one as its number, a longer one as first-last. A
// long list names its first kShownRuns runs, then how many numbers it leaves out
// ("..., 15 and 40 more").
inline constexpr std::size_t kShownRuns = 8;
std::string describeRuns(const std::vector<NumberRun>& runs);

}  // namespace vorrelind::batch

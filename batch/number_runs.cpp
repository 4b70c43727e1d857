#include "batch/number_runs.h"

namespace vorrelind::batch {

std::vector<NumberRun> missingRuns(const std::vector<std::int64_t>& present, std::int64_t first,
                                   std::int64_t last) {
  std::vector<NumberRun> runs;
  std::int64_t next = first;  // the lowest number not yet accounted for
  for (const std::int64_t number : present) {
    if (number < next) continue;
    if (number > last) break;
    if (number > next) runs.push_back({next, number - 1});
    next = number + 1;
  }
  if (next <= last) runs.push_back({next, last});
  return runs;
}

std::int64_t countOf(const std::vector<NumberRun>& runs) {
  std::int64_t count = 0;
  for (const NumberRun& run : runs) count += run.last - run.first + 1;
  return count;
}

std::string describeRuns(const std::vector<NumberRun>& runs) {
  std::string text;
  std::int64_t named = 0;
  for (std::size_t i = 0; i < runs.size() && i < kShownRuns; ++i) {
    const NumberRun& run = runs[i];
    if (!text.empty()) text += ", ";
    text += std::to_string(run.first);
    if (run.last != run.first) text += "-" + std::to_string(run.last);
    named += run.last - run.first + 1;
  }
  if (runs.size() > kShownRuns) text += " and " + std::to_string(countOf(runs) - named) + " more";
  return text;
}

}  // namespace vorrelind::batch

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorrelind::batch {

// Why the results cannot be written for want of their folder, or none: the first folder of the
// results that is missing (the outermost part of it that is, "out" for "out/frames/" when
// neither exists) or is something else than a folder, and how many other folders are. output is
// --output as given, for the message. Other troubles (a folder that cannot be written) are left
// to each result's save, which names them.
std::optional<std::string> missingResultFolder(const std::string& output,
                                               const std::vector<std::string>& results);

}  // namespace vorrelind::batch

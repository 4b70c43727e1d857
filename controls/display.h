#pragma once

#include <optional>
#include <string>

namespace vorrelind {

// The environment variables that decide whether Qt can open a display; null when unset.
struct DisplayEnvironment {
  const char* qpaPlatform = nullptr;
  const char* x11Display = nullptr;
  const char* waylandDisplay = nullptr;

  static DisplayEnvironment current() noexcept;
};

// Why no display can be opened, in one line for the user; nothing when one may be. Qt itself
// would abort with a long plugin message instead.
std::optional<std::string> missingDisplay(const DisplayEnvironment& environment);

}  // namespace vorrelind

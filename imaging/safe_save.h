#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vorrelind {

// Writes the bytes to a temporary file in the target's folder and renames it over the target
// only once complete and flushed. On failure the temporary is removed, any existing target is
// untouched, and FileError names the file and the system's reason.
void saveFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes);

}  // namespace vorrelind

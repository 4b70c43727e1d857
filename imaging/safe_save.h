#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "imaging/byte_sink.h"

namespace vorrelind {

// Writes the bytes to a temporary file in the target's folder and renames it over the target
// only once complete and flushed. On failure the temporary is removed, any existing target is
// untouched, and FileError names the file and the system's reason.
void saveFileSafely(const std::string& fileName, std::span<const std::uint8_t> bytes);

// The same, with the contents produced piece by piece: produce writes them to the sink, which
// passes them on to the temporary file in large blocks, so a large file never has to be held in
// memory whole. Whatever produce throws also abandons the save, and is passed on unchanged.
void saveFileSafely(const std::string& fileName,
                    const std::function<void(ByteSink& sink)>& produce);

}  // namespace vorrelind

#pragma once

// What a reduced read of a hostile file gives in a child whose address space is capped (see
// capped_child.h): the message it is refused with, or "read".

#include <cstdint>
#include <exception>
#include <string>

#include "imaging/errors.h"
#include "imaging/file_format.h"
#include "imaging/picture_preview_read.h"
#include "tests/imaging/capped_child.h"

namespace vorrelind::testing_util {

// The box the preview reads small test files into: larger than them, so every row is read.
inline constexpr int kReducedBox = 256;

// Reads the file as the preview reads it.
inline void readReduced(FileFormat format, const std::string& path) {
  openReducedPicture(format, path, kReducedBox, kReducedBox)->read();
}

inline std::string reducedRefusal(FileFormat format, const std::string& path,
                                  std::uint64_t headroom) {
  return inCappedChild(headroom, [&] {
    try {
      readReduced(format, path);
    } catch (const InvalidImage& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("other error: ") + e.what();
    }
    return std::string("read");
  });
}

}  // namespace vorrelind::testing_util

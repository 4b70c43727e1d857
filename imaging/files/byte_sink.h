#pragma once

#include <cstdint>
#include <span>

namespace vorrelind {

// Where an encoder puts a file's bytes, piece by piece and in order: memory or a file being
// saved, so that one encoder serves both and the two can never differ.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // The bytes are used before the call returns; the caller may reuse them afterwards. Throws
  // what the destination throws (FileError when a file cannot take them).
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace vorrelind

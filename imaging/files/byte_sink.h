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

// A sink whose bytes can be gone back to, for formats whose encoders patch a header or an offset
// table once the data is written (TIFF, OpenEXR). Writes go to position() and move it on.
class SeekableSink : public ByteSink {
 public:
  virtual std::uint64_t position() const = 0;
  // Moves the next write to offset; a write past the end leaves zeros between.
  virtual void seek(std::uint64_t offset) = 0;
  // The bytes written so far: the highest offset any write reached.
  virtual std::uint64_t size() const = 0;
  // Reads back what was written at offset, up to bytes.size() bytes; gives how many.
  virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;
};

}  // namespace vorrelind

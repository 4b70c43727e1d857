#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorrelind {

// Little-endian fields of a block of bytes, read at offsets or in order from a position. Only
// looks at bytes in [data, data + size). Callers ask has() before they read; the reads themselves
// do not check (REQUIRES below), so a failed has() is where a reader reports what is missing.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0) noexcept
      : bytes_(bytes), position_(position <= bytes.size() ? position : bytes.size()) {}

  std::size_t size() const noexcept { return bytes_.size(); }
  std::size_t position() const noexcept { return position_; }
  std::size_t remaining() const noexcept { return bytes_.size() - position_; }
  // True when count more bytes follow the position (any count, without overflow).
  bool has(std::uint64_t count) const noexcept { return count <= remaining(); }
  // True when [offset, offset + count) lies inside the block, without overflow.
  bool has(std::uint64_t offset, std::uint64_t count) const noexcept {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }

  // At an offset, leaving the position alone. REQUIRES: has(at, the field's size).
  std::uint8_t u8(std::size_t at) const noexcept { return bytes_[at]; }
  std::uint16_t u16(std::size_t at) const noexcept {
    return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
  }
  std::int16_t i16(std::size_t at) const noexcept { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const noexcept {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  }
  std::int32_t i32(std::size_t at) const noexcept { return static_cast<std::int32_t>(u32(at)); }
  std::span<const std::uint8_t> sub(std::size_t at, std::size_t count) const noexcept {
    return bytes_.subspan(at, count);
  }

  // In order from the position, moving it on.
  // REQUIRES: position <= size().
  void seek(std::size_t position) noexcept {
    assert(position <= bytes_.size());
    position_ = position;
  }
  // REQUIRES: has(count) for all of these.
  void skip(std::size_t count) noexcept {
    assert(has(count));
    position_ += count;
  }
  std::uint8_t u8() noexcept {
    assert(has(1));
    return bytes_[position_++];
  }
  std::uint16_t u16() noexcept {
    assert(has(2));
    const std::uint16_t v = u16(position_);
    position_ += 2;
    return v;
  }
  std::uint32_t u32() noexcept {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
  }
  std::int32_t i32() noexcept { return static_cast<std::int32_t>(u32()); }
  std::span<const std::uint8_t> bytes(std::size_t count) noexcept {
    assert(has(count));
    const auto part = bytes_.subspan(position_, count);
    position_ += count;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_;
};

// Little-endian fields appended to a block of bytes, or written over bytes it already holds.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) noexcept : out_(out) {}

  void u8(std::uint32_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void bytes(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  // REQUIRES: at + 4 <= the block's size.
  void u32At(std::size_t at, std::uint32_t v) noexcept {
    assert(at + 4 <= out_.size());
    for (int i = 0; i < 4; ++i)
      out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// The lowest `digits` hexadecimal digits of a field's value, in capitals with leading zeros, as
// messages show masks and codes: hexDigits(0xF800, 8) is "0000F800".
std::string hexDigits(std::uint32_t value, int digits);

// A count of bytes as messages give it: "1 byte", "14 bytes".
std::string bytesText(std::uint64_t count);

}  // namespace vorrelind

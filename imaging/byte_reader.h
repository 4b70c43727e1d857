#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vorrelind {

// Little-endian fields read in order from a block of bytes. Only looks at bytes in
// [data, data + size). Callers ask has(n) before reading n bytes; the reads themselves do not
// check (REQUIRES below), so a failed has() is where a reader reports what is missing.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0) noexcept
      : bytes_(bytes), position_(position <= bytes.size() ? position : bytes.size()) {}

  std::size_t size() const noexcept { return bytes_.size(); }
  std::size_t position() const noexcept { return position_; }
  std::size_t remaining() const noexcept { return bytes_.size() - position_; }
  // True when count more bytes follow the position (any count, without overflow).
  bool has(std::uint64_t count) const noexcept { return count <= remaining(); }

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
    const auto v = static_cast<std::uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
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

}  // namespace vorrelind

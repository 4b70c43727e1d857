#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorrelind {

// Little-endian fields of a byte block. Only looks at bytes in [data, data + size); callers ask
// has() before they read, the accessors themselves do not check.
class ByteView {
 public:
  explicit ByteView(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  std::size_t size() const noexcept { return bytes_.size(); }
  // True when [offset, offset + count) lies inside the block, without overflow.
  bool has(std::uint64_t offset, std::uint64_t count) const noexcept {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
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

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace vorrelind

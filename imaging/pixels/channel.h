#pragma once

#include <array>
#include <cstdint>

namespace vorrelind {

// One colour channel of a 16- or 32-bit pixel, selected by a bit mask. An n-bit sample v reads
// as round(v * 255 / (2^n - 1)); a byte c is stored as round(c * (2^n - 1) / 255). Neither
// formula can tie, since 2^n - 1 and 255 are odd. A zero mask reads 0 and stores nothing.
class Channel {
 public:
  Channel() noexcept;
  explicit Channel(std::uint32_t mask) noexcept;

  std::uint32_t mask() const noexcept { return mask_; }
  int bits() const noexcept { return bits_; }

  std::uint8_t read(std::uint32_t word) const noexcept {
    const std::uint32_t v = (word & mask_) >> shift_;
    return bits_ <= 8 ? toByte_[v] : scaleWide(v);
  }
  std::uint32_t store(std::uint8_t byte) const noexcept { return fromByte_[byte]; }

 private:
  std::uint8_t scaleWide(std::uint32_t v) const noexcept;

  std::uint32_t mask_ = 0;
  int shift_ = 0;
  int bits_ = 0;  // from the lowest to the highest set bit of the mask
  std::uint64_t max_ = 0;
  std::array<std::uint8_t, 256> toByte_{};     // used while bits_ <= 8
  std::array<std::uint32_t, 256> fromByte_{};  // already shifted into place
};

}  // namespace vorrelind

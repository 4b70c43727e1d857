#include "imaging/pixels/channel.h"

#include <bit>

namespace vorrelind {

Channel::Channel() noexcept = default;

Channel::Channel(std::uint32_t mask) noexcept : mask_(mask) {
  if (mask == 0) return;
  shift_ = std::countr_zero(mask);
  bits_ = 32 - std::countl_zero(mask) - shift_;
  max_ = (std::uint64_t{1} << bits_) - 1;
  if (bits_ <= 8) {
    for (std::uint32_t v = 0; v <= max_; ++v) {
      toByte_[v] = static_cast<std::uint8_t>((v * 510 + max_) / (2 * max_));
    }
  }
  for (std::uint32_t c = 0; c < 256; ++c) {
    const std::uint64_t v = (c * max_ * 2 + 255) / 510;
    fromByte_[c] = static_cast<std::uint32_t>(v << shift_) & mask_;
  }
}

std::uint8_t Channel::scaleWide(std::uint32_t v) const noexcept {
  return static_cast<std::uint8_t>((std::uint64_t{v} * 510 + max_) / (2 * max_));
}

}  // namespace vorrelind

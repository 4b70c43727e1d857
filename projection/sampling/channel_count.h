#pragma once

#include <type_traits>

namespace vorrelind {

// Calls use(std::integral_constant<int, C>{}) for C = channels (1 to 4; more count as 4), so that
// a loop over a texel's channels has its count fixed at compile time and its sums stay in
// registers.
template <class Use>
inline auto byChannels(int channels, Use use) noexcept {
  switch (channels) {
    case 1:
      return use(std::integral_constant<int, 1>{});
    case 2:
      return use(std::integral_constant<int, 2>{});
    case 3:
      return use(std::integral_constant<int, 3>{});
    default:
      return use(std::integral_constant<int, 4>{});
  }
}

}  // namespace vorrelind

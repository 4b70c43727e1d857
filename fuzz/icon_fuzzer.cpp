// Feeds arbitrary bytes to the icon reader. Whatever it accepts must survive being saved as a
// one-image icon and read again as the same picture.

#include <cstdint>
#include <span>

#include "imaging/errors.h"
#include "imaging/icon/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorrelind;
  std::unique_ptr<TIcon> icon;
  try {
    icon = decodeIcon(std::span(data, size), "fuzz.ico");
  } catch (const InvalidImage&) {
    return 0;
  }
  if (icon->rgba().size() != std::size_t{4} * icon->Width() * icon->Height()) __builtin_trap();
  const auto again = decodeIcon(encodeIcon(*icon), "fuzz-again.ico");
  if (again->Width() != icon->Width() || again->rgba() != icon->rgba()) __builtin_trap();
  return 0;
}

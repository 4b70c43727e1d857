/*
 * Formats numbers as text for messages.
 */
#include "imaging/files/bytes.h"

namespace vorrelind {

std::string hexDigits(std::uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  // Fills from the right, four bits a digit, so higher digits that do not fit are dropped: 0x1F800
  // in 4 digits gives F800.
  for (auto i = text.size(); i > 0; --i, value >>= 4) text[i - 1] = kDigits[value & 0xF];
  return text;
}

std::string bytesText(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace vorrelind

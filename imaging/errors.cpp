#include "imaging/errors.h"

#include <cstdint>
#include <cstring>

#include "imaging/files/bytes.h"

namespace vorrelind {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text that encodes a character
// safe to show in a one-line message, else 0.
std::size_t shownCharacterLength(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // The smallest and largest second byte the lead allows: overlong forms, surrogates and code
  // points past U+10FFFF are not well-formed.
  std::uint8_t low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3fu);
  }
  const bool c1Control = code < 0xa0;
  const bool breaksOrReorders = code == 0x061c || code == 0x200e || code == 0x200f ||
                                (code >= 0x2028 && code <= 0x202e) ||
                                (code >= 0x2066 && code <= 0x2069);
  return c1Control || breaksOrReorders ? 0 : length;
}

}  // namespace

std::string printableText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte >= 0x20 && byte < 0x7f) {
      text.push_back(static_cast<char>(byte));
      ++at;
    } else if (const std::size_t length = shownCharacterLength(bytes.substr(at)); length != 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text += "\\x" + hexDigits(byte, 2);
      ++at;
    }
  }
  return text;
}

void failInvalidImage(const std::string& name, const std::string& kind, const std::string& reason) {
  throw InvalidImage(printableText(name) + " is not a valid " + kind + ": " +
                     printableText(reason));
}

void failUnsupportedImage(const std::string& name, const std::string& format,
                          const std::string& what) {
  throw InvalidImage(printableText(name) + ": " + format + " with " + printableText(what) +
                     " is not supported");
}

std::string systemReason(int error) {
  char buffer[256];
  // GNU strerror_r returns its message, which may or may not be the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace vorrelind

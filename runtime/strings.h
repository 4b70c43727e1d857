#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorrelind {

// Reads a 32-bit signed integer:
// - leading spaces (only ' ') are skipped;
// - decimal: optional '+' or '-', then decimal digits, within -2147483648 ... 2147483647;
// - hexadecimal: no sign, one of the prefixes "$", "x", "X", "0x", "0X", then hex digits up to
//   $FFFFFFFF (leading zeros allowed); values above $7FFFFFFF wrap to negative;
// - a leading '0' does not mean octal.
// Throws EConvertError ("'<text>' is not a valid integer value") for anything else: other
// characters, trailing blanks, empty text, a bare prefix, a sign before a prefix, out of range.
std::int32_t StrToInt(std::string_view text);

// Plain decimal, no padding.
std::string IntToStr(std::int64_t value);

}  // namespace vorrelind

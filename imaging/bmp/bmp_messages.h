#pragma once

#include <string>

#include "imaging/errors.h"

namespace vorrelind {

// The two ways the BMP reader refuses a file, worded the same everywhere.

// A malformed file: "<name> is not a valid bitmap: <reason>".
[[noreturn]] inline void failInvalidBmp(const std::string& name, const std::string& reason) {
  failInvalidImage(name, "bitmap", reason);
}

// A well-formed file in a variant this program does not decode: "<name> uses an unsupported
// <what>", what being e.g. "compression (JPEG)" or "bit depth (64 bits per pixel)".
[[noreturn]] inline void failUnsupportedBmp(const std::string& name, const std::string& what) {
  throw InvalidImage(printableText(name) + " uses an unsupported " + printableText(what));
}

// A file of a related OS/2 kind (an icon, a pointer, a bitmap array of them): "<name> is not a
// plain BMP: <why>".
[[noreturn]] inline void failNotPlainBmp(const std::string& name, const std::string& why) {
  throw InvalidImage(printableText(name) + " is not a plain BMP: " + printableText(why));
}

}  // namespace vorrelind

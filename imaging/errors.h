#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorrelind {

// Every failure of the imaging core; the message names the file (where there is one) and the
// reason, in words a user can act on.
class ImagingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes are not a picture of the kind its name says: "<file> is not a valid bitmap:
// <reason>", or a format we do not decode ("... uses an unsupported compression (JPEG)").
class InvalidImage : public ImagingError {
 public:
  using ImagingError::ImagingError;
};

// The file system refused: open, read, write or rename failed ("Cannot open file <file>: <system
// reason>").
class FileError : public ImagingError {
 public:
  using ImagingError::ImagingError;
};

// Refuses a file whose bytes are not a picture of its kind: throws InvalidImage "<name> is not a
// valid <kind>: <reason>", kind being e.g. "bitmap", "icon" or "metafile". The reason may quote
// the file's bytes or a library's message about them; name and reason pass through
// printableText, so the message is one line of text whatever the file holds.
[[noreturn]] void failInvalidImage(const std::string& name, const std::string& kind,
                                   const std::string& reason);

// Refuses a valid file in a variant this program does not read: throws InvalidImage "<name>:
// <format> with <what> is not supported", e.g. "sky.exr: OpenEXR with deep data is not
// supported". Name and what pass through printableText.
[[noreturn]] void failUnsupportedImage(const std::string& name, const std::string& format,
                                       const std::string& what);

// The bytes as one line of printable text: printable ASCII and well-formed UTF-8 characters stay
// as they are; every other byte (control characters, DEL, bytes outside a well-formed sequence,
// and the bytes of C1 controls, line separators and bidirectional formatting characters, which
// would break or reorder the line) becomes \xNN, two upper-case hex digits.
std::string printableText(std::string_view bytes);

// The system's words for an errno value, safe to call from any thread (strerror is not).
std::string systemReason(int error);

// Pixel access asked of a picture that is not a bitmap (an icon or a metafile).
class NoPixelAccess : public ImagingError {
 public:
  using ImagingError::ImagingError;
};

}  // namespace vorrelind

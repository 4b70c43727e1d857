#pragma once

#include <stdexcept>
#include <string>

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
// valid <kind>: <reason>", kind being e.g. "bitmap", "icon" or "metafile".
[[noreturn]] void failInvalidImage(const std::string& name, const std::string& kind,
                                   const std::string& reason);

// The system's words for an errno value, safe to call from any thread (strerror is not).
std::string systemReason(int error);

// Pixel access asked of a picture that is not a bitmap (an icon or a metafile).
class NoPixelAccess : public ImagingError {
 public:
  using ImagingError::ImagingError;
};

}  // namespace vorrelind

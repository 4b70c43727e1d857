#include "imaging/errors.h"

#include <cstring>

namespace vorrelind {

void failInvalidImage(const std::string& name, const std::string& kind, const std::string& reason) {
  throw InvalidImage(name + " is not a valid " + kind + ": " + reason);
}

std::string systemReason(int error) {
  char buffer[256];
  // GNU strerror_r returns its message, which may or may not be the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace vorrelind

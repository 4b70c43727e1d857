#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "imaging/errors.h"

namespace vorrelind {

// Runs a call into OpenEXR, which reports malformed files by throwing (Iex::BaseExc, at times a
// plain std::exception): those become InvalidImage "<file> is not a valid OpenEXR file: <the
// library's reason>". Our own errors (a FileError from the stream) and a lack of memory pass on
// as they are.
template <typename Call>
decltype(auto) readingExr(const std::string& fileName, Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const ImagingError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    failInvalidImage(fileName, "OpenEXR file", e.what());
  }
}

// The same for a save: the library's refusals become ImagingError "Cannot write <file>: <the
// library's reason>".
template <typename Call>
decltype(auto) writingExr(const std::string& fileName, Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const ImagingError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw ImagingError("Cannot write " + fileName + ": " + e.what());
  }
}

}  // namespace vorrelind

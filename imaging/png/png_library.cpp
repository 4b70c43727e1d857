/*
 * Turns libpng failures into C++ exceptions in two steps: the error callback stores the reason and
 * jumps out, then failPng or failPngWrite throws from ordinary C++ code.
 */
#include "imaging/png/png_library.h"

#include <cstring>

#include "imaging/errors.h"

namespace vorrelind::png_detail {

void PngErrors::keep(const char* message) noexcept {
  // The first reason is the one that explains; later ones follow from it.
  if (reason[0] != '\0') return;
  // Copies at most 255 characters; the zero-filled last byte stays as terminator when a longer
  // message is cut.
  std::strncpy(reason, message, sizeof reason - 1);
}

void pngError(png_structp png, png_const_charp message) {
  static_cast<PngErrors*>(png_get_error_ptr(png))->keep(message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void failPng(const PngErrors& errors, const std::string& fileName) {
  // Checked before reason, which is filled too: after a read throws, readData still reports "the
  // file ends too early".
  if (errors.thrown) std::rethrow_exception(errors.thrown);
  failInvalidImage(fileName, "PNG file",
                   errors.reason[0] != '\0' ? errors.reason : "libpng failed");
}

void failPngWrite(const PngErrors& errors, const std::string& fileName) {
  if (errors.thrown) std::rethrow_exception(errors.thrown);
  throw ImagingError("Cannot write " + fileName + ": " +
                     (errors.reason[0] != '\0' ? errors.reason : "libpng failed"));
}

}  // namespace vorrelind::png_detail

#pragma once

// libpng's failures made ours: the library reports errors by longjmp, so every call into it runs
// inside pngGuarded, whose frame holds no C++ object with a destructor, and the reason is kept in
// a plain buffer until the guarded call has returned and an exception can be thrown safely.

#include <png.h>

#include <csetjmp>
#include <exception>
#include <string>

namespace vorrelind::png_detail {

// What went wrong inside libpng, filled in by its error callback or by our I/O callbacks.
struct PngErrors {
  char reason[256] = {};
  // What an I/O callback caught (a FileError), passed on instead of the library's words.
  std::exception_ptr thrown;

  void keep(const char* message) noexcept;
};

// Callbacks for png_create_*_struct: errors keep libpng's reason and jump back to pngGuarded,
// warnings are dropped (nothing is ever printed).
void pngError(png_structp png, png_const_charp message);
void pngWarning(png_structp png, png_const_charp message);

// Runs fn, which calls libpng and must neither throw nor hold objects with destructors across
// those calls; false when libpng failed (the reason is in the PngErrors).
template <class Fn>
bool pngGuarded(png_structp png, const Fn& fn) noexcept {
  if (setjmp(png_jmpbuf(png))) return false;
  fn();
  return true;
}

// Throws what a failed guarded call means: the I/O callback's exception when there was one,
// else InvalidImage "<file> is not a valid PNG file: <reason>".
[[noreturn]] void failPng(const PngErrors& errors, const std::string& fileName);
// The same for a file being written: ImagingError "Cannot write <file>: <reason>".
[[noreturn]] void failPngWrite(const PngErrors& errors, const std::string& fileName);

}  // namespace vorrelind::png_detail

#pragma once

// libtiff's edge: files opened through our own readers and sinks, its errors collected as
// messages (never printed), and its failures turned into our exceptions.

#include <tiffio.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace vorrelind {

class InputFile;
class SeekableSink;

namespace tiff_detail {

// What libtiff reads from or writes to, and what went wrong while it did. Outlives the TIFF
// handle that points to it.
struct TiffStream {
  const InputFile* input = nullptr;  // reading
  SeekableSink* sink = nullptr;      // writing
  std::uint64_t position = 0;
  // The first error libtiff reported, and what our own reader or sink threw (FileError), which
  // cannot cross libtiff's C frames and is thrown again once libtiff has returned.
  std::string error;
  std::exception_ptr thrown;
};

struct TiffCloser {
  void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The largest block libtiff may allocate at once for one file: a strip's compressed bytes, an
// offset table, a tag's values.
inline constexpr std::int64_t kTiffMaxSingleAlloc = std::int64_t{256} << 20;

// Opens the stream's input ("r") or sink ("w", or "w8" for BigTIFF). Null when libtiff refuses,
// with stream.error saying why.
TiffHandle openTiffStream(TiffStream& stream, const std::string& name, const char* mode);

// Throws what the stream's reader threw, else InvalidImage "<file> is not a valid TIFF file:
// <libtiff's reason, or fallback>".
[[noreturn]] void failTiffRead(const TiffStream& stream, const std::string& fileName,
                               const std::string& fallback);
// Throws what the sink threw, else ImagingError "Cannot write <file>: <reason>".
[[noreturn]] void failTiffWrite(const TiffStream& stream, const std::string& fileName,
                                const std::string& fallback);

}  // namespace tiff_detail
}  // namespace vorrelind

#pragma once

// An OpenEXR file opened for reading, by the whole reader and the reduced one alike: its headers
// checked before the library reads them, the library given threads its chunk buffers can afford,
// the channels a picture takes chosen (luminance and chroma through the library's RGBA
// interface), and each chunk checked before it is decompressed.

#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/exr/exr_chunk_check.h"
#include "imaging/exr/exr_header_check.h"
#include "imaging/exr/exr_streams.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind::exr_detail {

// How the picture's channels are read.
enum class ExrColours {
  Channels,         // the named channels straight into the rows
  LuminanceChroma,  // Y, RY, BY [, A] as RGB [A] through the library's RGBA interface
};

// Throws InvalidImage (or the reading's FileError) for a file whose headers are refused, or
// that is of a kind this program does not read (deep data, an ID manifest; see checkExrHeaders).
// Stays where it is: the library holds its stream's address.
class ExrOpening {
 public:
  explicit ExrOpening(const std::string& fileName);
  ExrOpening(const ExrOpening&) = delete;
  ExrOpening& operator=(const ExrOpening&) = delete;
  ~ExrOpening();

  const InputFile& file() const noexcept { return file_; }
  // The picture's size: its data window's.
  int width() const noexcept { return static_cast<int>(facts_.width); }
  int height() const noexcept { return static_cast<int>(facts_.height); }
  // The samples each row read holds.
  SampleFormat samples() const noexcept { return samples_; }
  // The rows the library decompresses together: a chunk's, or a row of tiles'.
  int unitRows() const noexcept { return unitRows_; }
  // The rows worth reading at once: whole chunks, enough that every thread has one.
  int pieceRows() const noexcept;

  // Reads picture rows [first, end) (0 is the data window's top row) into rows of samples(),
  // the first at `out` and each `stride` bytes after the one before (0 for a single row).
  // Throws InvalidImage for a chunk they lie in that the file does not fill, or that the library
  // cannot decode.
  void readRows(int first, int end, std::uint8_t* out, std::size_t stride);

 private:
  void readChannelRows(int first, int end, std::uint8_t* out, std::size_t stride);
  void readRgbaRows(int first, int end, std::uint8_t* out, std::size_t stride);

  InputFile file_;
  ExrHeaderFacts facts_;
  ExrInputStream stream_;
  std::unique_ptr<Imf::InputFile> exr_;
  std::unique_ptr<Imf::RgbaInputFile> rgba_;
  std::unique_ptr<ExrChunkCheck> chunks_;
  std::vector<const char*> names_;
  SampleFormat samples_;
  ExrColours colours_ = ExrColours::Channels;
  int unitRows_ = 1;
  std::vector<Imf::Rgba> rgbaRows_;
};

}  // namespace vorrelind::exr_detail

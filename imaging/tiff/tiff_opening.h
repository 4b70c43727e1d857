#pragma once

// A TIFF file's first directory opened for reading, by the whole reader and the reduced one
// alike: the claims its tags make checked against the file's size before libtiff opens it, its
// header read and checked, its samples and the way its rows are decoded chosen, and the strips or
// tiles that hold the rows to be read checked to lie inside the file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/files/input_file.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/pixel_memory.h"
#include "imaging/tiff/tiff_library.h"
#include "imaging/tiff/tiff_samples.h"

namespace vorrelind::tiff_detail {

// How rows are decoded: strips at a time, a row at a time (a large strip), rows of tiles, or
// libtiff's own conversion to 8-bit RGBA (CMYK, CIE Lab, YCbCr outside JPEG and the like).
enum class TiffPath { Strips, Scanlines, Tiles, Rgba };

// Throws InvalidImage (or the reading's FileError) for a file whose headers are refused. Stays
// where it is: libtiff holds its stream's address.
class TiffOpening {
 public:
  // Checks the file for reading its top rowsWanted(width) rows (all when rowsWanted is empty).
  TiffOpening(const std::string& fileName, const RowsWanted& rowsWanted);
  TiffOpening(const TiffOpening&) = delete;
  TiffOpening& operator=(const TiffOpening&) = delete;

  TIFF* tiff() const noexcept { return tiff_.get(); }
  const std::string& name() const noexcept { return name_; }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  // The top rows to be read.
  int rows() const noexcept { return rows_; }
  TiffPath path() const noexcept { return path_; }
  const StoredSamples& stored() const noexcept { return stored_; }
  // The bytes of a decoded row of one plane.
  std::uint64_t scanline() const noexcept { return scanline_; }
  // The planes read: of a file with one plane per sample, only those of the samples kept (libtiff
  // picks its own for the RGBA conversion), however many extra samples it has.
  std::uint64_t planes() const noexcept;
  // Rows a strip holds, 1 to the height.
  std::uint32_t rowsPerStrip() const;
  // Rows a row of tiles holds.
  int tileLength() const;
  // Decodes row y of an interleaved file stored in large strips (TiffPath::Scanlines).
  void decodeRow(int y, std::uint8_t* into) const;
  // Decodes rows [first, first + count) of one plane, which lie in one strip, into `into`.
  void decodeStrip(int first, int count, std::uint16_t plane, std::uint8_t* into) const;
  // The same for rows in one row of tiles, each tile decoded into `tile` (TIFFTileSize64 bytes)
  // first. Rows in `into` lie scanline() bytes apart.
  void decodeTileRow(int first, int count, std::uint16_t plane, std::uint8_t* tile,
                     std::uint8_t* into) const;
  // The file's ICC profile, empty when it has none.
  std::vector<std::uint8_t> iccProfile() const;

  template <typename T>
  T field(ttag_t tag) const {
    T value{};
    TIFFGetFieldDefaulted(tiff(), tag, &value);
    return value;
  }

  // Throws what the reading threw, else InvalidImage with libtiff's reason (or this one).
  [[noreturn]] void fail(const std::string& reason) const;
  // Refuses with our own reason, whatever libtiff said before.
  [[noreturn]] void refuse(const std::string& reason) const;

 private:
  // Refuses a well-formed file in a form this program does not read.
  [[noreturn]] void unsupported(const std::string& what) const;
  void chooseSamples();
  std::string compressionWords() const;
  // What the first sample past the colours is.
  std::uint16_t firstExtraKind() const;
  void choosePalette();
  void chooseRgba();
  // A file that claims more rows than its bytes could hold is refused before any is decoded.
  void checkClaim();
  void choosePath();
  void checkBlocks() const;
  void checkBlock(bool tiled, std::uint32_t block) const;

  std::string name_;
  InputFile file_;
  TiffStream stream_;
  TiffHandle tiff_;
  int width_ = 0;
  int height_ = 0;
  int rows_ = 0;
  std::uint16_t compression_ = COMPRESSION_NONE;
  std::uint64_t scanline_ = 0;
  StoredSamples stored_;
  TiffPath path_ = TiffPath::Strips;
};

// Zeroed memory for decoded rows, strips or tiles; a large buffer is touched only as far as
// libtiff decodes into it, so a file that claims more than it holds costs little of it.
PixelMemory tiffBuffer(std::uint64_t bytes);

// The whole reader of an opened file: its top opening->rows() rows into a bitmap.
std::unique_ptr<PictureRows> tiffRows(std::unique_ptr<TiffOpening> opening);

}  // namespace vorrelind::tiff_detail

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vorrelind {

class TBitmap;
struct PictureFormat;

namespace bmp_detail {
class BmpOpening;
}

extern const PictureFormat kBmpFormat;

// Decodes a whole BMP file held in memory. name is only used in messages. An empty file gives
// an empty bitmap (0 x 0). Throws InvalidImage ("<name> is not a valid bitmap: <reason>") for a
// malformed file and for formats not decoded; never allocates more than the file can justify.
std::unique_ptr<TBitmap> decodeBmp(std::span<const std::uint8_t> file, const std::string& name);

// How many of its top rows a reader needs of a bitmap of this width.
using BmpRowsWanted = std::function<int(int width)>;

// Reads and decodes a BMP file. Throws FileError when it cannot be read. With rowsWanted, an
// uncompressed file has only the pixels of its top rowsWanted(width) rows read from the disk,
// the others left black: for a caller that uses only part of a large image. The file is checked
// all the same, headers and length, so it is refused exactly when a whole read refuses it.
std::unique_ptr<TBitmap> readBmpFile(const std::string& fileName,
                                     const BmpRowsWanted& rowsWanted = {});

// A BMP file read in two steps, for a caller that starts on the rows read first while the others
// are still being read: the constructor reads and checks the headers and makes the bitmap, with
// the pixels of a large uncompressed file left for readRows() (any other file is decoded whole
// there). Refused exactly as readBmpFile refuses, by the constructor or by readRows(). rowsWanted
// as for readBmpFile.
class BmpFileReader {
 public:
  BmpFileReader(const std::string& fileName, const BmpRowsWanted& rowsWanted = {});
  // The same for a file already opened (see bmp_opening.h).
  BmpFileReader(std::unique_ptr<bmp_detail::BmpOpening> opening, const BmpRowsWanted& rowsWanted);
  ~BmpFileReader();
  BmpFileReader(const BmpFileReader&) = delete;
  BmpFileReader& operator=(const BmpFileReader&) = delete;

  // The bitmap; rows not read yet are zero.
  TBitmap& bitmap() noexcept;
  std::unique_ptr<TBitmap> take() noexcept;

  // Reads the pixels the constructor left, in the file's order (bottom row first in a bottom-up
  // file), a piece at a time: after each piece, rowsRead(first, end) tells that bitmap rows
  // [first, end) are all in place. Does nothing when nothing was left.
  void readRows(const std::function<void(int first, int end)>& rowsRead = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Encodes the bitmap as a BMP file in the bitmap's own form, in memory.
std::vector<std::uint8_t> encodeBmp(const TBitmap& bitmap);

// Saves safely (see saveFileSafely) exactly what encodeBmp gives, streamed from the bitmap's rows
// to the file without a copy of the whole file in memory.
void writeBmpFile(const TBitmap& bitmap, const std::string& fileName);

// The next piece of a bitmap being saved: one or more whole rows, in the order and layout the
// file holds them (bottom row first unless bmpRowsTopDown), valid until the next call.
using BmpRowSource = std::function<std::span<const std::uint8_t>()>;

// Saves safely the file writeBmpFile gives for a bitmap of layout's width, pixel format, palette
// and form but `height` rows, whose rows are made as the file is written: rows() is called for
// piece after piece until all rows are written, so a large picture can go to the file without
// ever being held whole, and large pieces go to the file without a copy. Whatever rows throws
// abandons the save and is passed on; pieces that are not whole rows, or more rows than height,
// throw std::logic_error.
void writeBmpFile(const TBitmap& layout, int height, const BmpRowSource& rows,
                  const std::string& fileName);

// The size of the file writeBmpFile writes for a bitmap of layout's form and `height` rows. Its
// size fields hold at most kBmpMaxFileBytes: a larger file is written with them zero, and
// readers refuse it.
std::uint64_t bmpFileBytes(const TBitmap& layout, int height);
inline constexpr std::uint64_t kBmpMaxFileBytes = 0xFFFFFFFFu;

// Whether a file saved in layout's form holds its rows top first (else bottom first).
bool bmpRowsTopDown(const TBitmap& layout);

}  // namespace vorrelind

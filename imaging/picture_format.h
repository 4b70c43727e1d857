#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "imaging/file_format.h"
#include "imaging/pixels/sample_format.h"
#include "imaging/save_settings.h"

namespace vorrelind {

class TBitmap;
class ReducedPictureRead;

// How many of its top rows a reader needs of a picture of this width.
using RowsWanted = std::function<int(int width)>;

// A picture file being read row by row, for a caller that starts on the rows read first. The
// opening reads and checks the headers and makes the bitmap, every pixel 0; readRows() reads the
// pixels. Refused exactly as a whole read refuses, by the opening or by readRows().
class PictureRows {
 public:
  virtual ~PictureRows() = default;

  // The bitmap; rows not read yet are zero.
  virtual TBitmap& bitmap() noexcept = 0;
  virtual std::unique_ptr<TBitmap> take() noexcept = 0;
  // Whether rows come bottom row first (a bottom-up BMP), else top row first.
  virtual bool bottomUp() const noexcept = 0;
  // Reads the pixels, a piece at a time: after each piece, rowsRead(first, end) tells that bitmap
  // rows [first, end) are all in place. Throws InvalidImage or FileError.
  virtual void readRows(const std::function<void(int first, int end)>& rowsRead = {}) = 0;

 protected:
  PictureRows() = default;
};

// The next rows of a picture being saved, in the format's row order (PictureFormat::bandOrder):
// rows 0 ... count-1 of *rows, stored top row first. The bitmap stays valid until the next call.
struct RowBand {
  const TBitmap* rows = nullptr;
  int count = 0;
};
using RowBands = std::function<RowBand()>;

enum class BandOrder { TopFirst, BottomFirst };

// Everything the programs know of one file format. Each format defines its descriptor in its own
// folder, giving what differs from the defaults; picture_formats.cpp lists them.
struct PictureFormat {
  std::string_view name;                         // "PNG", for messages
  std::string_view familyName;                   // the picture dialog's name for its files
  std::span<const std::string_view> extensions;  // lower case, the usual one first
  std::span<const FormatOption> options = {};    // its writing options

  // How many bytes of memory a texture's pixels commonly take per byte of its file (at most
  // twice its size for a BMP; a tenth of its pixels or less for a compressed format).
  std::uint64_t memoryPerFileByte = 12;

  // Opens a file for reading. With rowsWanted, only the top rowsWanted(width) rows are read: a
  // BMP file keeps its height with the other rows left black, any other format gets a bitmap of
  // only those rows. Throws FileError or InvalidImage.
  std::unique_ptr<PictureRows> (*openRows)(const std::string& fileName,
                                           const RowsWanted& rowsWanted);

  // The samples the format holds for pictures of these samples: the same where it can, else the
  // nearest it can (fewer bits, no alpha, integers for floats or floats for integers).
  SampleFormat (*heldSamples)(SampleFormat samples);
  // Whether it takes any unsampled bitmap as it is (palettes, channel masks), else only 24-bit BGR.
  bool holdsAnyUnsampled = false;
  // The layout of a new picture of this width that has alpha, zero rows high, where it is not a
  // sampled bitmap of the held samples with alpha (null).
  std::unique_ptr<TBitmap> (*alphaLayout)(int width) = nullptr;
  // Why a file of the format cannot hold a picture of layout's form and `height` rows ("a JPEG
  // file holds at most 65500 pixels a side, and ..."), or empty when it can; null: it holds any.
  std::string (*whyNotHeld)(const TBitmap& layout, int height) = nullptr;
  // The file's size, where it is known before it is written (uncompressed formats); else null.
  std::uint64_t (*knownFileBytes)(const TBitmap& layout, int height) = nullptr;

  // The order its writer takes rows in, for pictures of layout's form; null: top row first.
  BandOrder (*bandOrder)(const TBitmap& layout) = nullptr;
  // Saves safely a picture of layout's form and `height` rows, made as the file is written.
  // REQUIRES: the format holds layout (holdsLayout) and `height` rows (whyNotHeld).
  void (*writeRows)(const TBitmap& layout, int height, const RowBands& bands,
                    const std::string& fileName, const SaveSettings& settings);
  // Opens a file for a reduced read that fits a box (picture_preview_read.h); null: the whole
  // picture is read, then reduced.
  std::unique_ptr<ReducedPictureRead> (*openReduced)(const std::string& fileName, int boxWidth,
                                                     int boxHeight) = nullptr;
  // Saves a whole bitmap of a form it holds, where the format writes more of a bitmap than its
  // rows (a BMP's palette and form); null for the others, which go through writeRows.
  void (*writeWhole)(const TBitmap& bitmap, const std::string& fileName) = nullptr;
};

}  // namespace vorrelind

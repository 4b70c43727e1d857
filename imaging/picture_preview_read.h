#pragma once

// Reading a picture file only as large as it is shown: at most a box of pixels, for a preview.
// A reduced read goes through the file as a whole read does, but keeps only the rows and columns
// it shows and never holds the whole picture (a JPEG is decoded at a reduced DCT scale, PNG and
// TIFF rows and OpenEXR scanlines are decoded one at a time, a BMP's rows are read where they
// lie).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/file_format.h"

namespace vorrelind {

class TBitmap;

struct ReducedSize {
  int width = 0;
  int height = 0;
  bool operator==(const ReducedSize&) const = default;
};

// The size a width x height picture is shown at in a box: as large as fits with its aspect kept
// (each side rounded down, at least 1), but never larger than the picture.
ReducedSize reducedSize(int width, int height, int boxWidth, int boxHeight) noexcept;

// The pixels kept of a line of `length` source pixels shown as `count` pixels: for each one, the
// source pixel under its centre. REQUIRES: 0 < count <= length.
std::vector<int> reducedPicks(int length, int count);

// The bitmap reduced to the size by those picks, in the bitmap's own pixel format (colours
// exactly as they were). REQUIRES: the size is at most the bitmap's.
std::unique_ptr<TBitmap> reduceBitmap(const TBitmap& bitmap, ReducedSize size);

// Asked between pieces of a reduced read: false abandons the read (ReadAbandoned).
using KeepReading = std::function<bool()>;

class ReadAbandoned : public std::exception {
 public:
  const char* what() const noexcept override { return "the read was abandoned"; }
};

// A picture file opened for a reduced read: its headers are read and checked, its pixels not yet.
class ReducedPictureRead {
 public:
  virtual ~ReducedPictureRead() = default;

  // The picture's own size, as a whole read gives it.
  virtual int width() const noexcept = 0;
  virtual int height() const noexcept = 0;
  // About how many bytes read() goes through (compressed bytes read and rows decoded), for a
  // caller that chooses where to run it.
  virtual std::uint64_t workBytes() const noexcept = 0;
  // The picture reduced to fit the box (reducedSize), in the pixel format a whole read gives
  // (rows and columns picked as reducedPicks picks them; a JPEG's from its decoding at a reduced
  // scale). Refuses a file as a whole read refuses it when the damage lies in what it reads.
  // Throws ReadAbandoned as soon as keepReading says so. Call once.
  virtual std::unique_ptr<TBitmap> read(const KeepReading& keepReading = {}) = 0;

 protected:
  ReducedPictureRead() = default;
};

// Opens the file for a reduced read to fit a box of boxWidth x boxHeight pixels (both positive).
// Throws as openPictureRows does for a file whose headers are refused.
std::unique_ptr<ReducedPictureRead> openReducedPicture(FileFormat format,
                                                       const std::string& fileName, int boxWidth,
                                                       int boxHeight);

}  // namespace vorrelind

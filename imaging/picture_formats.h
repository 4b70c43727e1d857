#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imaging/file_format.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind {

class TBitmap;

enum class TiffCompression { None, Lzw, Deflate };
enum class ExrCompression { None, Zip, Piz, Dwaa };

// The usual settings of the formats' encoders; each format takes its own.
struct SaveSettings {
  int jpegQuality = 95;  // 1 ... 100
  int pngLevel = 1;      // 0 (none), 1 (fastest: runs only), 2 ... 9 (zlib's, 9 smallest)
  TiffCompression tiffCompression = TiffCompression::Deflate;
  ExrCompression exrCompression = ExrCompression::Zip;
};

// The text after the last dot of the file's own name (not of its folders), as written; empty
// when it has none.
std::string fileExtension(const std::string& fileName);

// The format a file's extension names, without regard to case: .bmp, .jpg/.jpeg, .png,
// .tif/.tiff, .exr. Nothing for any other name (icons and metafiles included).
std::optional<FileFormat> formatOfFileName(const std::string& fileName);
// The format an extension names ("png", "JPG"; without the dot).
std::optional<FileFormat> formatOfExtension(const std::string& extension);
// "BMP", "JPEG", "PNG", "TIFF", "OpenEXR", for messages.
const char* formatName(FileFormat format) noexcept;
// The extension a file of the format is usually given, without the dot: "bmp", "jpg", ...
const char* formatExtension(FileFormat format) noexcept;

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

// Opens a file of the format for reading. With rowsWanted, only the top rowsWanted(width) rows
// are read: a BMP file keeps its height with the other rows left black, any other format gets a
// bitmap of only those rows (as many as the file has). Throws FileError when the file cannot be
// read, InvalidImage ("<file> is not a valid <format> file: <reason>") when it is not a picture
// of the format or its pixels do not fit the limits (checkPictureSize).
std::unique_ptr<PictureRows> openPictureRows(FileFormat format, const std::string& fileName,
                                             const RowsWanted& rowsWanted = {});

// Reads the whole file into a bitmap that remembers the format (fileFormat()).
std::unique_ptr<TBitmap> readPictureFile(FileFormat format, const std::string& fileName);

// The largest picture a reader accepts: 2^31 pixels, and each side below 2^31. The rows actually
// kept must also fit in memory, which making the bitmap checks.
inline constexpr long long kMaxPicturePixels = 1LL << 31;
// Throws InvalidImage naming the file and format when width x height pixels exceed the limit or
// a side is not positive.
void checkPictureSize(const std::string& fileName, FileFormat format, long long width,
                      long long height);

// The next rows of a picture being saved, top row first: rows 0 ... count-1 of *rows. The bitmap
// stays valid until the next call.
struct RowBand {
  const TBitmap* rows = nullptr;
  int count = 0;
};
using RowBands = std::function<RowBand()>;

// The samples a file of the format holds for pictures of these samples: the same where it can,
// else the nearest it can (fewer bits, no alpha, integers for floats or floats for integers).
SampleFormat heldSamples(FileFormat format, SampleFormat samples);
// Whether the format's writer takes bitmaps of layout's pixel format as they are: a BMP takes any
// unsampled bitmap, every format takes 24-bit BGR, and a sampled bitmap goes where its samples
// are held.
bool holdsLayout(FileFormat format, const TBitmap& layout);
// Throws ImagingError naming the file when the format cannot hold a picture of this size (a JPEG
// side past 65500, a BMP past 4 GiB, ...), before any work.
void checkFormatHolds(FileFormat format, const TBitmap& layout, int height,
                      const std::string& fileName);

// Saves safely (saveFileSafely) a picture of layout's width, pixel format and ICC profile and
// `height` rows, whose rows bands() gives top row first, piece after piece, so the picture is
// never held whole. REQUIRES: holdsLayout(format, layout); not BMP, which writeBmpFile streams in
// its own row order. Whatever bands throws abandons the save and is passed on.
void writePictureRows(FileFormat format, const TBitmap& layout, int height, const RowBands& bands,
                      const std::string& fileName, const SaveSettings& settings = {});

// Saves the whole bitmap in the format (converted first when the format cannot hold it as it is).
void writePictureFile(const TBitmap& bitmap, FileFormat format, const std::string& fileName,
                      const SaveSettings& settings = {});

// A copy of the bitmap converted to the format's held pixel format (see heldSamples), or null
// when the format holds it as it is.
std::unique_ptr<TBitmap> convertedFor(FileFormat format, const TBitmap& bitmap);

}  // namespace vorrelind

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "imaging/file_format.h"
#include "imaging/picture_format.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind {

class TBitmap;

// Every format the programs read and write pictures in, BMP first (a new bitmap is saved as one).
std::span<const FileFormat> pictureFormats() noexcept;
// The format of a bitmap not read from a file.
FileFormat defaultFormat() noexcept;

// The text after the last dot of the file's own name (not of its folders), as written; empty
// when it has none.
std::string fileExtension(const std::string& fileName);

// The format a file's extension names, without regard to case (.bmp, .jpg, .jpeg, .png, ...).
// Nothing for any other name (icons and metafiles included).
std::optional<FileFormat> formatOfFileName(const std::string& fileName);
// The format an extension names ("png", "JPG"; without the dot).
std::optional<FileFormat> formatOfExtension(const std::string& extension);
// "BMP", "JPEG", "PNG", "TIFF", "OpenEXR", for messages.
const char* formatName(FileFormat format) noexcept;
// The extension a file of the format is usually given, without the dot: "bmp", "jpg", ...
const char* formatExtension(FileFormat format) noexcept;

// Opens a file of the format for reading (PictureFormat::openRows). Throws FileError when the
// file cannot be read, InvalidImage ("<file> is not a valid <format> file: <reason>") when it is
// not a picture of the format or its pixels do not fit the limits (checkPictureSize).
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

// The samples a file of the format holds for pictures of these samples.
SampleFormat heldSamples(FileFormat format, SampleFormat samples);
// Whether the format's writer takes bitmaps of layout's pixel format as they are: a BMP takes any
// unsampled bitmap, every format takes 24-bit BGR, and a sampled bitmap goes where its samples
// are held.
bool holdsLayout(FileFormat format, const TBitmap& layout);
// The layout of a new picture of the format, this wide, for these samples, with an alpha channel
// where they have none; zero rows high.
std::unique_ptr<TBitmap> newAlphaLayout(FileFormat format, int width, SampleFormat samples);
// Why the format cannot hold a picture of layout's form and `height` rows, or empty when it can.
std::string whyNotHeld(FileFormat format, const TBitmap& layout, int height);
// Throws ImagingError "Cannot write <fileName>: <why>" when the format cannot hold a picture of
// this size (a JPEG side past 65500, a BMP past 4 GiB, ...), before any work.
void checkFormatHolds(FileFormat format, const TBitmap& layout, int height,
                      const std::string& fileName);
// The size of the file a picture of layout's form and `height` rows makes, where the format
// knows it before writing; nothing otherwise.
std::optional<std::uint64_t> knownFileBytes(FileFormat format, const TBitmap& layout, int height);
// The order the format's writer takes the rows of a picture of layout's form in.
BandOrder bandOrder(FileFormat format, const TBitmap& layout);

// Saves safely (saveFileSafely) a picture of layout's width, pixel format, ICC profile and form
// and `height` rows, whose rows bands() gives in bandOrder(format, layout), piece after piece, so
// the picture is never held whole. REQUIRES: holdsLayout(format, layout). Whatever bands throws
// abandons the save and is passed on.
void writePictureRows(FileFormat format, const TBitmap& layout, int height, const RowBands& bands,
                      const std::string& fileName, const SaveSettings& settings = {});

// Saves the whole bitmap in the format (converted first when the format cannot hold it as it is).
void writePictureFile(const TBitmap& bitmap, FileFormat format, const std::string& fileName,
                      const SaveSettings& settings = {});

// A copy of the bitmap converted to the format's held pixel format (see heldSamples), or null
// when the format holds it as it is.
std::unique_ptr<TBitmap> convertedFor(FileFormat format, const TBitmap& bitmap);

}  // namespace vorrelind

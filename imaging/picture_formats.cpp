/*
 * Routes picture operations to the descriptor of their format: a FileFormat is a pointer to a
 * record of properties and functions, and the functions here call through it. Name lookup turns an
 * extension into such a pointer. Reading opens the rows, decodes them and takes the finished
 * bitmap; writing converts the bitmap when the format does not take its layout, then hands the
 * pixels to the format's writer. Optional descriptor entries are tested for null before use and
 * have a default here. The table is constant, so there is no shared state to guard.
 */
#include "imaging/picture_formats.h"

#include <cctype>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/exr/exr_io.h"
#include "imaging/jpeg/jpeg_io.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "imaging/png/png_io.h"
#include "imaging/tiff/tiff_io.h"

namespace vorrelind {
namespace {

// Every format, once. A new format is its folder's descriptor and a line here.
constexpr FileFormat kFormats[] = {
    &kBmpFormat, &kJpegFormat, &kPngFormat, &kTiffFormat, &kExrFormat,
};

}  // namespace

std::span<const FileFormat> pictureFormats() noexcept {
  return kFormats;
}

FileFormat defaultFormat() noexcept {
  // Position counts: putting another entry first changes what TBitmap::SaveToFile writes for a
  // bitmap with no format set.
  return kFormats[0];
}

std::optional<FileFormat> formatOfExtension(const std::string& extension) {
  std::string key = extension;
  // tolower is undefined for negative values other than EOF, so each char passes through unsigned
  // char. Only the key is lowered, so the descriptors must list their extensions in lower case to
  // match.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const FileFormat format : kFormats) {
    for (const std::string_view known : format->extensions)
      if (known == key) return format;
  }
  return std::nullopt;
}

std::string fileExtension(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = fileName.rfind('.');
  // In "a.b/photo" the name starts at 4 and the last dot is at 1, so the dot belongs to the folder
  // and there is no extension.
  if (dot == std::string::npos || dot < nameStart) return {};
  // A trailing dot gives an empty string, just as no dot does. A leading dot counts too, so ".png"
  // gives "png".
  return fileName.substr(dot + 1);
}

std::optional<FileFormat> formatOfFileName(const std::string& fileName) {
  const std::string extension = fileExtension(fileName);
  if (extension.empty()) return std::nullopt;
  return formatOfExtension(extension);
}

const char* formatName(FileFormat format) noexcept {
  // The pointer goes out without a length, so the descriptor's text must be null-terminated.
  return format->name.data();
}

const char* formatExtension(FileFormat format) noexcept {
  // The order of a descriptor's extensions matters, as the first is the one offered, and the list
  // must hold at least one.
  return format->extensions.front().data();
}

std::unique_ptr<PictureRows> openPictureRows(FileFormat format, const std::string& fileName,
                                             const RowsWanted& rowsWanted) {
  return format->openRows(fileName, rowsWanted);
}

std::unique_ptr<TBitmap> readPictureFile(FileFormat format, const std::string& fileName) {
  const std::unique_ptr<PictureRows> rows = openPictureRows(format, fileName);
  // Decoding comes before take(), which hands over the bitmap the rows were read into.
  rows->readRows();
  std::unique_ptr<TBitmap> bitmap = rows->take();
  // Remembering the format lets a later SaveToFile write the picture back in the format it came
  // in.
  bitmap->setFileFormat(format);
  return bitmap;
}

void checkPictureSize(const std::string& fileName, FileFormat format, long long width,
                      long long height) {
  const std::string kind = std::string(formatName(format)) + " file";
  if (width <= 0 || height <= 0) {
    failInvalidImage(fileName, kind,
                     "it is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, which is no picture");
  }
  // Both sides are tested before the product, so the multiplication only sees sides below 2^31 and
  // stays below 2^62. 65536 x 32768 is exactly 2^31 and passes; one more row is refused.
  if (width >= (1LL << 31) || height >= (1LL << 31) || width * height > kMaxPicturePixels) {
    failInvalidImage(fileName, kind,
                     "it is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than the 2^31 pixels pictures are limited to");
  }
}

SampleFormat heldSamples(FileFormat format, SampleFormat samples) {
  return format->heldSamples(samples);
}

bool holdsLayout(FileFormat format, const TBitmap& layout) {
  if (!layout.isSampled()) {
    if (format->holdsAnyUnsampled) return true;
    return layout.bitsPerPixel() == 24 && heldSamples(format, kRgb8) == kRgb8;
  }
  // A sampled layout fits when heldSamples gives it back unchanged. Formats that take any
  // unsampled layout refuse every sampled one, so convertedFor converts those.
  return !format->holdsAnyUnsampled &&
         heldSamples(format, layout.sampleFormat()) == layout.sampleFormat();
}

std::unique_ptr<TBitmap> newAlphaLayout(FileFormat format, int width, SampleFormat samples) {
  // A format with its own alpha layout decides alone; samples is then ignored.
  if (format->alphaLayout) return format->alphaLayout(width);
  // Adds one channel only where alpha is missing, so three channels without alpha become four.
  // heldSamples may still change the result to something the format can store.
  const SampleFormat withAlpha{samples.hasAlpha() ? samples.channels : samples.channels + 1,
                               samples.type};
  return std::make_unique<TBitmap>(width, 0, heldSamples(format, withAlpha));
}

std::string whyNotHeld(FileFormat format, const TBitmap& layout, int height) {
  // No function means no limits, and the empty string lets checkFormatHolds pass.
  return format->whyNotHeld ? format->whyNotHeld(layout, height) : std::string();
}

void checkFormatHolds(FileFormat format, const TBitmap& layout, int height,
                      const std::string& fileName) {
  const std::string why = whyNotHeld(format, layout, height);
  if (!why.empty()) throw ImagingError("Cannot write " + fileName + ": " + why);
}

std::optional<std::uint64_t> knownFileBytes(FileFormat format, const TBitmap& layout, int height) {
  if (!format->knownFileBytes) return std::nullopt;
  return format->knownFileBytes(layout, height);
}

BandOrder bandOrder(FileFormat format, const TBitmap& layout) {
  return format->bandOrder ? format->bandOrder(layout) : BandOrder::TopFirst;
}

void writePictureRows(FileFormat format, const TBitmap& layout, int height, const RowBands& bands,
                      const std::string& fileName, const SaveSettings& settings) {
  // Refuses first, so neither the writer nor bands is called for a picture the format cannot hold.
  checkFormatHolds(format, layout, height, fileName);
  format->writeRows(layout, height, bands, fileName, settings);
}

std::unique_ptr<TBitmap> convertedFor(FileFormat format, const TBitmap& bitmap) {
  if (holdsLayout(format, bitmap)) return nullptr;
  // An unsampled bitmap's colours are 8-bit RGB, which not every format holds (OpenEXR).
  return convertBitmap(bitmap,
                       heldSamples(format, bitmap.isSampled() ? bitmap.sampleFormat() : kRgb8));
}

void writePictureFile(const TBitmap& bitmap, FileFormat format, const std::string& fileName,
                      const SaveSettings& settings) {
  const std::unique_ptr<TBitmap> converted = convertedFor(format, bitmap);
  // converted owns the copy, if any, and must live until the write ends because held only refers
  // to it.
  const TBitmap& held = converted ? *converted : bitmap;
  // A format's whole-bitmap writer takes precedence over the banded path and receives no settings.
  if (format->writeWhole) return format->writeWhole(held, fileName);
  // The whole bitmap goes out as a single band; the next call returns an empty band to mark the
  // end. The lambda captures locals by reference, so it must not be called after this function
  // returns.
  bool given = false;
  writePictureRows(
      format, held, held.Height(),
      [&]() -> RowBand {
        if (given) return {};
        given = true;
        return {&held, held.Height()};
      },
      fileName, settings);
}

FileFormat TBitmap::fileFormat() const noexcept {
  return fileFormat_ != nullptr ? fileFormat_ : defaultFormat();
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  writePictureFile(*this, fileFormat(), fileName);
}

}  // namespace vorrelind

#include "imaging/picture_formats.h"

#include <algorithm>
#include <cctype>
#include <string_view>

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

struct FormatEntry {
  std::string_view extension;  // lower case
  FileFormat format;
};

constexpr FormatEntry kExtensions[] = {
    {"bmp", FileFormat::Bmp}, {"jpg", FileFormat::Jpeg}, {"jpeg", FileFormat::Jpeg},
    {"png", FileFormat::Png}, {"tif", FileFormat::Tiff}, {"tiff", FileFormat::Tiff},
    {"exr", FileFormat::Exr},
};

// JPEG's own limit on a side.
constexpr int kJpegMaxSide = 65500;

// A BMP file's rows, in the order the file holds them.
class BmpRows final : public PictureRows {
 public:
  BmpRows(const std::string& fileName, const RowsWanted& rowsWanted)
      : reader_(fileName, rowsWanted), bottomUp_(!bmpRowsTopDown(reader_.bitmap())) {}
  TBitmap& bitmap() noexcept override { return reader_.bitmap(); }
  std::unique_ptr<TBitmap> take() noexcept override { return reader_.take(); }
  bool bottomUp() const noexcept override { return bottomUp_; }
  void readRows(const std::function<void(int first, int end)>& rowsRead) override {
    reader_.readRows(rowsRead);
  }

 private:
  BmpFileReader reader_;
  bool bottomUp_;
};

}  // namespace

std::optional<FileFormat> formatOfExtension(const std::string& extension) {
  std::string key = extension;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const FormatEntry& entry : kExtensions)
    if (entry.extension == key) return entry.format;
  return std::nullopt;
}

std::string fileExtension(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return {};
  return fileName.substr(dot + 1);
}

std::optional<FileFormat> formatOfFileName(const std::string& fileName) {
  const std::string extension = fileExtension(fileName);
  if (extension.empty()) return std::nullopt;
  return formatOfExtension(extension);
}

const char* formatName(FileFormat format) noexcept {
  switch (format) {
    case FileFormat::Bmp:
      return "BMP";
    case FileFormat::Jpeg:
      return "JPEG";
    case FileFormat::Png:
      return "PNG";
    case FileFormat::Tiff:
      return "TIFF";
    case FileFormat::Exr:
      return "OpenEXR";
  }
  return "picture";
}

const char* formatExtension(FileFormat format) noexcept {
  switch (format) {
    case FileFormat::Bmp:
      return "bmp";
    case FileFormat::Jpeg:
      return "jpg";
    case FileFormat::Png:
      return "png";
    case FileFormat::Tiff:
      return "tif";
    case FileFormat::Exr:
      return "exr";
  }
  return "";
}

std::unique_ptr<PictureRows> openPictureRows(FileFormat format, const std::string& fileName,
                                             const RowsWanted& rowsWanted) {
  switch (format) {
    case FileFormat::Bmp:
      return std::make_unique<BmpRows>(fileName, rowsWanted);
    case FileFormat::Jpeg:
      return openJpegRows(fileName, rowsWanted);
    case FileFormat::Png:
      return openPngRows(fileName, rowsWanted);
    case FileFormat::Tiff:
      return openTiffRows(fileName, rowsWanted);
    case FileFormat::Exr:
      return openExrRows(fileName, rowsWanted);
  }
  throw ImagingError("Cannot load " + fileName + ": unknown file format");
}

std::unique_ptr<TBitmap> readPictureFile(FileFormat format, const std::string& fileName) {
  if (format == FileFormat::Bmp) return readBmpFile(fileName);
  const std::unique_ptr<PictureRows> rows = openPictureRows(format, fileName);
  rows->readRows();
  std::unique_ptr<TBitmap> bitmap = rows->take();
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
  if (width >= (1LL << 31) || height >= (1LL << 31) || width * height > kMaxPicturePixels) {
    failInvalidImage(fileName, kind,
                     "it is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than the 2^31 pixels pictures are limited to");
  }
}

SampleFormat heldSamples(FileFormat format, SampleFormat samples) {
  switch (format) {
    case FileFormat::Bmp:
      return kRgb8;
    case FileFormat::Jpeg:
      return SampleFormat{samples.isGrey() ? 1 : 3, SampleType::U8};
    case FileFormat::Png:
      return SampleFormat{samples.channels, samples.isFloat() ? SampleType::U16 : samples.type};
    case FileFormat::Tiff:
      return SampleFormat{samples.channels,
                          samples.type == SampleType::F16 ? SampleType::F32 : samples.type};
    case FileFormat::Exr:
      return SampleFormat{samples.channels, samples.type == SampleType::U8    ? SampleType::F16
                                            : samples.type == SampleType::U16 ? SampleType::F32
                                                                              : samples.type};
  }
  return samples;
}

bool holdsLayout(FileFormat format, const TBitmap& layout) {
  if (!layout.isSampled()) {
    if (format == FileFormat::Bmp) return true;
    return layout.bitsPerPixel() == 24 && heldSamples(format, kRgb8) == kRgb8;
  }
  return format != FileFormat::Bmp &&
         heldSamples(format, layout.sampleFormat()) == layout.sampleFormat();
}

void checkFormatHolds(FileFormat format, const TBitmap& layout, int height,
                      const std::string& fileName) {
  const int width = layout.Width();
  switch (format) {
    case FileFormat::Bmp:
      if (bmpFileBytes(layout, height) > kBmpMaxFileBytes) {
        throw ImagingError("Cannot write " + fileName + ": a BMP file holds at most 4 GiB, and " +
                           std::to_string(width) + " x " + std::to_string(height) +
                           " pixels take more");
      }
      return;
    case FileFormat::Jpeg:
      if (width > kJpegMaxSide || height > kJpegMaxSide) {
        throw ImagingError("Cannot write " + fileName + ": a JPEG file holds at most " +
                           std::to_string(kJpegMaxSide) + " pixels a side, and this picture is " +
                           std::to_string(width) + " x " + std::to_string(height));
      }
      return;
    case FileFormat::Png:
    case FileFormat::Tiff:
    case FileFormat::Exr:
      return;
  }
}

void writePictureRows(FileFormat format, const TBitmap& layout, int height, const RowBands& bands,
                      const std::string& fileName, const SaveSettings& settings) {
  checkFormatHolds(format, layout, height, fileName);
  switch (format) {
    case FileFormat::Bmp:
      break;
    case FileFormat::Jpeg:
      return writeJpegRows(layout, height, bands, fileName, settings);
    case FileFormat::Png:
      return writePngRows(layout, height, bands, fileName, settings);
    case FileFormat::Tiff:
      return writeTiffRows(layout, height, bands, fileName, settings);
    case FileFormat::Exr:
      return writeExrRows(layout, height, bands, fileName, settings);
  }
  throw std::logic_error("BMP files are streamed by writeBmpFile");
}

std::unique_ptr<TBitmap> convertedFor(FileFormat format, const TBitmap& bitmap) {
  if (holdsLayout(format, bitmap)) return nullptr;
  const SampleFormat samples =
      bitmap.isSampled() ? heldSamples(format, bitmap.sampleFormat()) : kRgb8;
  return convertBitmap(bitmap, samples);
}

void writePictureFile(const TBitmap& bitmap, FileFormat format, const std::string& fileName,
                      const SaveSettings& settings) {
  const std::unique_ptr<TBitmap> converted = convertedFor(format, bitmap);
  const TBitmap& held = converted ? *converted : bitmap;
  if (format == FileFormat::Bmp) return writeBmpFile(held, fileName);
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

void TBitmap::SaveToFile(const std::string& fileName) const {
  writePictureFile(*this, fileFormat_, fileName);
}

}  // namespace vorrelind

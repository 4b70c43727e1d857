#include "imaging/picture.h"

#include <cctype>
#include <string_view>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/icon/icon.h"
#include "imaging/metafile/metafile.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {

namespace {

using Reader = std::unique_ptr<TGraphic> (*)(const std::string& fileName);

std::unique_ptr<TGraphic> readBitmap(const std::string& fileName) {
  return readBmpFile(fileName);
}

template <FileFormat format>
std::unique_ptr<TGraphic> readRaster(const std::string& fileName) {
  return readPictureFile(format, fileName);
}

std::unique_ptr<TGraphic> readIcon(const std::string& fileName) {
  return readIconFile(fileName);
}

std::unique_ptr<TGraphic> readMetafile(const std::string& fileName) {
  return readMetafileFile(fileName);
}

struct ReaderEntry {
  std::string_view extension;  // lower case
  Reader read;
};

constexpr ReaderEntry kReaders[] = {
    {"bmp", readBitmap},
    {"jpg", readRaster<FileFormat::Jpeg>},
    {"jpeg", readRaster<FileFormat::Jpeg>},
    {"png", readRaster<FileFormat::Png>},
    {"tif", readRaster<FileFormat::Tiff>},
    {"tiff", readRaster<FileFormat::Tiff>},
    {"exr", readRaster<FileFormat::Exr>},
    {"ico", readIcon},
    {"wmf", readMetafile},
    {"emf", readMetafile},
};

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Reader readerFor(const std::string& fileName) {
  const std::string extension = fileExtension(fileName);
  const std::string key = lowerCase(extension);
  for (const ReaderEntry& entry : kReaders) {
    if (entry.extension == key) return entry.read;
  }
  if (extension.empty()) {
    throw ImagingError(
        "Cannot load " + fileName +
        ": the file name has no picture extension (.bmp, .jpg, .png, .tif, .exr, .ico, "
        ".wmf or .emf)");
  }
  throw ImagingError("Cannot load " + fileName + ": unknown picture file extension (." + extension +
                     ")");
}

std::string describe(GraphicKind kind) {
  switch (kind) {
    case GraphicKind::Bitmap:
      return "A bitmap";
    case GraphicKind::Icon:
      return "An icon";
    case GraphicKind::Metafile:
      return "A metafile";
  }
  return "This picture";
}

}  // namespace

bool IsBitmapFileName(const std::string& fileName) {
  return lowerCase(fileExtension(fileName)) == "bmp";
}

void TPicture::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TGraphic> loaded = readerFor(fileName)(fileName);
  graphic_ = std::move(loaded);
}

void TPicture::SaveToFile(const std::string& fileName) const {
  if (graphic_) graphic_->SaveToFile(fileName);
}

int TPicture::Width() const noexcept {
  return graphic_ ? graphic_->Width() : 0;
}

int TPicture::Height() const noexcept {
  return graphic_ ? graphic_->Height() : 0;
}

TBitmap& TPicture::BitmapForPixels(int width, int height) {
  if (!graphic_) graphic_ = TBitmap::White(width, height);
  if (graphic_->Kind() != GraphicKind::Bitmap) {
    throw NoPixelAccess(
        describe(graphic_->Kind()) +
        " is not a bitmap, so it cannot be projected: choose a BMP, JPEG, PNG, TIFF or "
        "OpenEXR picture");
  }
  return static_cast<TBitmap&>(*graphic_);
}

}  // namespace vorrelind

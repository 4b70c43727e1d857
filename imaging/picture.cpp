/*
 * Picks a reader by a file name's extension, holds the one graphic it returns, and passes size and
 * save requests on to it. Loading asks the bitmap formats first, then the small table of other
 * readers, and throws ImagingError when neither knows the extension. Pixel access goes through the
 * graphic's kind, so an icon or metafile can be held and saved but not handed out as a bitmap.
 */
#include "imaging/picture.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/errors.h"
#include "imaging/icon/icon.h"
#include "imaging/metafile/metafile.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {

namespace {

using Reader = std::unique_ptr<TGraphic> (*)(const std::string& fileName);

// Gives the icon reader the exact signature of Reader, so that its address can stand in the table.
std::unique_ptr<TGraphic> readIcon(const std::string& fileName) {
  return readIconFile(fileName);
}

std::unique_ptr<TGraphic> readMetafile(const std::string& fileName) {
  return readMetafileFile(fileName);
}

// The pictures that are not bitmaps; bitmaps are read in every picture format.
struct ReaderEntry {
  std::string_view extension;  // lower case
  Reader read;
};

constexpr ReaderEntry kOtherReaders[] = {
    {"ico", readIcon},
    {"wmf", readMetafile},
    {"emf", readMetafile},
};

std::string lowerCase(std::string text) {
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 may
  // be, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// ".bmp, .jpg, ..., .wmf or .emf": the usual extension of each kind of picture.
std::string knownExtensions() {
  std::vector<std::string> names;
  for (const FileFormat format : pictureFormats()) names.push_back(formatExtension(format));
  for (const ReaderEntry& entry : kOtherReaders) names.emplace_back(entry.extension);
  std::string list;
  // The first name gets no separator, even when it is also the last: bmp, wmf, emf gives ".bmp,
  // .wmf or .emf".
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + ("." + names[i]);
  return list;
}

std::unique_ptr<TGraphic> readGraphic(const std::string& fileName) {
  const std::string extension = fileExtension(fileName);
  if (const std::optional<FileFormat> format = formatOfExtension(extension))
    return readPictureFile(*format, fileName);
  // The table's extensions are lower case and compared exactly, so "WMF" must become "wmf" here to
  // match.
  const std::string key = lowerCase(extension);
  for (const ReaderEntry& entry : kOtherReaders) {
    if (entry.extension == key) return entry.read(fileName);
  }
  if (extension.empty()) {
    throw ImagingError("Cannot load " + fileName + ": the file name has no picture extension (" +
                       knownExtensions() + ")");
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
  // Formats are told apart by the address of their descriptor, not by its contents.
  return formatOfFileName(fileName) == &kBmpFormat;
}

void TPicture::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TGraphic> loaded = readGraphic(fileName);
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
  // The size counts only for an empty picture; a held graphic keeps its own.
  if (!graphic_) graphic_ = TBitmap::White(width, height);
  if (graphic_->Kind() != GraphicKind::Bitmap) {
    throw NoPixelAccess(
        describe(graphic_->Kind()) +
        " is not a bitmap, so it cannot be projected: choose a BMP, JPEG, PNG, TIFF or "
        "OpenEXR picture");
  }
  // The cast is unchecked and relies on the kind test above. The reference lasts only until
  // another graphic replaces this one.
  return static_cast<TBitmap&>(*graphic_);
}

}  // namespace vorrelind

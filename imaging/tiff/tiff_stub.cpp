/*
 * Implements the TIFF row reader and writer entry points as refusals: both always throw an
 * ImagingError naming the file, before touching any file.
 */
#include "imaging/tiff/tiff_io.h"

#include "imaging/errors.h"

namespace vorrelind {

std::unique_ptr<PictureRows> openTiffRows(const std::string& fileName, const RowsWanted&) {
  throw ImagingError("Cannot load " + fileName + ": Tiff files are not read yet");
}

void writeTiffRows(const TBitmap&, int, const RowBands&, const std::string& fileName,
                   const SaveSettings&) {
  throw ImagingError("Cannot write " + fileName + ": Tiff files are not written yet");
}

}  // namespace vorrelind

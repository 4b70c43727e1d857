/*
 * Answers each load or save of an OpenEXR file with an ImagingError; it defines the same functions
 * as the reader and writer, so a program links one or the other.
 */
#include "imaging/exr/exr_io.h"

#include "imaging/errors.h"

namespace vorrelind {

std::unique_ptr<PictureRows> openExrRows(const std::string& fileName, const RowsWanted&) {
  throw ImagingError("Cannot load " + fileName + ": Exr files are not read yet");
}

void writeExrRows(const TBitmap&, int, const RowBands&, const std::string& fileName,
                  const SaveSettings&) {
  throw ImagingError("Cannot write " + fileName + ": Exr files are not written yet");
}

}  // namespace vorrelind

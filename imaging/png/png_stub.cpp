/*
 * Answers both PNG entry points by throwing ImagingError with the file's name in it, before a file
 * is opened or a row band asked for.
 */
#include "imaging/png/png_io.h"

#include "imaging/errors.h"

namespace vorrelind {

std::unique_ptr<PictureRows> openPngRows(const std::string& fileName, const RowsWanted&) {
  throw ImagingError("Cannot load " + fileName + ": Png files are not read yet");
}

void writePngRows(const TBitmap&, int, const RowBands&, const std::string& fileName,
                  const SaveSettings&) {
  throw ImagingError("Cannot write " + fileName + ": Png files are not written yet");
}

}  // namespace vorrelind

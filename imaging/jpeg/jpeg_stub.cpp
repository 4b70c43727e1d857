/*
 * Answers each request to read or write a JPEG with an ImagingError naming the file, before
 * opening it or asking for a band.
 */
#include "imaging/jpeg/jpeg_io.h"

#include "imaging/errors.h"

namespace vorrelind {

std::unique_ptr<PictureRows> openJpegRows(const std::string& fileName, const RowsWanted&) {
  throw ImagingError("Cannot load " + fileName + ": Jpeg files are not read yet");
}

void writeJpegRows(const TBitmap&, int, const RowBands&, const std::string& fileName,
                   const SaveSettings&) {
  throw ImagingError("Cannot write " + fileName + ": Jpeg files are not written yet");
}

}  // namespace vorrelind

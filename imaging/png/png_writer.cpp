#include "imaging/errors.h"
#include "imaging/png/png_io.h"

namespace vorrelind {

void writePngRows(const TBitmap&, int, const RowBands&, const std::string& fileName,
                  const SaveSettings&) {
  throw ImagingError("Cannot write " + fileName + ": PNG files are not written yet");
}

}  // namespace vorrelind

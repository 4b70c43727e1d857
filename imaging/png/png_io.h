#pragma once

#include <memory>
#include <string>

#include "imaging/picture_formats.h"

namespace vorrelind {

class TBitmap;

extern const PictureFormat kPngFormat;
extern const FormatOption kPngCompression;

// Opens a Png file for reading row by row (see openPictureRows).
std::unique_ptr<PictureRows> openPngRows(const std::string& fileName, const RowsWanted& rowsWanted);

// Saves a Png file band by band (see writePictureRows).
void writePngRows(const TBitmap& layout, int height, const RowBands& bands,
                  const std::string& fileName, const SaveSettings& settings);

}  // namespace vorrelind

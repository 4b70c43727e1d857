#pragma once

#include <memory>
#include <string>

#include "imaging/picture_formats.h"

namespace vorrelind {

class TBitmap;

extern const PictureFormat kJpegFormat;
extern const FormatOption kJpegQuality;

// Opens a Jpeg file for reading row by row (see openPictureRows).
std::unique_ptr<PictureRows> openJpegRows(const std::string& fileName,
                                          const RowsWanted& rowsWanted);

// Saves a Jpeg file band by band (see writePictureRows).
void writeJpegRows(const TBitmap& layout, int height, const RowBands& bands,
                   const std::string& fileName, const SaveSettings& settings);

}  // namespace vorrelind

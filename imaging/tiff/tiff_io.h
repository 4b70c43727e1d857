#pragma once

#include <memory>
#include <string>

#include "imaging/picture_formats.h"

namespace vorrelind {

class TBitmap;

// Opens a Tiff file for reading row by row (see openPictureRows).
std::unique_ptr<PictureRows> openTiffRows(const std::string& fileName,
                                          const RowsWanted& rowsWanted);

// Saves a Tiff file band by band (see writePictureRows).
void writeTiffRows(const TBitmap& layout, int height, const RowBands& bands,
                   const std::string& fileName, const SaveSettings& settings);

}  // namespace vorrelind

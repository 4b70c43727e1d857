#pragma once

#include <memory>
#include <string>

#include "imaging/picture_formats.h"

namespace vorrelind {

class TBitmap;

extern const PictureFormat kTiffFormat;
extern const FormatOption kTiffCompressionOption;
enum class TiffCompression { None, Lzw, Deflate };
// The compression the settings choose.
TiffCompression tiffCompression(const SaveSettings& settings);
// The settings with this compression chosen.
SaveSettings withTiffCompression(TiffCompression compression, SaveSettings settings = {});

// Opens a Tiff file for reading row by row (see openPictureRows).
std::unique_ptr<PictureRows> openTiffRows(const std::string& fileName,
                                          const RowsWanted& rowsWanted);

// Saves a Tiff file band by band (see writePictureRows).
void writeTiffRows(const TBitmap& layout, int height, const RowBands& bands,
                   const std::string& fileName, const SaveSettings& settings);

}  // namespace vorrelind

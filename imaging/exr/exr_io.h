#pragma once

#include <memory>
#include <string>

#include "imaging/picture_formats.h"

namespace vorrelind {

class TBitmap;

extern const PictureFormat kExrFormat;
extern const FormatOption kExrCompressionOption;
enum class ExrCompression { None, Zip, Piz, Dwaa };
// The compression the settings choose.
ExrCompression exrCompression(const SaveSettings& settings);
// The settings with this compression chosen.
SaveSettings withExrCompression(ExrCompression compression, SaveSettings settings = {});

// Opens an OpenEXR file for reading row by row (see openPictureRows). The first part of a
// scanline or tiled file is read, its R, G, B and A channels, or Y and A, into a sampled bitmap
// of half floats when every channel is HALF, else of floats (UINT samples become floats). A file
// with only some of R, G and B reads as RGB with the others 0; luminance and chroma (Y, RY, BY)
// read as half RGB[A] through the library's RGBA interface. The picture is the data window: the
// display window is not used. OpenEXR has no standard place for an ICC profile, so the bitmap
// gets none.
std::unique_ptr<PictureRows> openExrRows(const std::string& fileName, const RowsWanted& rowsWanted);

// Saves an OpenEXR scanline file band by band (see writePictureRows): channels Y[,A] or
// R,G,B[,A] as HALF or FLOAT as the layout holds them, compressed as exrCompression(settings)
// says. No ICC profile is written: OpenEXR has no standard attribute for one.
// REQUIRES: layout holds half or float samples (holdsLayout(&kExrFormat, layout)).
void writeExrRows(const TBitmap& layout, int height, const RowBands& bands,
                  const std::string& fileName, const SaveSettings& settings);

}  // namespace vorrelind

#pragma once

// The BMP reader's pixel side: the colour table, the bitmap the layout describes, and the pixel
// data checked against the file and decoded. Private to the BMP room.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_header.h"
#include "imaging/pixels/color.h"

namespace vorrelind {
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::bmp_detail {

// Reads the colour table that follows the headers, from the start of a file of fileSize bytes.
// Throws InvalidImage for a table the file refuses. Nothing when `start` is not the whole file
// and ends before the table does.
std::optional<std::vector<TColor>> readBmpPalette(const BmpLayout& layout,
                                                  std::span<const std::uint8_t> start,
                                                  std::uint64_t fileSize, const std::string& name);

// The bytes of pixel data a file of fileSize bytes holds; refuses a pixel data offset past its
// end.
std::uint64_t bmpPixelBytesHeld(const BmpLayout& layout, std::uint64_t fileSize,
                                const std::string& name);
// Refuses uncompressed pixel data that needs more than the `held` bytes (the last row's padding
// may be missing; its pixels may not).
void checkBmpRowsHeld(const BmpLayout& layout, std::uint64_t held, const std::string& name);

// The bitmap the layout describes, its pixels zero, its form what the file said.
std::unique_ptr<TBitmap> makeBmpBitmap(BmpLayout& layout, std::vector<TColor> palette,
                                       std::vector<std::uint8_t> profile);

// The bitmap row a stored row holds: file row i is bitmap row i (top down) or height - 1 - i.
inline int bmpBitmapRow(const BmpLayout& layout, int fileRow) noexcept {
  return layout.topDown ? fileRow : static_cast<int>(layout.height) - 1 - fileRow;
}

// Decodes run-length compressed pixels of a file held whole into the bitmap; refuses a bitmap
// larger than its data can describe before it is made. REQUIRES: the layout's compression is
// RLE8, RLE4 or RLE24.
std::unique_ptr<TBitmap> decodeBmpRle(BmpLayout& layout, std::vector<TColor> palette,
                                      std::vector<std::uint8_t> profile,
                                      std::span<const std::uint8_t> file, const std::string& name);

}  // namespace vorrelind::bmp_detail

/*
 * Turns a parsed BmpLayout into a palette and a TBitmap, refusing through failInvalidBmp what the
 * file's bytes cannot back. A whole-file decode reads the palette first, then asks
 * bmpPixelBytesHeld whether the pixel offset lies in the file. Compressed data then goes to
 * decodeBmpRle, which makes and fills the bitmap; for uncompressed data checkBmpRowsHeld comes
 * first, and makeBmpBitmap returns a bitmap whose rows the caller fills.
 */
#include "imaging/bmp/bmp_pixels.h"

#include <algorithm>
#include <utility>

#include "imaging/bmp/bmp_limits.h"
#include "imaging/bmp/bmp_messages.h"
#include "imaging/bmp/bmp_rle.h"
#include "imaging/files/bytes.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind::bmp_detail {

namespace {

// Copies what the writer needs to give the file its old shape again. The tail is moved out of the
// layout, so a layout serves for one form only; its size, stride and offset stay usable for
// placing rows.
BmpForm formOf(BmpLayout& layout, std::vector<std::uint8_t> profile) {
  BmpForm form;
  form.header = layout.kind;
  form.rowOrder = layout.topDown ? RowOrder::TopDown : RowOrder::BottomUp;
  form.explicitMasks = layout.explicitMasks;
  form.xPelsPerMeter = layout.xPelsPerMeter;
  form.yPelsPerMeter = layout.yPelsPerMeter;
  form.colorsUsed = layout.colorsUsed;
  form.colorsImportant = layout.colorsImportant;
  // Kept apart from the size itself, so that the writer can put 0 back instead of a computed
  // length.
  form.sizeImageZero = layout.sizeImage == 0;
  form.fileReserved = layout.fileReserved;
  form.headerTail = std::move(layout.tail);
  form.profile = std::move(profile);
  return form;
}

std::optional<RleCodec> codecOf(Compression compression) noexcept {
  switch (compression) {
    case Compression::Rle8:
      return RleCodec::Rle8;
    case Compression::Rle4:
      return RleCodec::Rle4;
    case Compression::Rle24:
      return RleCodec::Rle24;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<TColor>> readBmpPalette(const BmpLayout& layout,
                                                  std::span<const std::uint8_t> start,
                                                  std::uint64_t fileSize, const std::string& name) {
  const bool core = layout.kind == BmpHeader::Core;
  // Core entries are blue, green, red; the other headers add a fourth byte, which is skipped
  // below.
  const std::size_t entrySize = core ? 3 : 4;
  const std::uint64_t at = layout.headersEnd;
  // Must come before the room for the table is worked out: the subtraction there is unsigned and
  // would wrap to a huge count.
  if (layout.pixelOffset < at) {
    failInvalidBmp(name, "its pixel data offset " + std::to_string(layout.pixelOffset) +
                             " lies inside the headers, which end at byte " + std::to_string(at));
  }
  const bool paletted = layout.bits <= 8;
  // One entry for each possible index: 16 for 4 bits, 256 for 8 bits. Above 8 bits pixels are not
  // indices, so no table is expected.
  const std::uint64_t full = paletted ? std::uint64_t{1} << layout.bits : 0;
  std::uint64_t count = layout.colorsUsed;
  // A core header's count is taken from the bit depth whatever colorsUsed holds; elsewhere 0
  // stands for a full table.
  if (core || (paletted && count == 0)) count = full;
  // Above 8 bits the stated count is not cut here, only by the room before the pixels.
  if (paletted) count = std::min(count, full);
  // The colour table ends where the pixels begin; for a core header that is how its length
  // is told, and a longer claim elsewhere cannot be more than what lies there.
  count = std::min<std::uint64_t>(count, (layout.pixelOffset - at) / entrySize);
  if (paletted && count == 0) {
    failInvalidBmp(name, "it has " + std::to_string(layout.bits) +
                             " bits per pixel but no colour table before its pixel data");
  }
  ByteReader in(start, layout.headersEnd);
  // Tested before the palette is allocated, so its size is bounded by bytes that are really at
  // hand.
  if (!in.has(count * entrySize)) {
    if (start.size() < fileSize) return std::nullopt;
    failInvalidBmp(name, "its colour table of " + std::to_string(count) + " entries at byte " +
                             std::to_string(at) + " runs past the end of the file");
  }
  std::vector<TColor> palette(static_cast<std::size_t>(count));
  for (TColor& color : palette) {
    const auto entry = in.bytes(entrySize);
    color = rgbColor(entry[2], entry[1], entry[0]);
  }
  return palette;
}

std::uint64_t bmpPixelBytesHeld(const BmpLayout& layout, std::uint64_t fileSize,
                                const std::string& name) {
  if (layout.pixelOffset > fileSize) {
    failInvalidBmp(name, "its pixel data offset " + std::to_string(layout.pixelOffset) +
                             " lies past the end of the file (" + bytesText(fileSize) + ")");
  }
  // An offset equal to the file size passes and gives 0, leaving the row check to refuse the
  // missing pixels.
  return fileSize - layout.pixelOffset;
}

void checkBmpRowsHeld(const BmpLayout& layout, std::uint64_t held, const std::string& name) {
  // Rounds the last row's bits up to whole bytes, without padding: 10 pixels of 1 bit give (10 +
  // 7) / 8 = 2 bytes.
  const std::uint64_t lastRow =
      (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.bits) + 7) / 8;
  // With a stride of 4, pixelBytes of 12 and a last row of 2 bytes, 10 bytes are enough. The row
  // readers rely on this when they subtract a row's start from the held bytes, which must not
  // wrap.
  const std::uint64_t needed = layout.pixelBytes - layout.stride + lastRow;
  if (needed > held) {
    failInvalidBmp(name, "the file is truncated: its pixels need " + bytesText(needed) +
                             " from byte " + std::to_string(layout.pixelOffset) + ", but only " +
                             bytesText(held) + " are there");
  }
}

std::unique_ptr<TBitmap> makeBmpBitmap(BmpLayout& layout, std::vector<TColor> palette,
                                       std::vector<std::uint8_t> profile) {
  auto bitmap =
      std::make_unique<TBitmap>(static_cast<int>(layout.width), static_cast<int>(layout.height),
                                layout.bits, std::move(palette), layout.masks);
  bitmap->setForm(formOf(layout, std::move(profile)));
  return bitmap;
}

std::unique_ptr<TBitmap> decodeBmpRle(BmpLayout& layout, std::vector<TColor> palette,
                                      std::vector<std::uint8_t> profile,
                                      std::span<const std::uint8_t> file, const std::string& name) {
  const std::optional<RleCodec> codec = codecOf(layout.compression);
  // subspan needs an offset no greater than the file size, so bmpPixelBytesHeld has to run before
  // this function.
  auto data = file.subspan(static_cast<std::size_t>(layout.pixelOffset));
  // biSizeImage gives the length of the compressed data; when it is missing or larger than
  // what the file holds, the data runs to the end of the file.
  if (layout.sizeImage != 0 && layout.sizeImage < data.size()) {
    data = data.first(layout.sizeImage);
  }
  // A fixed allowance plus a share for each byte of data. It is worked out after the trim above,
  // so bytes beyond the stated length do not raise the limit.
  const std::int64_t justified =
      kRleFreePixels + kRlePixelsPerByte * static_cast<std::int64_t>(data.size());
  if (layout.width * layout.height > justified) {
    failInvalidBmp(name, std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                             " pixels is more than " + bytesText(data.size()) +
                             " of compressed data can describe");
  }
  auto bitmap = makeBmpBitmap(layout, std::move(palette), std::move(profile));
  decodeRle(codec.value_or(RleCodec::Rle8), data, *bitmap, name);
  return bitmap;
}

}  // namespace vorrelind::bmp_detail

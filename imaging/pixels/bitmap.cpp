/*
 * Keeps a picture's pixels in one block of rows, each padded to a multiple of four bytes, and
 * exposes them as TColor values. The constructors choose a Layout that steers later access. load
 * and store move a raw value between a row and an integer, while decode and encode turn that value
 * into a colour and back. The pixel and row methods combine these, with a direct path for
 * byte-ordered RGB, and send sampled pixels to the sample converters instead. Construction ends
 * with the pixel memory allocated or throws.
 */
#include "imaging/pixels/bitmap.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "imaging/errors.h"
#include "imaging/pixels/sample_convert.h"

namespace vorrelind {

namespace {

// Masks for callers that give none: five bits per colour in a 16-bit pixel, eight in a 32-bit one,
// with no alpha.
constexpr ChannelMasks kDefault16{0x7C00, 0x03E0, 0x001F, 0};
constexpr ChannelMasks kDefault32{0xFF0000, 0x00FF00, 0x0000FF, 0};

std::string sizeText(int width, int height, int bits) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
         std::to_string(bits) + " bits";
}

// A bitmap larger than the machine's memory is refused up front: asking the allocator for it
// could succeed lazily and fail later, or abort a sanitizer build.
std::uint64_t physicalMemory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell; the limit is then 1 TiB, so that bitmaps are not all
  // refused.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 40;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Puts blue in the low byte, the order in which load and store handle 24-bit and plain 32-bit
// pixels.
std::uint32_t bgrOf(TColor color) noexcept {
  return static_cast<std::uint32_t>(blueOf(color)) |
         static_cast<std::uint32_t>(greenOf(color)) << 8 |
         static_cast<std::uint32_t>(redOf(color)) << 16;
}

// Swaps the outer bytes, since a TColor has red lowest: 0xFF8000 becomes 0x0080FF. Bits above the
// low 24, such as alpha, are dropped.
TColor colorOfBgr(std::uint32_t bgr) noexcept {
  return static_cast<TColor>(((bgr >> 16) & 0xFF) | (bgr & 0xFF00) | ((bgr & 0xFF) << 16));
}

}  // namespace

TBitmap::TBitmap(int width, int height, int bitsPerPixel, std::vector<TColor> palette,
                 ChannelMasks masks)
    : width_(width), height_(height), bits_(bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8:
      layout_ = Layout::Indexed;
      // A palette may be shorter than the index range but not longer: a 4-bit bitmap takes at most
      // 16 entries.
      if (palette.size() > (std::size_t{1} << bitsPerPixel)) {
        throw ImagingError("A " + std::to_string(bitsPerPixel) + "-bit bitmap cannot have " +
                           std::to_string(palette.size()) + " palette entries");
      }
      break;
    case 16:
    case 32: {
      const ChannelMasks& fallback = bitsPerPixel == 16 ? kDefault16 : kDefault32;
      // Only the three colour masks decide whether the defaults apply; an alpha mask given alone
      // is kept beside them.
      if (masks.red == 0 && masks.green == 0 && masks.blue == 0) {
        masks = ChannelMasks{fallback.red, fallback.green, fallback.blue, masks.alpha};
      }
      // Mask bits past a 16-bit word are kept as given: they read as zero and store nothing.
      masks_ = masks;
      red_ = Channel(masks.red);
      green_ = Channel(masks.green);
      blue_ = Channel(masks.blue);
      alpha_ = Channel(masks.alpha);
      if (bitsPerPixel == 16) {
        layout_ = Layout::Masked16;
      } else if (masks.red == kDefault32.red && masks.green == kDefault32.green &&
                 masks.blue == kDefault32.blue &&
                 (masks.alpha == 0 || masks.alpha == 0xFF000000u)) {
        // This byte order has its own layout so that rows can be moved as plain bytes. The alpha
        // mask must be empty or the whole top byte, because writeRow stores alpha as a single
        // fourth byte.
        layout_ = Layout::Bgrx32;
      } else {
        layout_ = Layout::Masked32;
      }
      break;
    }
    case 24:
      layout_ = Layout::Bgr24;
      break;
    default:
      throw ImagingError("A bitmap cannot have " + std::to_string(bitsPerPixel) +
                         " bits per pixel (1, 2, 4, 8, 16, 24 or 32)");
  }
  palette_ = std::move(palette);
  // Keeps the 24 colour bits only, so no palette entry is negative and decode cannot return a
  // negative colour for an index.
  for (TColor& c : palette_) c &= 0xFFFFFF;
  allocate();
}

TBitmap::TBitmap(int width, int height, SampleFormat format)
    : width_(width), height_(height), bits_(format.pixelBytes() * 8) {
  // bits_ was already derived from the format in the initialiser list, but nothing is allocated
  // until the channel count has passed.
  if (format.channels < 1 || format.channels > 4) {
    throw ImagingError("A bitmap cannot have " + std::to_string(format.channels) +
                       " samples per pixel (1 to 4)");
  }
  // 8-bit RGB gets the same storage as the other constructor's 24-bit bitmaps, and samples_ is
  // left unset; code that tests for Layout::Samples does not see it.
  if (format == kRgb8) {
    layout_ = Layout::Bgr24;
  } else {
    layout_ = Layout::Samples;
    samples_ = format;
  }
  allocate();
}

// Needs width_, height_ and bits_ to be set, and turns them into the stride and the pixel block.
void TBitmap::allocate() {
  if (width_ < 0 || height_ < 0) {
    throw ImagingError("A bitmap cannot be " + std::to_string(width_) + " x " +
                       std::to_string(height_) + " pixels");
  }
  // The stride is below 2^38 and the height below 2^31, so their product fits 64 bits.
  const std::uint64_t rowBits = static_cast<std::uint64_t>(width_) * std::uint64_t(bits_);
  // Rounds each row up to whole 32-bit words. Five pixels at 24 bits make 120 bits, so (120 + 31)
  // / 32 = 4 words, or 16 bytes for the 15 used.
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const std::uint64_t total = stride * static_cast<std::uint64_t>(height_);
  // The second limit keeps the offsets within the block in the range of a signed pointer
  // difference.
  if (total > physicalMemory() || total > std::numeric_limits<std::size_t>::max() / 2) {
    throw ImagingError("A bitmap of " + sizeText(width_, height_, bits_) + " needs " +
                       std::to_string(total) + " bytes, more than this computer's memory");
  }
  stride_ = static_cast<std::size_t>(stride);
  data_ = PixelMemory(static_cast<std::size_t>(total));
  // A null pointer signals a failed allocation and becomes the same exception type as the other
  // refusals.
  if (data_.get() == nullptr) {
    throw ImagingError("Not enough memory for a bitmap of " + sizeText(width_, height_, bits_) +
                       " (" + std::to_string(total) + " bytes)");
  }
}

std::unique_ptr<TBitmap> TBitmap::White(int width, int height) {
  auto bitmap = std::make_unique<TBitmap>(width, height, 32);
  // An empty bitmap has no first row to fill, so it is returned as allocated.
  if (width > 0 && height > 0) {
    const std::uint32_t white = bitmap->encode(clWhite);
    std::uint8_t* first = bitmap->scanLine(0);
    for (int x = 0; x < width; ++x) bitmap->store(first, x, white);
    // Only the first row is encoded pixel by pixel; the others are copies of it, padding included.
    for (int y = 1; y < height; ++y) std::memcpy(bitmap->scanLine(y), first, bitmap->stride_);
  }
  return bitmap;
}

std::uint32_t TBitmap::nearestIndex(TColor color) const noexcept {
  // Nearest by squared Euclidean distance in RGB; on a tie the lowest index wins. Only indices
  // the pixel can hold are candidates.
  const std::size_t candidates = std::min(palette_.size(), std::size_t{1} << bits_);
  const int r = redOf(color), g = greenOf(color), b = blueOf(color);
  // With an empty palette the loop does not run and index 0 is returned, which decode reads as
  // black.
  std::uint32_t best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < candidates; ++i) {
    const int dr = redOf(palette_[i]) - r;
    const int dg = greenOf(palette_[i]) - g;
    const int db = blueOf(palette_[i]) - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<std::uint32_t>(i);
      // Nothing later can beat an exact match, and stopping at the first keeps the lowest index.
      if (distance == 0) break;
    }
  }
  return best;
}

std::uint32_t TBitmap::encode(TColor color) const noexcept {
  // Negative values are not colours; without this their low bytes would be stored as one.
  if (color < 0) color = clBlack;
  switch (layout_) {
    case Layout::Indexed:
      return nearestIndex(color);
    case Layout::Bgr24:
      return bgrOf(color);
    case Layout::Bgrx32:
      // Sets every alpha bit the bitmap has, so a pixel written from a colour is fully opaque. The
      // masked layouts below do the same.
      return bgrOf(color) | masks_.alpha;
    case Layout::Masked16:
    case Layout::Masked32:
      break;
    case Layout::Samples:
      // Samples have no integer form here; setPixel and writeRow branch off to samplesOfColor
      // before reaching this.
      return 0;
  }
  return red_.store(redOf(color)) | green_.store(greenOf(color)) | blue_.store(blueOf(color)) |
         masks_.alpha;
}

// Turns a raw value from load into a colour. Alpha is dropped, so decoding and encoding again does
// not preserve it.
TColor TBitmap::decode(std::uint32_t stored) const noexcept {
  switch (layout_) {
    case Layout::Indexed:
      // An index past the palette's end (a short palette) reads as black.
      return stored < palette_.size() ? palette_[stored] : clBlack;
    case Layout::Bgr24:
    case Layout::Bgrx32:
      return colorOfBgr(stored);
    case Layout::Masked16:
    case Layout::Masked32:
      break;
    case Layout::Samples:
      return clBlack;
  }
  return rgbColor(red_.read(stored), green_.read(stored), blue_.read(stored));
}

// Does not check x; callers must keep it inside the row.
std::uint32_t TBitmap::load(const std::uint8_t* row, int x) const noexcept {
  const auto ux = static_cast<std::size_t>(x);
  switch (layout_) {
    case Layout::Indexed: {
      if (bits_ == 8) return row[ux];
      const std::size_t bit = ux * static_cast<std::size_t>(bits_);
      // Pixels smaller than a byte run from the high bits down. At 4 bits, x = 3 starts at bit 12:
      // byte 1, shift 8 - 4 - 4 = 0, so the low half of that byte.
      const int shift = 8 - bits_ - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << bits_) - 1);
    }
    case Layout::Masked16:
      return static_cast<std::uint32_t>(row[2 * ux]) | static_cast<std::uint32_t>(row[2 * ux + 1])
                                                           << 8;
    case Layout::Bgr24: {
      const std::uint8_t* p = row + 3 * ux;
      return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16;
    }
    case Layout::Bgrx32:
    case Layout::Masked32: {
      std::uint32_t v;
      // memcpy reads the word whatever its alignment, and the swap on big-endian machines keeps
      // the stored bytes in little-endian order everywhere.
      std::memcpy(&v, row + 4 * ux, 4);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
      return v;
    }
    case Layout::Samples:
      break;
  }
  return 0;
}

void TBitmap::store(std::uint8_t* row, int x, std::uint32_t value) noexcept {
  const auto ux = static_cast<std::size_t>(x);
  switch (layout_) {
    case Layout::Indexed: {
      if (bits_ == 8) {
        row[ux] = static_cast<std::uint8_t>(value);
        return;
      }
      const std::size_t bit = ux * static_cast<std::size_t>(bits_);
      const int shift = 8 - bits_ - static_cast<int>(bit % 8);
      // Confines the write to this pixel's bits, so its neighbours in the byte survive and excess
      // bits of value are cut off. At 2 bits, x = 1 gives shift 4 and mask 0x30.
      const unsigned mask = ((1u << bits_) - 1) << shift;
      std::uint8_t& byte = row[bit / 8];
      byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
      return;
    }
    case Layout::Masked16:
      row[2 * ux] = static_cast<std::uint8_t>(value);
      row[2 * ux + 1] = static_cast<std::uint8_t>(value >> 8);
      return;
    case Layout::Bgr24: {
      std::uint8_t* p = row + 3 * ux;
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[2] = static_cast<std::uint8_t>(value >> 16);
      return;
    }
    case Layout::Bgrx32:
    case Layout::Masked32:
      if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
      std::memcpy(row + 4 * ux, &value, 4);
      return;
    case Layout::Samples:
      return;
  }
}

TColor TBitmap::pixel(int x, int y) const noexcept {
  // -1 marks a position outside the bitmap, so callers can probe coordinates without checking them
  // first.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  if (layout_ == Layout::Samples) {
    // The division is exact: for samples, bits_ was set as eight times the bytes of a pixel.
    return colorOfSamples(samples_, scanLine(y) + static_cast<std::size_t>(x) * (bits_ / 8));
  }
  return decode(load(scanLine(y), x));
}

void TBitmap::setPixel(int x, int y, TColor color) noexcept {
  // Writes outside the bitmap are ignored, so drawing may run over the edges.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (layout_ == Layout::Samples) {
    samplesOfColor(samples_, color, scanLine(y) + static_cast<std::size_t>(x) * (bits_ / 8));
    return;
  }
  store(scanLine(y), x, encode(color));
}

// Unlike pixel, this checks no bounds: y must be a row of the bitmap, and x through x + count - 1
// must lie inside it.
void TBitmap::readRow(int y, int x, int count, TColor* out) const noexcept {
  const std::uint8_t* row = scanLine(y);
  if (layout_ == Layout::Samples) {
    const auto step = static_cast<std::size_t>(bits_ / 8);
    const std::uint8_t* p = row + step * static_cast<std::size_t>(x);
    // Built once for the whole run and applied pixel by pixel, as each result still has to be
    // packed into a TColor.
    const SampleConverter toRgb(samples_, kRgb8);
    for (int i = 0; i < count; ++i, p += step) {
      std::uint8_t rgb[3];
      toRgb.convert(p, rgb, 1);
      out[i] = rgbColor(rgb[0], rgb[1], rgb[2]);
    }
    return;
  }
  // Both layouts store blue, green, red in their first three bytes, so only the step differs and
  // the fourth byte is skipped.
  if (layout_ == Layout::Bgr24 || layout_ == Layout::Bgrx32) {
    const std::size_t step = layout_ == Layout::Bgr24 ? 3 : 4;
    const std::uint8_t* p = row + step * static_cast<std::size_t>(x);
    for (int i = 0; i < count; ++i, p += step) out[i] = rgbColor(p[2], p[1], p[0]);
    return;
  }
  for (int i = 0; i < count; ++i) out[i] = decode(load(row, x + i));
}

// Has the same unchecked range as readRow, and colors must hold count entries.
void TBitmap::writeRow(int y, int x, int count, const TColor* colors) noexcept {
  std::uint8_t* row = scanLine(y);
  if (layout_ == Layout::Samples) {
    const auto step = static_cast<std::size_t>(bits_ / 8);
    std::uint8_t* p = row + step * static_cast<std::size_t>(x);
    for (int i = 0; i < count; ++i, p += step) samplesOfColor(samples_, colors[i], p);
    return;
  }
  if (layout_ == Layout::Bgr24 || layout_ == Layout::Bgrx32) {
    const bool wide = layout_ == Layout::Bgrx32;
    const std::size_t step = wide ? 4 : 3;
    // For this layout the mask is 0 or 0xFF000000, so the byte is 0 or 255, matching what encode
    // stores.
    const auto alpha = static_cast<std::uint8_t>(masks_.alpha >> 24);
    std::uint8_t* p = row + step * static_cast<std::size_t>(x);
    for (int i = 0; i < count; ++i, p += step) {
      // Raises negative colours to black, as encode does on the slower path.
      const TColor c = std::max(colors[i], clBlack);
      p[0] = blueOf(c);
      p[1] = greenOf(c);
      p[2] = redOf(c);
      if (wide) p[3] = alpha;
    }
    return;
  }
  // Neighbouring pixels often share a colour; the palette search is then done once.
  TColor last = -1;
  // Encoding the starting value makes stored valid even when the first colour is -1, which the
  // loop would not see as a change.
  std::uint32_t stored = encode(last);
  for (int i = 0; i < count; ++i) {
    if (colors[i] != last) {
      last = colors[i];
      stored = encode(last);
    }
    store(row, x + i, stored);
  }
}

// The canvas holds no pixels of its own; it works through bitmap_, which must still exist.
// Positions outside the bitmap give -1.
TColor TCanvas::Pixels(int X, int Y) const noexcept {
  return bitmap_->pixel(X, Y);
}

// Takes effect in the bitmap at once, with the colour fitted to its pixel format, for example the
// nearest palette entry.
void TCanvas::Pixels(int X, int Y, TColor color) noexcept {
  bitmap_->setPixel(X, Y, color);
}

}  // namespace vorrelind

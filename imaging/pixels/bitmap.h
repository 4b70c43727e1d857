#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_form.h"
#include "imaging/file_format.h"
#include "imaging/graphic.h"
#include "imaging/pixels/channel.h"
#include "imaging/pixels/color.h"
#include "imaging/pixels/pixel_memory.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind {

class TBitmap;

// Per-pixel access to a bitmap, as a drawing surface sees it.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& bitmap) noexcept : bitmap_(&bitmap) {}

  // The colour at (X, Y); negative outside the bitmap.
  TColor Pixels(int X, int Y) const noexcept;
  // Stores the colour in the bitmap's own format. Dropped outside; a negative colour is black.
  void Pixels(int X, int Y, TColor color) noexcept;

  TBitmap& Bitmap() const noexcept { return *bitmap_; }

 private:
  TBitmap* bitmap_;
};

// A bitmap in the pixel format it was made or read in: 1, 2, 4 or 8 bits through a palette,
// 16 or 32 bits through channel masks, or 24 bits BGR, in a BMP file's byte layout; or, for
// pictures whose samples are deeper than 8 bits or that have grey or alpha samples, those samples
// as they are (a sampled bitmap, see SampleFormat). Rows are kept top row first, each stride()
// bytes long (4-byte aligned).
class TBitmap final : public TGraphic {
 public:
  // Every pixel starts as 0 (palette index 0, or black). bitsPerPixel is 1, 2, 4, 8, 16, 24 or
  // 32. Paletted formats take up to 2^bits palette entries (an index past the palette's end reads
  // as black); other formats keep a palette only to write it back. 16 and 32 bits take masks (zero
  // red, green and blue masks mean the format's default: 5-5-5, or 8-8-8 in the low three bytes;
  // the alpha mask is kept as given). Throws ImagingError for an unsupported format or a size whose
  // pixels cannot be allocated.
  TBitmap(int width, int height, int bitsPerPixel, std::vector<TColor> palette = {},
          ChannelMasks masks = {});
  // A bitmap of these samples, every sample 0. 8-bit RGB is the 24-bit BGR format above; any
  // other format makes a sampled bitmap.
  TBitmap(int width, int height, SampleFormat format);

  // The bitmap an empty picture gets when pixel access is asked of it: white, 32 bits.
  static std::unique_ptr<TBitmap> White(int width, int height);

  GraphicKind Kind() const noexcept override { return GraphicKind::Bitmap; }
  int Width() const noexcept override { return width_; }
  int Height() const noexcept override { return height_; }
  // Written in the file format it was read from (fileFormat()), a BMP in the bitmap's own form.
  void SaveToFile(const std::string& fileName) const override;

  // The bits a pixel takes in a row (a sampled bitmap's too).
  int bitsPerPixel() const noexcept { return bits_; }
  bool isPaletted() const noexcept { return layout_ == Layout::Indexed; }
  bool isSampled() const noexcept { return layout_ == Layout::Samples; }
  // A sampled bitmap's samples; 8-bit RGB for any other (its colours have 8 bits a channel).
  SampleFormat sampleFormat() const noexcept { return samples_; }
  const std::vector<TColor>& palette() const noexcept { return palette_; }
  // The masks in effect for 16 and 32 bits (defaults filled in); all zero for other formats.
  const ChannelMasks& masks() const noexcept { return masks_; }

  // How the BMP file this bitmap came from was laid out; the writer follows it.
  const BmpForm& form() const noexcept { return form_; }
  void setForm(const BmpForm& form) { form_ = form; }

  // The format of the file the bitmap came from, which SaveToFile writes (BMP for a new one).
  FileFormat fileFormat() const noexcept;
  void setFileFormat(FileFormat format) noexcept { fileFormat_ = format; }

  // The ICC colour profile the file carried, to be written with the pixels; empty for none.
  const std::vector<std::uint8_t>& iccProfile() const noexcept { return icc_; }
  void setIccProfile(std::vector<std::uint8_t> profile) { icc_ = std::move(profile); }

  TCanvas Canvas() noexcept { return TCanvas(*this); }

  // The colour at (x, y); negative outside. A sampled bitmap's samples are converted as
  // SampleConverter converts them to 8-bit RGB.
  TColor pixel(int x, int y) const noexcept;
  // Stored in the bitmap's own format (nearest palette colour, quantised to the masks, or
  // converted to the samples, opaque).
  // Dropped outside; a negative colour writes black.
  void setPixel(int x, int y, TColor color) noexcept;

  // Bulk access for fast code. REQUIRES: 0 <= y < Height().
  std::size_t stride() const noexcept { return stride_; }
  std::uint8_t* scanLine(int y) noexcept {
    return data_.get() + stride_ * static_cast<std::size_t>(y);
  }
  const std::uint8_t* scanLine(int y) const noexcept {
    return data_.get() + stride_ * static_cast<std::size_t>(y);
  }
  // Converts pixels [x, x + count) of row y to colours, or stores colours there in the bitmap's
  // own format (a negative colour as black). REQUIRES: the span lies inside the bitmap.
  void readRow(int y, int x, int count, TColor* out) const noexcept;
  void writeRow(int y, int x, int count, const TColor* colors) noexcept;

  // The raw value a colour is stored as: a palette index, a masked 16/32-bit word, or BGR bytes
  // packed into the low 24 bits. Lets fast code convert a colour once and store it many times.
  // REQUIRES: not a sampled bitmap.
  std::uint32_t encode(TColor color) const noexcept;
  TColor decode(std::uint32_t stored) const noexcept;

 private:
  // How a pixel is stored; the common 32-bit layout gets its own fast path.
  enum class Layout : std::uint8_t { Indexed, Masked16, Bgr24, Bgrx32, Masked32, Samples };
  void allocate();
  std::uint32_t nearestIndex(TColor color) const noexcept;
  std::uint32_t load(const std::uint8_t* row, int x) const noexcept;
  void store(std::uint8_t* row, int x, std::uint32_t value) noexcept;

  int width_ = 0;
  int height_ = 0;
  int bits_ = 32;
  std::size_t stride_ = 0;
  std::vector<TColor> palette_;
  ChannelMasks masks_;
  Layout layout_ = Layout::Bgrx32;
  Channel red_, green_, blue_, alpha_;
  SampleFormat samples_ = kRgb8;
  BmpForm form_;
  FileFormat fileFormat_ = nullptr;
  std::vector<std::uint8_t> icc_;
  PixelMemory data_;
};

}  // namespace vorrelind

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/pixels/pixel_memory.h"
#include "imaging/pixels/sample_format.h"
#include "projection/exact/texel_gather_simd.h"
#include "projection/sampling/footprint.h"
#include "projection/sampling/texture_samples_simd.h"

namespace vorrelind {

class TBitmap;

// The texture as the filters read it: each texel's samples as numbers in the texture's own
// scale (an integer sample over its maximum, so 0 ... 1 in its own encoding; a float as it is),
// in the order of format(). Columns wrap around W; rows clamp at the edges of the rows kept
// (a point above row 0 or below the last row reads the edge row). Columns at or past the
// texture's width read 0.
class TextureSamples {
 public:
  // Keeps the texture's top `rows` rows (no more than it has) for the filter. 8-bit samples and
  // 24-bit BGR are read in place, other textures (but for nearest, which reads them in place too)
  // through a copy in single floats (exact for every sample type); area also takes each row's
  // second integral in doubles, worked out when a footprint first needs it: a trapezoid of any
  // width costs four look-ups. REQUIRES: W > 0; the texture outlives this object and is not written
  // meanwhile.
  TextureSamples(const TBitmap& texture, std::int32_t W, int rows, Filter filter);

  // The samples a result pixel is made of: the texture's, or 8-bit RGB for a texture of colours
  // (palette, masks, 24-bit BGR).
  SampleFormat format() const noexcept { return format_; }
  int channels() const noexcept { return format_.channels; }
  bool empty() const noexcept { return rows_ == 0 || columns_ == 0; }
  // Whether the texture's rows are read from the bitmap as the filter needs them (rather than
  // copied when this object is made): then they must be in place before a footprint reaches them.
  bool readsInPlace() const noexcept { return values_ == nullptr; }
  // The same before the object is made: whether a texture of this layout is read in place.
  static bool readsInPlace(const TBitmap& texture, std::int32_t W, Filter filter) noexcept;
  // The first texture row (of those kept) that any covered footprint of these reads.
  // REQUIRES: !empty().
  int firstRow(const Footprint* f, int count) const noexcept;

  // The filter's values at `count` footprints, channels() numbers each; 0 for a footprint not
  // covered (coverage 0). REQUIRES: !empty().
  void sample(const Footprint* f, int count, float* out) const noexcept;

  // Whether filterToBytes() can: bilinear, bicubic or area on bytes.
  bool filtersToBytes() const noexcept {
    return loops_.pointToBytes != nullptr || loops_.areaToBytes != nullptr;
  }
  // The samples of footprints [0, count) of pixels wholly covered, in the byte arithmetic
  // (byte_filters.h), channels() bytes each in the order of format(). Sets leftOver[i] to 1 for
  // each covered footprint it leaves (not wholly covered, or out of the loops' reach), whose
  // samples sample() then gives, else to 0; the bytes of a footprint not covered or left over are
  // unspecified.
  // REQUIRES: filtersToBytes(); count <= 512.
  void filterToBytes(const Footprint* f, int count, std::uint8_t* out,
                     std::uint8_t* leftOver) const noexcept {
    filterToBytes(byteTexels_, f, count, out, leftOver);
  }
  // The same with each pixel's bytes in the order the texture stores its texel's (BGR for 24-bit
  // BGR), the arithmetic channel by channel being the same.
  void filterToStored(const Footprint* f, int count, std::uint8_t* out,
                      std::uint8_t* leftOver) const noexcept {
    filterToBytes(storedTexels_, f, count, out, leftOver);
  }

  // Whether filterPointsToBytes() can: bilinear or bicubic on bytes.
  bool filtersPointsToBytes() const noexcept { return loops_.pointsToBytes != nullptr; }
  // As filterToBytes() for the point filters' footprints given as points. Returns how many from
  // the first it did: it stops at the first point out of the loops' reach, for sample().
  // REQUIRES: filtersPointsToBytes().
  int filterPointsToBytes(const PointSpan& points, int count, std::uint8_t* out) const noexcept {
    return loops_.pointsToBytes(byteTexels_, points, count, out);
  }
  // The same with each pixel's bytes in the order the texture stores its texel's (BGR for 24-bit
  // BGR), the arithmetic channel by channel being the same.
  int filterPointsToStored(const PointSpan& points, int count, std::uint8_t* out) const noexcept {
    return loops_.pointsToBytes(storedTexels_, points, count, out);
  }
  // Whether the texture is 24-bit BGR (read as bytes, in the order of format(): RGB).
  bool storesBgr() const noexcept { return bgr_; }
  // Asks the processor to fetch the texels around every few of those points ahead of the vector
  // loop, whose gathers would otherwise wait for each group's first miss in turn.
  void prefetch(const PointSpan& points, int count) const noexcept;
  // As firstRow() for those points. REQUIRES: !empty(); a point filter.
  int firstRow(const PointSpan& points, int count) const noexcept;

  // Whether gather() can stand in for nearest's sample(): the texture is read as bytes in place.
  bool gathersBytes() const noexcept { return bytes_; }
  // Nearest's texels (u, v) as they are stored, channels() bytes each in the order of format();
  // u wraps around W, v clamps to the rows kept; a pixel with v = kOutsideDisc is left as it is.
  // REQUIRES: gathersBytes().
  void gather(const std::int32_t* u, const std::int32_t* v, int count,
              std::uint8_t* out) const noexcept;
  // Whether gatherBgr() can: a 24-bit BGR texture, and a vector gather for it.
  bool gathersBgr() const noexcept { return bgrGather_ != nullptr; }
  // As gather() but stored as 24-bit BGR (as the texture holds them), and 0 bytes for a pixel
  // outside the disc; u and v are wrapped and clamped in place. REQUIRES: gathersBgr().
  void gatherBgr(std::int32_t* u, std::int32_t* v, int count, std::uint8_t* out) const noexcept;

 private:
  void texel(int u, int v, float* out) const noexcept;  // from the bitmap, in place
  void filterToBytes(const ByteTexels& texels, const Footprint* f, int count, std::uint8_t* out,
                     std::uint8_t* leftOver) const noexcept;
  void nearestAny(const Footprint* f, int count, float* out) const noexcept;
  // The loops of each filter, for a texel reader fixed at compile time (texture_samples.cpp).
  template <Filter F, class Texels>
  void run(const Texels& texels, const Footprint* f, int count, float* out) const noexcept;
  template <class Texels>
  void area(const Texels& texels, const Footprint& f, float* out) const noexcept;
  // Each channel of row v integrated once (first) and twice (second) along the wrapped columns
  // from -0.5 to x (texel u spans [u - 0.5, u + 0.5)); first may be null. Past a whole turn the
  // first integral grows by the row's total T and the second by A + T (W k + rest) (A its second
  // integral over one turn).
  template <class Texels>
  void integrals(const Texels& texels, int v, double x, double* first,
                 double* second) const noexcept;
  template <class Texels>
  void integrate(const Texels& texels, int v) const noexcept;  // fills row v of twice_
  // Calls use(texels) with the reader of this texture's layout.
  template <class Use>
  void withTexels(Use use) const noexcept;
  int wrap(std::int64_t u) const noexcept;
  void copyRow(int v) noexcept;  // fills row v of values_

  const TBitmap* texture_;
  Filter filter_;
  SampleFormat format_;
  std::int32_t W_;
  int columns_;  // min(texture width, W)
  int rows_;
  bool bytes_ = false;  // 8-bit samples or BGR, read from the bitmap in place
  bool bgr_ = false;    // of those, 24-bit BGR
  // Unless bytes_ (and but for nearest): rows_ x W_ x channels.
  PixelMemory valuesMemory_;
  float* values_ = nullptr;
  // Area: second integrals at texel edges, rows_ x (W_ + 1) x channels, each row filled once
  // integrated_ says so.
  PixelMemory twiceMemory_;
  double* twice_ = nullptr;
  std::unique_ptr<std::once_flag[]> integrated_;
  // Bilinear, bicubic or area on bytes: the vector loops, when the processor has them, and the
  // texture for them.
  ByteLoops loops_;
  ByteTexels byteTexels_;
  ByteTexels storedTexels_;          // the same, its channels in the order of the texel's bytes
  Bgr24Gather bgrGather_ = nullptr;  // nearest on 24-bit BGR
};

}  // namespace vorrelind

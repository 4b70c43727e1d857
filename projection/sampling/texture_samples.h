#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/pixels/sample_format.h"
#include "projection/sampling/footprint.h"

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
  // 24-bit BGR are read in place, other textures (but for nearest) through a copy in single
  // floats (exact for every sample type); area also takes each row's second integral in doubles,
  // worked out when a footprint first needs it: a trapezoid of any width costs four look-ups.
  // REQUIRES: W > 0; the texture outlives this object and is not written meanwhile.
  TextureSamples(const TBitmap& texture, std::int32_t W, int rows, Filter filter);

  // The samples a result pixel is made of: the texture's, or 8-bit RGB for a texture of colours
  // (palette, masks, 24-bit BGR).
  SampleFormat format() const noexcept { return format_; }
  int channels() const noexcept { return format_.channels; }
  bool empty() const noexcept { return rows_ == 0 || columns_ == 0; }

  // The filter's value at the footprint, channels() numbers. REQUIRES: !empty().
  void sample(const Footprint& f, float* out) const noexcept;

 private:
  void texel(int u, int v, float* out) const noexcept;  // from the bitmap, in place
  void nearest(const Footprint& f, float* out) const noexcept;
  void bilinear(const Footprint& f, float* out) const noexcept;
  void bicubic(const Footprint& f, float* out) const noexcept;
  void area(const Footprint& f, float* out) const noexcept;
  // Each channel of row v integrated once (first) and twice (second) along the wrapped columns
  // from -0.5 to x (texel u spans [u - 0.5, u + 0.5)); first may be null. Past a whole turn the
  // first integral grows by the row's total T and the second by A + T (W k + rest) (A its second
  // integral over one turn).
  void integrals(int v, double x, double* first, double* second) const noexcept;
  int wrap(std::int64_t u) const noexcept;
  void copyRow(int v) noexcept;          // fills row v of values_
  void integrate(int v) const noexcept;  // fills row v of twice_
  // Calls use(rowAt, at): rowAt(v) the start of row v, at(row, u, c) the value of that row's
  // texel u's channel c; from the bytes or from the floats.
  template <class Use>
  void read(Use use) const noexcept;

  const TBitmap* texture_;
  Filter filter_;
  SampleFormat format_;
  std::int32_t W_;
  int columns_;  // min(texture width, W)
  int rows_;
  bool bytes_ = false;               // 8-bit samples or BGR, read from the bitmap in place
  std::size_t step_ = 0;             // bytes per texel
  int order_[4] = {};                // byte of each channel within a texel
  std::unique_ptr<float[]> values_;  // unless bytes_ (and but for nearest): rows_ x W_ x channels
  // Area: second integrals at texel edges, rows_ x (W_ + 1) x channels, each row filled once
  // integrated_ says so.
  std::unique_ptr<double[]> twice_;
  std::unique_ptr<std::once_flag[]> integrated_;
};

}  // namespace vorrelind

#pragma once

#include <cstdint>
#include <optional>

#include "imaging/pixels/color.h"
#include "imaging/pixels/sample_convert.h"
#include "imaging/pixels/sample_format.h"

namespace vorrelind {

class EncodeCache;
class TBitmap;

// What the square shows outside the disc.
struct Outside {
  enum class Kind { Colour, Transparent };
  Outside() = default;
  Outside(Kind k, TColor c, std::optional<double> grey = {}) : kind(k), colour(c), level(grey) {}
  Kind kind = Kind::Colour;
  TColor colour = clBlack;  // for Kind::Colour
  // A grey texture's outside as a value of its own scale (0 to 1), finer than the colour's 8
  // bits (a 10-bit plane's black, 64 in 16-bit words); with a transparent outside, the value of
  // the pixels wholly outside (else 0).
  std::optional<double> level;
  bool operator==(const Outside&) const noexcept = default;
};

// Writes filtered pixels into a target bitmap: each pixel the filter's samples (in the
// texture's scale, see TextureSamples) and the share of it inside the disc, blended with what
// lies outside. Transparent outside gives the pixel an alpha of that share (times the texture's
// own alpha) and leaves its colour the covered part's. The pixel is formed at the texture's
// depth (integers rounded after clamping to [0, 1], floats kept), then stored as the target
// holds it: as it is where the target has those samples, else converted as SampleConverter
// converts (a target of colours gets 8-bit sRGB; a 32-bit target with an alpha mask also the
// alpha).
class PixelWriter {
 public:
  PixelWriter(SampleFormat texture, const TBitmap& target, const Outside& outside);

  // Pixels [x, x + count) of target row `row`: values holds channels of the texture's format per
  // pixel, coverage one share per pixel. REQUIRES: count <= kMaxSpan; the span lies in target.
  void write(TBitmap& target, int row, int x, int count, const float* values, const float* coverage,
             EncodeCache& cache) const noexcept;

  // Whether writeBytes() can stand in for write(): 8-bit samples whose pixel is stored as it is
  // formed, with a colour outside; or, with a transparent outside, 8-bit colours into a 32-bit
  // BGRA target or 8-bit samples into the same samples with alpha.
  bool writesBytes() const noexcept { return bgrFast_ || bytesFast_ || alphaFast_; }
  // Pixels [x, x + count) of target row `row` wholly covered (inside[i] != 0), with the 8-bit
  // samples at `samples` (the texture's channels), or wholly outside: as write() writes values
  // of sample / 255 at coverage 1 or 0. REQUIRES: writesBytes(), and as for write().
  void writeBytes(TBitmap& target, int row, int x, int count, const std::uint8_t* samples,
                  const std::uint8_t* inside) const noexcept;

  // Whether writeOutside() can finish a 24-bit BGR row of texels: bgrFast_.
  bool writesBgr() const noexcept { return bgrFast_; }
  // Whether writeOutside() can finish a row of 8-bit samples stored as the texture's: bytesFast_.
  bool writesSamples() const noexcept { return bytesFast_; }
  // The outside colour into pixels [x, x + count) of target row `row` where inside[i] is 0.
  void writeOutside(TBitmap& target, int row, int x, int count,
                    const std::uint8_t* inside) const noexcept;

  static constexpr int kMaxSpan = 512;

 private:
  void formPixel(const float* values, float coverage, std::uint8_t* out) const noexcept;

  SampleFormat texture_;
  SampleFormat pixel_;  // the texture's samples, with alpha when outside is transparent
  Outside outside_;
  double background_[4] = {};  // in pixel_'s scale, alpha last
  SampleFormat target_;
  bool targetSampled_;
  bool alphaWord_;  // a 32-bit target of masks with an alpha mask
  std::uint32_t alphaMask_ = 0;
  SampleConverter toTarget_;
  bool bgrFast_;    // 8-bit colours, coloured outside, 24-bit BGR target: no conversion
  bool bytesFast_;  // 8-bit samples, coloured outside, a target of the same samples
  bool bgra_;       // a 32-bit target of masks B, G, R, A byte after byte
  // Transparent outside: 8-bit colours into 32-bit BGRA (bgra_), or 8-bit samples into the same
  // samples with alpha. A pixel inside keeps the texture's bytes, opaque unless the texture has
  // its own alpha; one outside is all zeros.
  bool alphaFast_;
  std::uint8_t backgroundBytes_[4] = {};  // for those: background_ as bytes
};

}  // namespace vorrelind

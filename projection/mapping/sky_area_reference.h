#pragma once

#include "imaging/pixels/sample_format.h"
#include "projection/mapping/sky_job.h"
#include "projection/mapping/sky_mapping.h"

namespace vorrelind {

class TBitmap;

// The area filter on the general mapping (as sky_area.h defines it) pixel by pixel, written for
// reading: what SkyRows' area loops are held to.
class SkyAreaReference {
 public:
  // REQUIRES: the texture outlives this object unchanged.
  SkyAreaReference(const TBitmap& texture, const SkyJob& job, int resultWidth, int resultHeight);

  // The samples a pixel is made of (8-bit RGB for a texture of colours, else the texture's).
  SampleFormat format() const noexcept { return format_; }
  // Every pixel of result row Y: format().channels values each (0 outside) and its coverage.
  void row(int Y, float* values, float* coverage) const;

 private:
  void pixel(int X, int Y, double* value, float& coverage) const;
  void bilinear(const SourcePoint& p, double* out) const;
  // Texel (i, j) of `face`, past a cube face's edge the neighbour's bilinear sample at the point
  // its centre shows.
  void faceTexel(int face, std::int64_t i, std::int64_t j, double* out) const;
  void texel(int column, int row, double* out) const;

  const TBitmap& texture_;
  SkyMapping mapping_;
  SampleFormat format_;
  int resultWidth_;
  int wrapWidth_;
};

// The whole result through SkyAreaReference, written as PixelWriter writes it (result sized by
// the caller: the view's size).
void ProjectSkyAreaReference(const TBitmap& texture, const SkyJob& job, TBitmap& result);

}  // namespace vorrelind

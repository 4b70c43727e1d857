#pragma once

#include <vector>

#include "imaging/pixels/sample_format.h"
#include "projection/mapping/sky_job.h"
#include "projection/mapping/sky_mapping.h"

namespace vorrelind {

class TBitmap;

// The general mapping and its point filters written plainly, one pixel and one texel at a time:
// the yardstick the fast rows are held to. Each pixel's samples are in the texture's scale, in the
// channels TextureSamples::format() gives (8-bit RGB for a texture of colours, else the texture's
// own samples), with coverage 1 where the mapping has a point and 0 (and samples 0) where not.
// Nearest reads the texel at floor(x + 0.5), floor(y + 0.5) of the source point (ties towards
// the higher texel, as the filtered paths round); bilinear and bicubic weigh the texels around it
// as TextureSamples does, every texel through SkyMapping::texel, so that they read around an
// equirect's wrap, except that a texel past a cube face's edge takes the neighbouring face's
// sample (bilinear, or bicubic for bicubic) where its centre looks (cubeEdgeTexel): no line
// along the faces' edges.
class SkyReference {
 public:
  // Throws std::invalid_argument as SkyMapping does, and for the area filter, which this
  // reference does not have.
  SkyReference(const TBitmap& texture, const SkyJob& job, int resultWidth, int resultHeight);

  SampleFormat format() const noexcept { return format_; }
  // Result row Y: resultWidth pixels, format().channels values each, and one coverage each.
  void row(int Y, float* values, float* coverage) const;

 private:
  // Texel (i, j) of `face` as the source's edge rule resolves it, format().channels values.
  void readTexel(int face, std::int64_t i, std::int64_t j, double* out) const noexcept;
  // The value bilinear and bicubic weigh texel (i, j) of `face` at: readTexel's, but past a cube
  // face's edge cubeEdgeTexel's.
  void weighedTexel(int face, std::int64_t i, std::int64_t j, double* out) const noexcept;
  void filter(const SourcePoint& p, float* out) const noexcept;

  const TBitmap* texture_;
  SkyMapping mapping_;
  Filter filter_;
  SampleFormat format_;
  int width_;
};

// Every row of `result` (sized by the caller: N x N for a dome, N x N / 2 for an equirect view)
// made by SkyReference and written through PixelWriter with the job's outside.
void ProjectSkyReference(const TBitmap& texture, const SkyJob& job, TBitmap& result);

}  // namespace vorrelind

#pragma once

#include <cstdint>

#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_texels.h"
#include "projection/sampling/footprint.h"

namespace vorrelind {

// Pixels the row kernels take at once.
inline constexpr int kSkySpan = 128;

// The source points of a span of result pixels (or of the edges around them, one more), an
// array of each field; inside[i] is 0 for a pixel with nothing there. placed[i] is 1 where x and
// y are not a face's point but already the texture's column and row of the texel nearest reads
// there (nearest's quick spans place most pixels so).
struct SkySpan {
  int face[kSkySpan + 1];
  double x[kSkySpan + 1];
  double y[kSkySpan + 1];
  std::uint8_t inside[kSkySpan + 1];
  std::uint8_t placed[kSkySpan + 1];
};

// A point filter's loops for one texture layout, chosen once per job. A texel the source lacks
// reads as zeros.
struct SkyKernel {
  // The filter's samples of `count` pixels, channels() floats each in the order of format(), 0
  // for a pixel not inside.
  void (*values)(const SkyTexels& texels, const SkySpan& span, int count,
                 float* out) noexcept = nullptr;
  // Nearest on bytes: each pixel's texel as channels() bytes in the order of format(), left as
  // it is for a pixel not inside. Null but for 8-bit textures.
  void (*bytes)(const SkyTexels& texels, const SkySpan& span, int count,
                std::uint8_t* out) noexcept = nullptr;
  // Nearest on 24-bit BGR: each texel's three bytes as the texture stores them, 0 bytes for a
  // pixel not inside. Null but for 24-bit BGR.
  void (*storedBgr)(const SkyTexels& texels, const SkySpan& span, int count,
                    std::uint8_t* out) noexcept = nullptr;
};

// The texel nearest's kernels read for pixel i of the span, as the texture's column and row;
// false for a pixel not inside or whose texel the source lacks.
bool skyNearestTexel(const SkyTexels& texels, const SkySpan& span, int i, int& column,
                     int& row) noexcept;

// The loops of a point filter (nearest, bilinear, bicubic) for the texels' layout.
SkyKernel skyKernel(Filter filter, const SkyTexels& texels) noexcept;

}  // namespace vorrelind

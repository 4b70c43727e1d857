#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/cpu_features.h"
#include "projection/exact/fisheye.h"

namespace vorrelind {

// For GoogleTest's messages.
inline void PrintTo(SimdLevel level, std::ostream* out) {
  *out << simdLevelName(level);
}

}  // namespace vorrelind

namespace vorrelind::test {

// A colour that stands for texel (u, v): distinct for the textures these tests build.
TColor texelCode(int u, int v);

// A texture whose texel (u, v) has the colour texelCode(u, v) (24 or 32 bits), or, for a palette
// format, a palette of texelCode(i, 0) with indices varying over u and v.
std::unique_ptr<TBitmap> codedTexture(int width, int height, int bits = 24);

// A canvas of any format, every byte of its rows set to a pattern that no run writes by accident.
// Palette formats get a palette of assorted colours.
std::unique_ptr<TBitmap> patternedCanvas(int width, int height, int bits = 24);

// Every byte of the bitmap's rows.
std::vector<std::uint8_t> bytesOf(const TBitmap& bitmap);

// Makes the projection use one SIMD level while it lives, then the processor's best again.
// REQUIRES processorSupports(level).
class SimdLevelScope {
 public:
  explicit SimdLevelScope(SimdLevel level);
  ~SimdLevelScope();
  SimdLevelScope(const SimdLevelScope&) = delete;
  SimdLevelScope& operator=(const SimdLevelScope&) = delete;
};

enum class Path { Reference, Fast };
const char* nameOf(Path path);

// What a run did that can be seen from outside.
struct RunRecord {
  std::vector<std::int64_t> progress;
  int textureAsks = 0;
  int canvasAsks = 0;
  std::string failure;  // "<kind>: <message>", empty when the run completed
  friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

// Runs one path; the accessors count how often they are asked. Progress throws at the call for
// column throwAtColumn when that is >= 0.
RunRecord runProjection(Path path, const BitmapAccess& texture, TBitmap& canvas, std::int32_t N,
                        std::int32_t W, std::int32_t throwAtColumn = -1);
RunRecord runProjection(Path path, TBitmap& texture, TBitmap& canvas, std::int32_t N,
                        std::int32_t W, std::int32_t throwAtColumn = -1);

}  // namespace vorrelind::test

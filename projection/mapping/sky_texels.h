#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pixels/pixel_memory.h"
#include "imaging/pixels/sample_format.h"
#include "projection/mapping/cube_source.h"
#include "projection/mapping/sky_mapping.h"
#include "projection/sampling/footprint.h"

namespace vorrelind {

class RowTeam;
class TBitmap;

// Each byte's value as a sample in the texture's scale, looked up: i / 255 in single precision.
extern const std::array<float, 256> kSkyByteValues;

// A texel of zeros in either layout: what a texel the source lacks reads as.
struct SkyNoTexel {
  std::uint8_t bytes[16] = {};
  float floats[4] = {};
};
inline constexpr SkyNoTexel kSkyNoTexel{};

// The texture as the general mapping's row kernels read it. A face's texel is found in the
// texture straight from the face's place in it while it lies inside the face, and through the
// mapping's edge rule past it (across a cube's edge, around an equirect's wrap). Its samples are
// those of format() in the texture's own scale: 8-bit RGB for a texture of colours (palette,
// masks, 24-bit BGR), else the texture's samples (an integer over its maximum, a float as it is).
class SkyTexels {
 public:
  enum class Layout {
    Bgr24,      // 24-bit BGR, read in place
    Bytes,      // 8-bit samples, read in place
    Floats,     // any other layout, through a copy in single floats
    Converted,  // any other layout, each texel converted where it is read
  };

  // Textures read in place or converted texel by texel must outlive this object unchanged; the
  // copy in floats is made for every filter but nearest, which reads a texel a pixel.
  SkyTexels(const TBitmap& texture, const SkyMapping& mapping, Filter filter);

  // Reads another texture of the same size and samples from now on (a stream's next frame), its
  // copy in floats made on the team's threads. REQUIRES: nothing reads these texels meanwhile;
  // the team is not running anything else.
  void rebind(const TBitmap& texture, RowTeam& team);

  SampleFormat format() const noexcept { return format_; }
  int channels() const noexcept { return format_.channels; }
  Layout layout() const noexcept { return layout_; }

  // Texel (i, j) of `face` as the texture's column and row; false where the source has none.
  bool locate(int face, std::int64_t i, std::int64_t j, int& column, int& row) const noexcept {
    const Face& f = faces_[static_cast<std::size_t>(face)];
    if (static_cast<std::uint64_t>(j) < f.runs.size()) {
      const Run run = f.whole ? Run{0, f.width} : f.runs[static_cast<std::size_t>(j)];
      if (i >= run.first && i < run.end) {
        column = f.column + static_cast<int>(i);
        row = f.row + static_cast<int>(j);
        return true;
      }
    }
    return mapping_->texel(face, i, j, column, row);
  }

  // Whether texel (i, j) lies on its face (not past its edges).
  bool onFace(std::int64_t i, std::int64_t j) const noexcept {
    return static_cast<std::uint64_t>(i) < faceWidth_ &&
           static_cast<std::uint64_t>(j) < faceHeight_;
  }
  // The cube strip's faces (a texel past their edges is valued by cubeEdgeTexel); null for
  // other sources.
  const CubeSource* cube() const noexcept { return cube_; }

  // The bytes of the texel at (column, row): Bgr24 and Bytes.
  const std::uint8_t* bytes(int column, int row) const noexcept {
    return base_ + static_cast<std::size_t>(row) * stride_ +
           static_cast<std::size_t>(column) * pixelBytes_;
  }
  // Its samples in floats: Floats.
  const float* floats(int column, int row) const noexcept {
    return values_ + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(column)) *
                         static_cast<std::size_t>(format_.channels);
  }
  // Its samples converted from the bitmap, channels() of them: any layout.
  void convert(int column, int row, float* out) const noexcept;

 private:
  // Where a face lies in the texture (texel (0, 0) at column, row) and, for each of its rows,
  // the run of texels the edge rule leaves where they are: the whole row for most sources, the
  // chord of the circle for a fisheye. Texels outside the runs go through the edge rule.
  struct Run {
    std::int64_t first = 0;
    std::int64_t end = 0;
  };
  struct Face {
    int column = 0;
    int row = 0;
    std::vector<Run> runs;
    bool whole = false;  // every run the whole row, width texels
    std::int64_t width = 0;
  };

  void copyFloats(RowTeam& team);

  const TBitmap* texture_;
  const SkyMapping* mapping_;
  SampleFormat format_;
  Layout layout_;
  int width_;
  const std::uint8_t* base_;
  std::size_t stride_;
  std::size_t pixelBytes_;
  std::vector<Face> faces_;
  std::uint64_t faceWidth_;
  std::uint64_t faceHeight_;
  const CubeSource* cube_;
  PixelMemory valuesMemory_;
  float* values_ = nullptr;
};

}  // namespace vorrelind

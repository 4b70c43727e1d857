#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "batch/raw/plane_projector.h"
#include "imaging/pixels/sample_format.h"
#include "projection/mapping/sky_job.h"

namespace vorrelind {
class RowTeam;
class SkyRows;
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::batch {

// Everything a plane of a stream's frames is projected by through the general mapping (any
// input, lens, frame or panorama view).
struct SkyPlaneSetup {
  // The plane's job: the input's region in the texture the mapping reads, the sampling with the
  // outside in the plane's own terms.
  SkyJob job;
  // The texture the mapping reads (4:2:2 chroma: stretched to the picture's width) and the view
  // it makes (4:2:2 chroma: the full view, whose even columns are the result).
  std::int32_t textureWidth = 0;
  std::int32_t textureHeight = 0;
  std::int32_t viewWidth = 0;
  std::int32_t viewRows = 0;
  SampleFormat samples;
  std::uint16_t maxSample = 65535;  // the depth's largest sample; results are clamped to it
  PlaneHalving halving = PlaneHalving::None;
  bool operator==(const SkyPlaneSetup&) const noexcept = default;

  std::int32_t resultWidth() const noexcept {
    return halving == PlaneHalving::Across ? viewWidth - viewWidth / 2 : viewWidth;
  }
};

// Projects one plane of a stream's frames through the general mapping, its mapping worked out
// once for the whole stream and each frame read where it lies. A plane halved across is read
// as if each texel were repeated across, as PlaneProjector reads it. Nearest keeps, for each
// result pixel, the byte offset of its texel in the plane, or the pixel's value where it takes
// none (the outside, a texel the source lacks): a frame is then a plain copy through it.
class SkyPlaneProjector {
 public:
  // Throws what SkyMapping throws for a plane the input cannot be (a cube strip's face size).
  explicit SkyPlaneProjector(const SkyPlaneSetup& setup);
  ~SkyPlaneProjector();

  // The result's pixels from the texture (the plane's size, the samples given) into target
  // (resultWidth() x viewRows, the same samples), on the team's threads. REQUIRES: team is not
  // running anything else; one call at a time.
  void project(const TBitmap& texture, TBitmap& target, RowTeam& team) const;

  const SkyPlaneSetup& setup() const noexcept { return setup_; }

 private:
  bool buildNearestTable(RowTeam& team);
  // The result made by the mapping's rows, the texture bound to them first.
  void makeRows(const TBitmap& texture, TBitmap& target, RowTeam& team) const;
  template <std::size_t Bytes>
  void gather(const TBitmap& texture, TBitmap& target, RowTeam& team) const;

  SkyPlaneSetup setup_;
  std::unique_ptr<TBitmap> layout_;  // the target's form
  // A plane halved across: the texture with each texel repeated across, and the full view,
  // whose even columns are the result. Reused frame after frame.
  std::unique_ptr<TBitmap> stretched_;
  std::unique_ptr<TBitmap> full_;
  std::unique_ptr<SkyRows> rows_;
  // Nearest's table: an offset a result pixel, row after row, into planes of this stride; and
  // what the pixels that take no texel show.
  std::vector<std::uint32_t> offsets_;
  std::unique_ptr<TBitmap> background_;
  std::size_t stride_ = 0;
  std::size_t pixelBytes_ = 0;
};

}  // namespace vorrelind::batch

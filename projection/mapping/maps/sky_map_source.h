#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "projection/mapping/maps/map_source.h"
#include "projection/mapping/sky_job.h"
#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_nearest_spans.h"
#include "projection/mapping/sky_span_mapping.h"
#include "projection/sampling/footprint.h"

namespace vorrelind {

// The maps of one job of the general mapping: each pixel's texel as the tool's nearest filter
// reads it for that job, and its continuous texture position.
class SkyMapSource final : public MapSource {
 public:
  // Throws std::invalid_argument as SkyMapping does (a field of view the lens cannot show, a
  // texture the input cannot be).
  SkyMapSource(const SkyJob& job, int resultWidth, int resultHeight, int textureWidth,
               int textureHeight);

  int width() const noexcept override { return width_; }
  int height() const noexcept override { return height_; }
  int textureWidth() const noexcept override { return textureWidth_; }
  int textureHeight() const noexcept override { return textureHeight_; }
  Wrap wrap() const noexcept override { return wrap_; }
  void nearestRow(int Y, std::int32_t* columns, std::int32_t* rows) const noexcept override;
  void positionRow(int Y, double* columns, double* rows) const noexcept override;

 private:
  SkyMapping mapping_;
  SkySpanMapping spans_;  // the mapping's points a span at a time, as the tool's rows take them
  // Nearest's quicker spans where the mapping has them (cube strips, fisheyes), as the rows'.
  std::unique_ptr<SkyNearestSpans> nearest_;
  int width_;
  int height_;
  int textureWidth_;
  int textureHeight_;
  Wrap wrap_;
  // A whole panorama into an equidistant circle, which the tool projects through its own
  // sampling plans (at the default aim, the exact mapping's texels): their texels and points.
  std::optional<SamplingPlan> texels_;
  std::optional<SamplingPlan> points_;
};

}  // namespace vorrelind

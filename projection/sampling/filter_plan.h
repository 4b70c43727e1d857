#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/pixels/sample_format.h"
#include "projection/sampling/sampled_rows.h"
#include "projection/sampling/weight_table.h"

namespace vorrelind {

// What a stream of textures of one plane size keeps of a filter's work, made once for all its
// frames: the filter's finished weights (WeightTable) on planes of one sample (8 bits, or up to
// 15 in 16-bit words) with a colour outside, where they fit the room left for the stream's tables;
// else every pixel's footprint (SamplingTable), from which each frame is filtered as a single
// texture is.
class FilterPlan {
 public:
  // W x H texels of these samples, rows `stride` bytes apart, into an N x N square. room: what
  // the stream's tables may still take, less what the weights take here. maxSample: the largest
  // sample of the plane's depth (1023 for 10 bits in 16-bit words); weights are made for one
  // 8-bit sample, or one 16-bit sample of at most 15 bits whose texels never exceed it.
  // REQUIRES: N > 0, W > 0.
  FilterPlan(const Sampling& sampling, std::int32_t N, std::int32_t W, std::int32_t H,
             SampleFormat samples, std::size_t stride, std::uint64_t& room, int maxSample = 255);

  // The finished weights, or null.
  const WeightTable* weights() const noexcept { return weights_.get(); }
  const std::shared_ptr<const WeightTable>& shared() const noexcept { return weights_; }
  // The footprints, when there are no weights.
  const std::shared_ptr<const SamplingTable>& footprints() const noexcept { return footprints_; }

 private:
  std::shared_ptr<const WeightTable> weights_;
  std::shared_ptr<const SamplingTable> footprints_;
};

}  // namespace vorrelind

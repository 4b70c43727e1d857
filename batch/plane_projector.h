#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/pixels/sample_format.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind {
class FisheyeTable;
class RowTeam;
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::batch {

// Projects one plane of a stream's frames (all of one size and sample format) into an N x N
// square, with the tables worked out once for the whole stream. The defaults (nearest, the
// default aim, black outside) take the exact texel table; black is then the plane's own value
// `black` (Y' 16 and chroma 128 in limited-range Y'CbCr). Anything else takes the filtered path
// with the outside colour given for this plane.
class PlaneProjector {
 public:
  PlaneProjector(std::int32_t N, std::int32_t W, SampleFormat samples, const Sampling& sampling,
                 std::uint8_t black);
  ~PlaneProjector();

  // The square's pixels from the texture (W wide, the samples given), into target (N x N, the
  // same samples), on the team's threads. REQUIRES: team is not running anything else.
  void project(TBitmap& texture, TBitmap& target, RowTeam& team) const;

 private:
  std::int32_t N_;
  std::int32_t W_;
  Sampling sampling_;
  std::uint8_t black_;
  std::unique_ptr<FisheyeTable> exact_;         // the defaults
  std::shared_ptr<const SamplingTable> table_;  // anything else
  std::unique_ptr<TBitmap> layout_;             // the target's form, for the filtered path
  std::vector<std::int32_t> insideFirst_;       // per row, where the disc starts (exact path,
  std::vector<std::int32_t> insideEnd_;         // black other than 0) and ends
};

}  // namespace vorrelind::batch

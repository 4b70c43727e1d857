#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/pixels/sample_format.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind {
class FilterPlan;
class FisheyeTable;
class RowTeam;
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::batch {

// Projects one plane of a stream's frames (all of one size and sample format) into an N x N
// square, with the tables worked out once for the whole stream. The defaults (nearest, the
// default aim, black outside) take the exact texel table; black is then the plane's own value
// `black` (Y' 16 and chroma 128 in limited-range Y'CbCr). Anything else takes the filtered path
// with the outside colour given for this plane, through the filter's plan for the stream (the
// area filter's finished weights where they fit tableRoom).
class PlaneProjector {
 public:
  // H: the texture's height. black: the byte of a one-sample plane's black (other planes: the
  // samples of black). tableRoom: what the stream's tables may still take; less what this
  // plane's take.
  PlaneProjector(std::int32_t N, std::int32_t W, std::int32_t H, SampleFormat samples,
                 const Sampling& sampling, std::uint8_t black, std::uint64_t& tableRoom);
  ~PlaneProjector();

  // The square's pixels from the texture (W wide, the samples given), into target (N x N, the
  // same samples), on the team's threads. REQUIRES: team is not running anything else.
  void project(TBitmap& texture, TBitmap& target, RowTeam& team) const;

 private:
  // The defaults' fast form: for each row of the square, the run of pixels inside the disc and
  // the byte offset of each one's texel in the texture. Every pixel outside is black, and so is
  // a texel past the texture's rows (the plane's own black, where the general table gives 0).
  struct DiscRow {
    std::int32_t first = 0;
    std::vector<std::uint32_t> offsets;
    bool black = false;  // some texels lie past the texture's rows
  };
  bool buildDiscRows(std::int32_t H, SampleFormat samples);
  template <std::size_t Bytes>
  void gatherDisc(const TBitmap& texture, TBitmap& target, RowTeam& team) const;

  std::int32_t N_;
  std::int32_t W_;
  Sampling sampling_;
  std::uint8_t black_;
  std::size_t pixelBytes_ = 0;
  std::uint8_t blackPixel_[16] = {};
  std::size_t stride_ = 0;  // of the texture the offsets are for
  std::vector<DiscRow> disc_;
  std::unique_ptr<FisheyeTable> exact_;    // the defaults
  std::unique_ptr<FilterPlan> plan_;       // anything else
  std::unique_ptr<TBitmap> layout_;        // the target's form, for the filtered path
  std::vector<std::int32_t> insideFirst_;  // per row, where the disc starts (exact path,
  std::vector<std::int32_t> insideEnd_;    // black other than 0) and ends
};

}  // namespace vorrelind::batch

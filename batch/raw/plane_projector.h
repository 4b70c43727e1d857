#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/pixels/sample_format.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind {
class FisheyeTable;
class WeightTable;
class RowTeam;
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::batch {

// How a plane's result relates to the square: the whole N x N, or (4:2:2 chroma) its even
// columns only, ceil(N / 2) x N, from a texture of half the picture's columns (rounded up).
enum class PlaneHalving : std::uint8_t { None, Across };

// Everything a plane of a stream's frames is projected by.
struct PlaneSetup {
  std::int32_t N = 0;  // the square's side
  // The picture's width, whose mapping the plane takes (with Across: twice the plane's width
  // or one less), and the plane's rows.
  std::int32_t W = 0;
  std::int32_t H = 0;
  SampleFormat samples;
  Sampling sampling;  // with the outside in this plane's own terms
  // Nearest texels at the default aim, `black` outside: the stream's fast table.
  bool exact = false;
  std::uint16_t black = 0;          // a one-sample integer plane's black (other planes: zeros)
  std::uint16_t maxSample = 65535;  // the depth's largest sample; results are clamped to it
  PlaneHalving halving = PlaneHalving::None;
  bool operator==(const PlaneSetup&) const noexcept = default;

  std::int32_t resultWidth() const noexcept {
    return halving == PlaneHalving::Across ? N - N / 2 : N;
  }
};

// Projects one plane of a stream's frames (all of one size and sample format) into its square,
// with the tables worked out once for the whole stream. The exact setup takes the texel table
// of the disc's rows; anything else the filtered path with the outside given for the plane.
// A plane halved across reads the texture as if each texel were repeated across: its pixel X
// is the full square's pixel 2X, the texel column the mapping gives halved.
class PlaneProjector {
 public:
  // tableRoom: what the stream's tables may still take, less what this plane's weights take
  // (a filter's finished weights where they fit, else its footprints). shared: the footprints
  // of an earlier plane of the same geometry and sampling, or null.
  PlaneProjector(const PlaneSetup& setup, std::uint64_t& tableRoom,
                 std::shared_ptr<const SamplingTable> shared = nullptr);
  ~PlaneProjector();

  // The result's pixels from the texture (the plane's width, the samples given) into target
  // (resultWidth() x N, the same samples), on the team's threads. REQUIRES: team is not running
  // anything else; one call at a time.
  void project(TBitmap& texture, TBitmap& target, RowTeam& team) const;

  const PlaneSetup& setup() const noexcept { return setup_; }
  // The filtered path's footprints, for a plane whose sampling and geometry are the same.
  const std::shared_ptr<const SamplingTable>& footprints() const noexcept { return table_; }

 private:
  // The defaults' fast form: for each row of the result, the run of pixels inside the disc and
  // the byte offset of each one's texel in the texture. Every pixel outside is black, and so is
  // a texel past the texture's rows (the plane's own black, where the general table gives 0).
  struct DiscRow {
    std::int32_t first = 0;
    std::vector<std::uint32_t> offsets;
    bool black = false;  // some texels lie past the texture's rows
  };
  bool buildDiscRows();
  template <std::size_t Bytes>
  void gatherDisc(const TBitmap& texture, TBitmap& target, RowTeam& team) const;
  void projectExact(TBitmap& texture, TBitmap& target, RowTeam& team) const;
  void projectFiltered(TBitmap& texture, TBitmap& target, RowTeam& team) const;
  void fillBlack(std::uint8_t* row, std::size_t from, std::size_t to) const noexcept;

  PlaneSetup setup_;
  std::size_t pixelBytes_ = 0;
  std::uint8_t blackPixel_[16] = {};
  std::size_t stride_ = 0;  // of the texture the offsets are for
  std::vector<DiscRow> disc_;
  std::unique_ptr<FisheyeTable> exact_;         // the defaults, when the disc rows do not fit
  std::shared_ptr<const WeightTable> weights_;  // a filter on 8-bit planes, where they fit
  std::shared_ptr<const SamplingTable> table_;  // anything else
  std::unique_ptr<TBitmap> layout_;             // the target's form, for the filtered path
  std::vector<std::int32_t> insideFirst_;       // per row, where the disc starts (exact path,
  std::vector<std::int32_t> insideEnd_;         // black other than 0) and ends
  // A plane halved across on the filtered path: the texture with each texel repeated across,
  // and the full square, whose even columns are the result. Reused frame after frame.
  mutable std::unique_ptr<TBitmap> stretched_;
  mutable std::unique_ptr<TBitmap> full_;
};

}  // namespace vorrelind::batch

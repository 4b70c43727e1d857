#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "projection/sampling/footprint.h"

namespace vorrelind {

class RowTeam;
class TBitmap;

// A plane of one sample a texel, as a stream's frames all hold it: W x H texels of 8 or 16 bits,
// rows `stride` bytes apart, samples 0 ... maxLevel (255 for bytes, 1023 for 10 bits in 16-bit
// words); `outside` is the level of what lies outside the disc.
struct WeightPlane {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
  int sampleBytes = 1;  // 1 or 2
  int maxLevel = 255;
  double outside = 0;
};

// A filter's finished weights for every pixel of the N x N square (bilinear, bicubic or area),
// worked out once for a stream of one plane size: a frame is then one pass of integer
// multiply-adds. Each pixel is the filter's weights of its texels, times the pixel's covered
// share, with the outside's share of its level added; the result is the sum rounded once. Every
// pixel is within one level of the double-precision filter (how far a pixel's quantised weights
// may take its sum from the filter's is bounded when the table is made, under half a level), and
// the integer sums are exact, so every processor gives the same samples.
//
// Layout, chosen by measurement (bench/weight_table_bench): each row of the square is a list of
// runs of pixels of one kind. Most pixels are blocks: the texel at one offset and those beside
// and below it, 4 or 8 columns by the row's block height (at most 8 rows), summed in 32 bits.
// The filters are separable, so a block holds a 16-bit factor per column and per row (1 = 2^15)
// and a texel's weight is its column's and row's rounded product, which the vector loop forms
// with one rounding multiply: a third to two fifths fewer bytes than the weights themselves, and
// as fast or faster. The rest (the rim, which blends with the outside, the seam the texture
// wraps across, and the wide footprints near a pole) are texel runs of any length with 32-bit
// weights (1 = 2^28) summed in 64 bits.
class WeightTable {
 public:
  // The table, or null when it would take more than `room` bytes or a pixel's weights cannot be
  // held within the bound (a texture too wide). REQUIRES: N > 0; the plane's width and height
  // > 0; filter is not Nearest. threads: 0 for the machine's.
  static std::shared_ptr<const WeightTable> make(const Aim& aim, Filter filter, std::int32_t N,
                                                 const WeightPlane& plane, std::uint64_t room,
                                                 int threads = 0);

  // Square row Y from the plane's texels (`texels` its first row, rows plane().stride apart)
  // into `out`, N samples of the plane's size.
  void row(std::int32_t Y, const std::uint8_t* texels, std::uint8_t* out) const noexcept;
  // The whole square from a texture of the plane's layout into target (N x N, the same samples).
  // REQUIRES: texture.stride() == plane().stride.
  void project(const TBitmap& texture, TBitmap& target, RowTeam& team) const;

  const WeightPlane& plane() const noexcept { return plane_; }
  std::int32_t size() const noexcept { return N_; }
  // What the table holds, in bytes.
  std::uint64_t bytes() const noexcept { return bytes_; }

  // How many pixels are of each kind, and the blocks' rows, for measuring the layout.
  struct Census {
    std::int64_t outside = 0;
    std::int64_t narrowBlocks = 0;  // 4 columns
    std::int64_t wideBlocks = 0;    // 8 columns
    std::int64_t blockRows = 0;     // summed over the blocks
    std::int64_t runs = 0;
    std::int64_t segments = 0;  // runs of pixels of one kind
  };
  Census census() const noexcept;

 private:
  WeightTable(std::int32_t N, const WeightPlane& plane) : N_(N), plane_(plane) {}

  enum class Kind : std::uint8_t { Outside, Block, Runs };
  // Pixels [x, x + count) of a row, of one kind.
  struct Segment {
    std::int32_t x = 0;
    std::int32_t count = 0;
    Kind kind = Kind::Outside;
    std::uint8_t columns = 0;   // a block's: 4 or 8
    std::uint32_t first = 0;    // Block: its first pixel's offset; Runs: its first word
    std::uint32_t weights = 0;  // Block: where its first pixel's weights start
  };
  struct Row {
    std::vector<Segment> segments;       // in order, covering the row
    int blockRows = 1;                   // of every block on the row, 1 to 8
    std::vector<std::uint32_t> offsets;  // per block pixel, of its top left texel, in bytes
    // Per block pixel, its columns' factors then its rows' (see BlockSpan); padded for the
    // vector loops' whole loads.
    std::vector<std::int16_t> weights;
    // Per pixel of runs: the run count, the bias's low and high words, then per run the offset,
    // the length and its weights.
    std::vector<std::int32_t> words;
  };
  friend class WeightTableMaker;

  std::int32_t N_;
  WeightPlane plane_;
  std::uint8_t outsideSample_[2] = {};
  std::vector<Row> rows_;
  std::uint64_t bytes_ = 0;
};

// The fixed points of the two kinds of weights.
inline constexpr int kBlockShift = 15;
inline constexpr int kRunShift = 28;

}  // namespace vorrelind

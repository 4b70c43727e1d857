#include "projection/sampling/weight_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "projection/row_team.h"
#include "projection/sampling/filter_weights.h"
#include "projection/sampling/sampled_rows.h"
#include "projection/sampling/weight_loops.h"

namespace vorrelind {

namespace {

// How far the quantised weights of a pixel may stray from its filter, in levels: under half a
// level, so that the sum rounded once is within one level of the filter's own value.
constexpr double kMostStray = 0.499;
// The rows of the square a worker takes at a time.
constexpr int kBlockRows = 16;

// A pixel's weights taken apart along the texture's axes, as the filters weigh its texels
// (TextureSamples): the columns' from firstColumn on (not wrapped), the rows' from firstRow on
// (clamped to the rows kept, rows clamped onto one summed). Bicubic's may be negative.
struct Shares {
  int firstColumn = 0;
  std::vector<double> columns;
  int firstRow = 0;
  std::vector<double> rows;
};

// Drops the zero shares at both ends; false when none is left.
bool trim(std::vector<double>& shares, int& first) {
  const auto nonZero = [](double s) { return s != 0; };
  const auto begin = std::find_if(shares.begin(), shares.end(), nonZero);
  if (begin == shares.end()) return false;
  const auto end = std::find_if(shares.rbegin(), shares.rend(), nonZero).base();
  first += static_cast<int>(begin - shares.begin());
  shares.erase(end, shares.end());
  shares.erase(shares.begin(), begin);
  return true;
}

}  // namespace

// Works out the rows of a table, each on its own.
class WeightTableMaker {
 public:
  WeightTableMaker(const Aim& aim, Filter filter, std::int32_t N, const WeightPlane& plane)
      : plane_(plane),
        plan_(aim, filter, N, plane.width),
        N_(N),
        lastRow_(std::min(sampledTextureRows(aim, N, plane.width), plane.height) - 1) {}

  // What make() works in, kept from row to row of a worker.
  struct Workspace {
    std::vector<Footprint> footprints;
    std::vector<Shares> shares;
  };
  // Square row Y into row; false when a pixel's weights cannot be held within kMostStray.
  bool make(std::int32_t Y, WeightTable::Row& row, Workspace& work) const;

 private:
  bool sharesOf(const Footprint& f, Shares& s) const;
  void areaShares(const Footprint& f, Shares& s) const;
  void pointShares(const Footprint& f, Shares& s) const;
  // Whether the shares fit a block of `columns` columns: the pixel wholly covered, and its
  // columns not across the texture's seam.
  bool fitsBlock(const Footprint& f, const Shares& s) const;
  bool addBlock(const Shares& s, int columns, int rows, WeightTable::Row& row) const;
  bool addRuns(const Shares& s, double coverage, WeightTable::Row& row) const;
  std::int32_t wrap(std::int64_t u) const noexcept {
    const std::int64_t m = u % plane_.width;
    return static_cast<std::int32_t>(m < 0 ? m + plane_.width : m);
  }
  std::uint32_t offsetOf(std::int32_t u, std::int32_t v) const noexcept {
    return static_cast<std::uint32_t>(static_cast<std::size_t>(v) * plane_.stride +
                                      static_cast<std::size_t>(u) *
                                          static_cast<std::size_t>(plane_.sampleBytes));
  }

  WeightPlane plane_;
  SamplingPlan plan_;
  std::int32_t N_;
  std::int32_t lastRow_;
};

bool WeightTableMaker::sharesOf(const Footprint& f, Shares& s) const {
  if (!std::isfinite(f.col) || !std::isfinite(f.row) || std::fabs(f.col) > 1e9 ||
      std::fabs(f.row) > 1e9)
    return false;
  s.columns.clear();
  s.rows.clear();
  if (plan_.filter() == Filter::Area) {
    areaShares(f, s);
  } else {
    pointShares(f, s);
  }
  return trim(s.columns, s.firstColumn) && trim(s.rows, s.firstRow);
}

void WeightTableMaker::areaShares(const Footprint& f, Shares& s) const {
  const double W = plane_.width;
  const auto [colA, colB] = footprintBoxes(f.colWidth, f.colWidth2);
  const auto [rowA, rowB] = footprintBoxes(f.rowWidth, f.rowWidth2);
  if (!(colA < W)) {
    // Every column alike.
    s.firstColumn = 0;
    s.columns.assign(static_cast<std::size_t>(plane_.width), 1 / W);
  } else {
    const double reach = (colA + colB) / 2;
    const int first = static_cast<int>(std::floor(f.col - reach + 0.5));
    const int last = static_cast<int>(std::floor(f.col + reach + 0.5));
    s.firstColumn = first;
    forEachCell(Trapezoid(colA, colB), first, last, f.col,
                [&](int, double share) { s.columns.push_back(share > 0 ? share : 0); });
  }
  const auto clampRow = [&](int v) { return std::clamp(v, 0, lastRow_); };
  if (rowA < kNarrow) {
    s.firstRow = clampRow(static_cast<int>(std::floor(f.row + 0.5)));
    s.rows.assign(1, 1.0);
    return;
  }
  const double reach = (rowA + rowB) / 2;
  const int first = static_cast<int>(std::floor(f.row - reach + 0.5));
  const int last = static_cast<int>(std::floor(f.row + reach + 0.5));
  s.firstRow = clampRow(first);
  s.rows.assign(static_cast<std::size_t>(clampRow(last) - s.firstRow + 1), 0.0);
  forEachCell(Trapezoid(rowA, rowB), first, last, f.row, [&](int v, double weight) {
    if (weight > 0) s.rows[static_cast<std::size_t>(clampRow(v) - s.firstRow)] += weight;
  });
}

// Bilinear's two texels each way, the rows' point clamped to the rows kept; bicubic's four, each
// row clamped.
void WeightTableMaker::pointShares(const Footprint& f, Shares& s) const {
  if (plan_.filter() == Filter::Bilinear) {
    const double x = std::floor(f.col);
    const double y = std::clamp(f.row, 0.0, static_cast<double>(lastRow_));
    const double y0 = std::floor(y);
    s.firstColumn = static_cast<int>(x);
    s.columns = {1 - (f.col - x), f.col - x};
    s.firstRow = static_cast<int>(y0);
    if (s.firstRow == lastRow_) {
      s.rows = {1};
    } else {
      s.rows = {1 - (y - y0), y - y0};
    }
    return;
  }
  const double x = std::floor(f.col);
  const double y = std::floor(f.row);
  double wx[4];
  double wy[4];
  cubicWeights(f.col - x, wx);
  cubicWeights(f.row - y, wy);
  s.firstColumn = static_cast<int>(x) - 1;
  s.columns.assign(wx, wx + 4);
  const auto clampRow = [&](int v) { return std::clamp(v, 0, lastRow_); };
  const int top = static_cast<int>(y) - 1;
  s.firstRow = clampRow(top);
  s.rows.assign(static_cast<std::size_t>(clampRow(top + 3) - s.firstRow + 1), 0.0);
  for (int j = 0; j < 4; ++j)
    s.rows[static_cast<std::size_t>(clampRow(top + j) - s.firstRow)] += wy[j];
}

bool WeightTableMaker::fitsBlock(const Footprint& f, const Shares& s) const {
  const auto n = static_cast<std::int32_t>(s.columns.size());
  const std::int32_t columns = n <= 4 ? 4 : 8;
  return f.coverage == 1 && n <= 8 && columns <= plane_.width &&
         s.rows.size() <= static_cast<std::size_t>(kMostBlockRows) &&
         wrap(s.firstColumn) + n <= plane_.width && plane_.maxLevel <= 32767;
}

bool WeightTableMaker::addBlock(const Shares& s, int columns, int rows,
                                WeightTable::Row& row) const {
  // Moved left and up where the block would reach past the texture's last column or row: the
  // vector loops read whole blocks.
  const std::int32_t u0 = wrap(s.firstColumn);
  const std::int32_t left = std::min(u0, plane_.width - columns);
  const std::int32_t top = std::min(s.firstRow, plane_.height - rows);
  const std::size_t at = row.weights.size();
  row.weights.resize(at + static_cast<std::size_t>(columns + rows), 0);
  std::int16_t* across = row.weights.data() + at;
  std::int16_t* down = across + columns;
  // Each factor in 16 bits, 1 = 2^15 (1 itself is held as 32767 and its stray counted).
  const auto factor = [](double share) {
    return static_cast<std::int16_t>(
        std::clamp(std::nearbyint(share * (1 << kBlockShift)), -32767.0, 32767.0));
  };
  for (std::size_t k = 0; k < s.columns.size(); ++k)
    across[static_cast<std::int32_t>(k) + u0 - left] = factor(s.columns[k]);
  for (std::size_t j = 0; j < s.rows.size(); ++j)
    down[static_cast<std::int32_t>(j) + s.firstRow - top] = factor(s.rows[j]);
  // The weights the loops form from them, against the filter's.
  double stray = 0;
  for (std::size_t j = 0; j < s.rows.size(); ++j)
    for (std::size_t k = 0; k < s.columns.size(); ++k) {
      const std::int32_t weight =
          blockWeight(across[static_cast<std::int32_t>(k) + u0 - left],
                      down[static_cast<std::int32_t>(j) + s.firstRow - top]);
      stray += std::fabs(weight - s.rows[j] * s.columns[k] * (1 << kBlockShift));
    }
  if (stray / (1 << kBlockShift) * plane_.maxLevel > kMostStray) {
    row.weights.resize(at);
    return false;
  }
  row.offsets.push_back(offsetOf(left, top));
  return true;
}

bool WeightTableMaker::addRuns(const Shares& s, double coverage, WeightTable::Row& row) const {
  const double scale = static_cast<double>(std::int64_t{1} << kRunShift);
  // The texel columns of the runs: folded onto one turn when the shares reach round it.
  std::vector<double> folded;
  const std::vector<double>* columns = &s.columns;
  std::int32_t u0 = wrap(s.firstColumn);
  if (s.columns.size() >= static_cast<std::size_t>(plane_.width)) {
    folded.assign(static_cast<std::size_t>(plane_.width), 0.0);
    for (std::size_t k = 0; k < s.columns.size(); ++k)
      folded[static_cast<std::size_t>(wrap(s.firstColumn + static_cast<std::int64_t>(k)))] +=
          s.columns[k];
    columns = &folded;
    u0 = 0;
  }
  const auto n = static_cast<std::int32_t>(columns->size());
  // One run a texture row, or two where the columns cross the seam.
  const std::int32_t firstPart = std::min(n, plane_.width - u0);
  const int parts = firstPart < n ? 2 : 1;
  const double base = (1 - coverage) * plane_.outside + 0.5;
  const double bias = std::nearbyint(base * scale);
  double stray = std::fabs(bias - base * scale);
  row.words.push_back(static_cast<std::int32_t>(s.rows.size()) * parts);
  const auto biasWord = static_cast<std::int64_t>(bias);
  row.words.push_back(static_cast<std::int32_t>(biasWord & 0xFFFFFFFF));
  row.words.push_back(static_cast<std::int32_t>(biasWord >> 32));
  for (std::size_t j = 0; j < s.rows.size(); ++j) {
    const std::int32_t v = s.firstRow + static_cast<std::int32_t>(j);
    const double rowWeight = coverage * s.rows[j] * scale;
    for (int part = 0; part < parts; ++part) {
      const std::int32_t from = part == 0 ? 0 : firstPart;
      const std::int32_t to = part == 0 ? firstPart : n;
      row.words.push_back(static_cast<std::int32_t>(offsetOf(part == 0 ? u0 : 0, v)));
      row.words.push_back(to - from);
      for (std::int32_t k = from; k < to; ++k) {
        const double exact = rowWeight * (*columns)[static_cast<std::size_t>(k)];
        const double q = std::nearbyint(exact);
        stray += std::fabs(q - exact);
        row.words.push_back(static_cast<std::int32_t>(q));
      }
    }
  }
  return stray / scale * plane_.maxLevel <= kMostStray;
}

bool WeightTableMaker::make(std::int32_t Y, WeightTable::Row& row, Workspace& work) const {
  const auto n = static_cast<std::size_t>(N_);
  work.footprints.resize(n);
  work.shares.resize(n);
  const std::vector<Footprint>& footprints = work.footprints;
  plan_.row(Y, N_, work.footprints.data());
  // The blocks' height: the most rows any block of the row takes.
  int blockRows = 1;
  for (std::size_t X = 0; X < n; ++X) {
    const Footprint& f = footprints[X];
    if (!(f.coverage > 0)) continue;
    // A footprint out of reach (not a number, or far past the texture): the table is not made.
    if (!sharesOf(f, work.shares[X])) return false;
    if (fitsBlock(f, work.shares[X]))
      blockRows = std::max(blockRows, static_cast<int>(work.shares[X].rows.size()));
  }
  row.blockRows = blockRows;
  const auto open = [&](WeightTable::Kind kind, std::int32_t x, std::uint8_t columns) {
    if (!row.segments.empty() && row.segments.back().kind == kind &&
        row.segments.back().columns == columns) {
      ++row.segments.back().count;
      return;
    }
    WeightTable::Segment next;
    next.x = x;
    next.count = 1;
    next.kind = kind;
    next.columns = columns;
    next.first = static_cast<std::uint32_t>(kind == WeightTable::Kind::Runs ? row.words.size()
                                                                            : row.offsets.size());
    next.weights = static_cast<std::uint32_t>(row.weights.size());
    row.segments.push_back(next);
  };
  for (std::int32_t X = 0; X < N_; ++X) {
    const Footprint& f = footprints[static_cast<std::size_t>(X)];
    if (!(f.coverage > 0)) {
      open(WeightTable::Kind::Outside, X, 0);
      continue;
    }
    const Shares& s = work.shares[static_cast<std::size_t>(X)];
    if (fitsBlock(f, s)) {
      const int columns = s.columns.size() <= 4 ? 4 : 8;
      const std::size_t before = row.weights.size();
      // The segment is opened first, so that it starts at this pixel's weights.
      open(WeightTable::Kind::Block, X, static_cast<std::uint8_t>(columns));
      if (addBlock(s, columns, blockRows, row)) continue;
      // Undone: the pixel goes into runs.
      WeightTable::Segment& last = row.segments.back();
      if (--last.count == 0) row.segments.pop_back();
      row.weights.resize(before);
    }
    open(WeightTable::Kind::Runs, X, 0);
    if (!addRuns(s, f.coverage, row)) return false;
  }
  row.weights.resize(row.weights.size() + kBlockWeightsSlack, 0);
  row.segments.shrink_to_fit();
  row.offsets.shrink_to_fit();
  row.weights.shrink_to_fit();
  row.words.shrink_to_fit();
  return true;
}

std::shared_ptr<const WeightTable> WeightTable::make(const Aim& aim, Filter filter, std::int32_t N,
                                                     const WeightPlane& plane, std::uint64_t room,
                                                     int threads) {
  // Offsets are 32 bits.
  if (plane.stride * static_cast<std::uint64_t>(plane.height) >= (std::uint64_t{1} << 31))
    return nullptr;
  const std::uint64_t fixed = sizeof(WeightTable) + sizeof(Row) * static_cast<std::uint64_t>(N);
  if (fixed > room) return nullptr;
  std::shared_ptr<WeightTable> table(new WeightTable(N, plane));
  table->rows_.resize(static_cast<std::size_t>(N));
  std::atomic<std::uint64_t> used{fixed};
  std::atomic<bool> failed{false};
  const WeightTableMaker maker(aim, filter, N, plane);
  RowTeam team(threads > 0 ? threads : RowTeam::machineThreads());
  team.run(N, kBlockRows, [&](int, int begin, int end) {
    WeightTableMaker::Workspace work;
    for (int Y = begin; Y < end && !failed; ++Y) {
      Row& row = table->rows_[static_cast<std::size_t>(Y)];
      if (!maker.make(Y, row, work)) {
        failed = true;
        return;
      }
      const std::uint64_t bytes = row.segments.capacity() * sizeof(Segment) +
                                  row.offsets.capacity() * sizeof(std::uint32_t) +
                                  row.weights.capacity() * sizeof(std::int16_t) +
                                  row.words.capacity() * sizeof(std::int32_t);
      if (used.fetch_add(bytes) + bytes > room) failed = true;
    }
  });
  if (failed) return nullptr;
  table->bytes_ = used;
  const double level = std::clamp(plane.outside, 0.0, static_cast<double>(plane.maxLevel)) + 0.5;
  const auto outside = static_cast<std::uint16_t>(level);
  if (plane.sampleBytes == 1) {
    table->outsideSample_[0] = static_cast<std::uint8_t>(outside);
  } else {
    std::memcpy(table->outsideSample_, &outside, 2);
  }
  return table;
}

void WeightTable::row(std::int32_t Y, const std::uint8_t* texels,
                      std::uint8_t* out) const noexcept {
  const Row& r = rows_[static_cast<std::size_t>(Y)];
  const auto bytes = static_cast<std::size_t>(plane_.sampleBytes);
  const BlockLoop blocks = blockLoop(plane_.sampleBytes, simdLevel());
  for (const Segment& s : r.segments) {
    std::uint8_t* at = out + static_cast<std::size_t>(s.x) * bytes;
    switch (s.kind) {
      case Kind::Outside:
        if (bytes == 1) {
          std::memset(at, outsideSample_[0], static_cast<std::size_t>(s.count));
        } else {
          for (std::int32_t i = 0; i < s.count; ++i) std::memcpy(at + 2 * i, outsideSample_, 2);
        }
        break;
      case Kind::Block:
        blocks({texels, plane_.stride, r.offsets.data() + s.first, r.weights.data() + s.weights,
                s.count, s.columns, r.blockRows, plane_.maxLevel, at});
        break;
      case Kind::Runs: {
        const std::int32_t* w = r.words.data() + s.first;
        for (std::int32_t i = 0; i < s.count; ++i) {
          const std::int32_t runs = *w++;
          std::int64_t sum = static_cast<std::int64_t>(static_cast<std::uint32_t>(w[0])) |
                             (static_cast<std::int64_t>(w[1]) << 32);
          w += 2;
          for (std::int32_t k = 0; k < runs; ++k) {
            const std::uint8_t* p = texels + static_cast<std::uint32_t>(w[0]);
            const std::int32_t length = w[1];
            w += 2;
            if (bytes == 1) {
              for (std::int32_t t = 0; t < length; ++t) sum += std::int64_t{w[t]} * p[t];
            } else {
              for (std::int32_t t = 0; t < length; ++t) {
                std::uint16_t sample;
                std::memcpy(&sample, p + 2 * t, 2);
                sum += std::int64_t{w[t]} * sample;
              }
            }
            w += length;
          }
          const auto level = static_cast<std::uint16_t>(
              std::clamp<std::int64_t>(sum >> kRunShift, 0, plane_.maxLevel));
          if (bytes == 1) {
            at[i] = static_cast<std::uint8_t>(level);
          } else {
            std::memcpy(at + 2 * i, &level, 2);
          }
        }
        break;
      }
    }
  }
}

WeightTable::Census WeightTable::census() const noexcept {
  Census c;
  for (const Row& r : rows_)
    for (const Segment& s : r.segments) {
      ++c.segments;
      switch (s.kind) {
        case Kind::Outside:
          c.outside += s.count;
          break;
        case Kind::Block:
          (s.columns == 4 ? c.narrowBlocks : c.wideBlocks) += s.count;
          c.blockRows += std::int64_t{s.count} * r.blockRows;
          break;
        case Kind::Runs:
          c.runs += s.count;
          break;
      }
    }
  return c;
}

void WeightTable::project(const TBitmap& texture, TBitmap& target, RowTeam& team) const {
  const std::uint8_t* texels = texture.scanLine(0);
  team.run(N_, kBlockRows, [&](int, int begin, int end) {
    for (int Y = begin; Y < end; ++Y) row(Y, texels, target.scanLine(Y));
  });
}

}  // namespace vorrelind

#include "projection/sampling/byte_filters.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "projection/sampling/channel_count.h"
#include "projection/sampling/filter_weights.h"

namespace vorrelind {
namespace {

// The texels of a ByteTexels texture as levels.
class Levels {
 public:
  explicit Levels(const ByteTexels& t) noexcept : t_(t) {}

  // Column x (an integer, |x| < 2^31) wrapped into [0, width).
  std::uint32_t wrap(double x) const noexcept {
    const auto w = static_cast<std::int64_t>(t_.width);
    std::int64_t u = static_cast<std::int64_t>(x) % w;
    if (u < 0) u += w;
    return static_cast<std::uint32_t>(u);
  }
  std::uint32_t next(std::uint32_t u) const noexcept { return u + 1 == t_.width ? 0 : u + 1; }
  // Row y (an integer) clamped to the rows kept.
  std::uint32_t clampRow(double y) const noexcept {
    return static_cast<std::uint32_t>(std::min(std::max(y, 0.0), static_cast<double>(t_.lastRow)));
  }
  const std::uint8_t* texel(std::uint32_t u, std::uint32_t v) const noexcept {
    return t_.base + std::size_t{v} * t_.stride +
           std::size_t{u} * static_cast<std::size_t>(t_.pixelBytes);
  }
  float at(const std::uint8_t* texel, int c) const noexcept {
    return static_cast<float>(texel[t_.channelByte[c]]);
  }
  double lastRow() const noexcept { return t_.lastRow; }
  double width() const noexcept { return t_.width; }

 private:
  const ByteTexels& t_;
};

// Where the point filters take a pixel's point from; false for a pixel not covered.
struct FootprintPoints {
  const Footprint* f;
  bool at(int i, double& col, double& row) const noexcept {
    if (!(f[i].coverage > 0)) return false;
    col = f[i].col;
    row = f[i].row;
    return true;
  }
};

struct ArrayPoints {
  const PointSpan& points;
  bool at(int i, double& col, double& row) const noexcept {
    if (!(points.coverage[i] > 0)) return false;
    col = points.col[i];
    row = points.row[i];
    return true;
  }
};

bool fits(double col, double row, double limit) noexcept {
  return std::fabs(col) < limit && std::fabs(row) < limit;
}

template <int C, class Points>
int bilinear(const ByteTexels& t, const Points& points, int count, std::uint8_t* out) noexcept {
  const Levels texels(t);
  for (int i = 0; i < count; ++i) {
    double col;
    double row;
    if (!points.at(i, col, row)) continue;
    if (!fits(col, row, 2147483648.0)) return i;
    const double x = std::floor(col);
    const double y = std::min(std::max(row, 0.0), texels.lastRow());
    const double y0 = std::floor(y);
    const auto fx = static_cast<float>(col - x);
    const auto fy = static_cast<float>(y - y0);
    const std::uint32_t u0 = texels.wrap(x);
    const std::uint32_t u1 = texels.next(u0);
    const auto v0 = static_cast<std::uint32_t>(y0);
    const std::uint32_t v1 = std::min(v0 + 1, t.lastRow);
    const std::uint8_t* pa = texels.texel(u0, v0);
    const std::uint8_t* pb = texels.texel(u1, v0);
    const std::uint8_t* pd = texels.texel(u0, v1);
    const std::uint8_t* pe = texels.texel(u1, v1);
    for (int c = 0; c < C; ++c) {
      const float a = texels.at(pa, c);
      const float b = texels.at(pb, c);
      const float d = texels.at(pd, c);
      const float e = texels.at(pe, c);
      const float top = a + (b - a) * fx;
      const float bottom = d + (e - d) * fx;
      out[i * C + c] = levelByte(top + (bottom - top) * fy);
    }
  }
  return count;
}

template <int C, class Points>
int bicubic(const ByteTexels& t, const Points& points, int count, std::uint8_t* out) noexcept {
  const Levels texels(t);
  for (int i = 0; i < count; ++i) {
    double col;
    double row;
    if (!points.at(i, col, row)) continue;
    if (!fits(col, row, 1 << 30)) return i;
    const double x = std::floor(col);
    const double y = std::floor(row);
    double wx[4];
    double wy[4];
    cubicWeights(col - x, wx);
    cubicWeights(row - y, wy);
    std::uint32_t us[4];
    us[0] = texels.wrap(x - 1);
    for (int k = 1; k < 4; ++k) us[k] = texels.next(us[k - 1]);
    float total[C] = {};
    for (int j = 0; j < 4; ++j) {
      const std::uint32_t v = texels.clampRow(y + (j - 1));
      const auto wyj = static_cast<float>(wy[j]);
      for (int c = 0; c < C; ++c) {
        float across = static_cast<float>(wx[0]) * texels.at(texels.texel(us[0], v), c);
        for (int k = 1; k < 4; ++k)
          across += static_cast<float>(wx[k]) * texels.at(texels.texel(us[k], v), c);
        total[c] += wyj * across;
      }
    }
    for (int c = 0; c < C; ++c) out[i * C + c] = levelByte(total[c]);
  }
  return count;
}

// The footprints the area loops into bytes take: wholly covered, summed texel by texel (as
// TextureSamples::area decides) and at most kAreaRows rows tall; the shares and weights are
// TextureSamples::area's.
template <int C>
void area(const ByteTexels& t, const Footprint* f, int count, std::uint8_t* out,
          std::uint8_t* leftOver) noexcept {
  const Levels texels(t);
  for (int i = 0; i < count; ++i) {
    const Footprint& p = f[i];
    leftOver[i] = 0;
    if (!(p.coverage > 0)) continue;
    const auto [colA, colB] = footprintBoxes(p.colWidth, p.colWidth2);
    const auto [rowA, rowB] = footprintBoxes(p.rowWidth, p.rowWidth2);
    const double s = (colA + colB) / 2;
    const bool single = rowA < kNarrow;
    const double reach = (rowA + rowB) / 2;
    const double firstCol = std::floor(p.col - s + 0.5);
    const double lastCol = std::floor(p.col + s + 0.5);
    const double firstRow = single ? std::floor(p.row + 0.5) : std::floor(p.row - reach + 0.5);
    const double lastRow = single ? firstRow : std::floor(p.row + reach + 0.5);
    const bool taken = p.coverage == 1 && colA < texels.width() && s <= kDirectReach &&
                       lastRow - firstRow <= kAreaRows - 1 && fits(p.col, p.row, 1 << 30);
    if (!taken) {
      leftOver[i] = 1;
      continue;
    }
    float shares[kDirectColumns];
    std::uint32_t us[kDirectColumns];
    int columns = 0;
    {
      std::uint32_t u = texels.wrap(firstCol);
      forEachCell(Trapezoid(colA, colB), static_cast<int>(firstCol), static_cast<int>(lastCol),
                  p.col, [&](int, double share) {
                    if (share > 0) {
                      shares[columns] = static_cast<float>(share);
                      us[columns] = u;
                      ++columns;
                    }
                    u = texels.next(u);
                  });
    }
    float sum[C] = {};
    const auto addRow = [&](double v, double weight) {
      const std::uint32_t vi = texels.clampRow(v);
      float total[C] = {};
      for (int k = 0; k < columns; ++k)
        for (int c = 0; c < C; ++c) total[c] += shares[k] * texels.at(texels.texel(us[k], vi), c);
      const auto w = static_cast<float>(weight);
      for (int c = 0; c < C; ++c) sum[c] += w * total[c];
    };
    if (single) {
      addRow(firstRow, 1);
    } else {
      forEachCell(Trapezoid(rowA, rowB), static_cast<int>(firstRow), static_cast<int>(lastRow),
                  p.row, [&](int v, double weight) {
                    if (weight > 0) addRow(v, weight);
                  });
    }
    for (int c = 0; c < C; ++c) out[i * C + c] = levelByte(sum[c]);
  }
}

template <bool Cubic, class Points, class Source>
int points(const ByteTexels& t, Source source, int count, std::uint8_t* out) noexcept {
  return byChannels(t.channels, [&](auto channels) {
    if constexpr (Cubic) return bicubic<channels()>(t, Points{source}, count, out);
    return bilinear<channels()>(t, Points{source}, count, out);
  });
}

template <bool Cubic>
int footprintsToBytes(const ByteTexels& t, const Footprint* f, int count,
                      std::uint8_t* out) noexcept {
  return points<Cubic, FootprintPoints>(t, f, count, out);
}

template <bool Cubic>
int pointsToBytes(const ByteTexels& t, const PointSpan& p, int count, std::uint8_t* out) noexcept {
  return points<Cubic, ArrayPoints, const PointSpan&>(t, p, count, out);
}

void areaToBytes(const ByteTexels& t, const Footprint* f, int count, std::uint8_t* out,
                 std::uint8_t* leftOver) noexcept {
  byChannels(t.channels, [&](auto channels) { area<channels()>(t, f, count, out, leftOver); });
}

}  // namespace

ByteLoops portableByteLoops(Filter filter) noexcept {
  switch (filter) {
    case Filter::Bilinear:
      return {nullptr, footprintsToBytes<false>, pointsToBytes<false>, nullptr, nullptr};
    case Filter::Bicubic:
      return {nullptr, footprintsToBytes<true>, pointsToBytes<true>, nullptr, nullptr};
    case Filter::Area:
      return {nullptr, nullptr, nullptr, nullptr, areaToBytes};
    case Filter::Nearest:
      break;
  }
  return {};
}

}  // namespace vorrelind

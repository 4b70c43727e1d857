#include "projection/sampling/texture_samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/cpu_features.h"
#include "projection/exact/fisheye_trace.h"
#include "projection/row_team.h"
#include "projection/sampling/channel_count.h"
#include "projection/sampling/filter_weights.h"

namespace vorrelind {
namespace {

// Each byte's value as sampleAsFloat gives it, looked up.
const std::array<float, 256> kByteValues = [] {
  std::array<float, 256> values{};
  for (int i = 0; i < 256; ++i)
    values[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
  return values;
}();

// 24-bit BGR or 8-bit samples, as wide as W: read as bytes, in place.
bool readsBytes(const TBitmap& texture, std::int32_t W) noexcept {
  const bool bgr = !texture.isSampled() && texture.bitsPerPixel() == 24;
  return texture.Width() >= W &&
         (bgr || (texture.isSampled() && texture.sampleFormat().type == SampleType::U8));
}

// The least row(i) of the points i in [0, count) with coverage(i) > 0, or `none`; a row not a
// number never counts. Two points a step in two pairs of minima: the compiler's vector extension
// gives each step a few instructions on no branch, where the plain loop waited on each comparison
// in turn.
template <class Row, class Coverage>
double leastCoveredRow(int count, double none, Row row, Coverage coverage) noexcept {
  using Pair = double __attribute__((vector_size(16)));
  const Pair nonePair = {none, none};
  Pair lowest[2] = {nonePair, nonePair};
  int i = 0;
  for (; i + 4 <= count; i += 4)
    for (int k = 0; k < 2; ++k) {
      const int at = i + 2 * k;
      const Pair rows = {row(at), row(at + 1)};
      const Pair covered = {coverage(at), coverage(at + 1)};
      const Pair key = covered > 0 ? rows : nonePair;
      lowest[k] = key < lowest[k] ? key : lowest[k];
    }
  double least = std::min({lowest[0][0], lowest[0][1], lowest[1][0], lowest[1][1]});
  for (; i < count; ++i) least = std::min(least, coverage(i) > 0 ? row(i) : none);
  return least;
}

}  // namespace

bool TextureSamples::readsInPlace(const TBitmap& texture, std::int32_t W, Filter filter) noexcept {
  return filter == Filter::Nearest || readsBytes(texture, W);
}

int TextureSamples::firstRow(const Footprint* f, int count) const noexcept {
  // How far above its point a footprint reaches: bicubic a row, area its rows' reach (see area()).
  const double fixedReach = filter_ == Filter::Bicubic ? 1 : 0;
  const double widthsReach = filter_ == Filter::Area ? 0.5 : 0;
  // A footprint not covered counts as none.
  const double lowest = leastCoveredRow(
      count, rows_,
      [&](int i) {
        return f[i].row - (fixedReach + widthsReach * (f[i].rowWidth + f[i].rowWidth2 + 1));
      },
      [&](int i) { return f[i].coverage; });
  // Less a row for the rounding of the reach's edges.
  return static_cast<int>(std::clamp(std::floor(lowest) - 1, 0.0, static_cast<double>(rows_ - 1)));
}

namespace {

// Asks for the cache lines of the texel at (col, row) and of the one below it.
void prefetchTexel(const ByteTexels& t, std::size_t u, double row) noexcept {
  const auto v = static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(t.lastRow)));
  const std::uint8_t* p = t.base + v * t.stride + u * static_cast<std::size_t>(t.pixelBytes);
  __builtin_prefetch(p);
  if (v + 1 <= t.lastRow) __builtin_prefetch(p + t.stride);
}

}  // namespace

// Neighbouring pixels read neighbouring texels: one point in four is enough to reach their cache
// lines, and a point's row and the next are the two its filter reads most.
void TextureSamples::prefetch(const PointSpan& points, int count) const noexcept {
  if (byteTexels_.base == nullptr) return;
  for (int i = 0; i < count; i += 4)
    if (points.coverage[i] > 0 && std::fabs(points.col[i]) < 1e9)
      prefetchTexel(byteTexels_,
                    static_cast<std::size_t>(wrap(static_cast<std::int64_t>(points.col[i]))),
                    points.row[i]);
}

int TextureSamples::firstRow(const PointSpan& points, int count) const noexcept {
  const double none = rows_;
  const double least = leastCoveredRow(
      count, none, [&](int i) { return points.row[i]; }, [&](int i) { return points.coverage[i]; });
  // As for footprints: bicubic reaches a row above its point, and a row more for the rounding.
  const double reach = filter_ == Filter::Bicubic ? 1 : 0;
  return static_cast<int>(
      std::clamp(std::floor(least - reach) - 1, 0.0, static_cast<double>(rows_ - 1)));
}

TextureSamples::TextureSamples(const TBitmap& texture, std::int32_t W, int rows, Filter filter)
    : texture_(&texture),
      filter_(filter),
      format_(texture.isSampled() ? texture.sampleFormat() : kRgb8),
      W_(W),
      columns_(std::min(texture.Width(), W)),
      rows_(std::clamp(rows, 0, texture.Height())) {
  if (empty()) return;
  const auto channels = static_cast<std::size_t>(format_.channels);
  const auto width = static_cast<std::size_t>(W_);
  // 8-bit bytes are read in place: a float copy would cost more than it saves.
  if (readsBytes(texture, W)) {
    bytes_ = true;
    bgr_ = !texture.isSampled();
    const std::uint64_t readable =
        std::uint64_t{texture.stride()} * static_cast<std::uint64_t>(texture.Height());
    if (readable >= 4 && readable < (std::uint64_t{1} << 31)) {
      loops_ = byteLoops(filter_, simdLevel());
      byteTexels_ = {texture.scanLine(0),
                     static_cast<std::uint32_t>(texture.stride()),
                     static_cast<std::uint32_t>(readable),
                     static_cast<std::uint32_t>(W_),
                     static_cast<std::uint32_t>(rows_ - 1),
                     bgr_ ? 3 : format_.channels,
                     format_.channels,
                     {}};
      for (int c = 0; c < format_.channels; ++c) byteTexels_.channelByte[c] = bgr_ ? 2 - c : c;
      storedTexels_ = byteTexels_;
      for (int c = 0; c < format_.channels; ++c) storedTexels_.channelByte[c] = c;
    }
    // The vector gather reads 4 bytes a texel: the byte after the last texel kept must be the
    // texture's.
    const std::uint64_t region =
        std::uint64_t{texture.stride()} * static_cast<std::uint64_t>(rows_);
    const bool spareByte = rows_ < texture.Height() || 3 * std::uint64_t{width} < texture.stride();
    if (filter_ == Filter::Nearest && bgr_ && spareByte && region < (std::uint64_t{1} << 31))
      bgrGather_ = vectorBgr24Gather(simdLevel());
  } else if (filter_ != Filter::Nearest) {
    // Every texel is written (columns past the texture's width as 0), so nothing is cleared.
    valuesMemory_ =
        PixelMemory::required(static_cast<std::size_t>(rows_) * width * channels * sizeof(float));
    values_ = reinterpret_cast<float*>(valuesMemory_.get());
    // Rows are independent: the copy of a large texture is shared out.
    RowTeam team(RowTeam::machineThreads());
    team.run(rows_, 32, [&](int, int begin, int end) {
      for (int v = begin; v < end; ++v) copyRow(v);
    });
  }
  if (filter_ != Filter::Area) return;
  // Only footprints many columns wide read the integrals (near the poles): each row's are
  // worked out when first asked for, and the memory of rows never asked for is never touched.
  // Fresh memory costs its first touch, page by page: huge pages make that few.
  twiceMemory_ = PixelMemory::required(static_cast<std::size_t>(rows_) * (width + 1) * channels *
                                       sizeof(double));
  twice_ = reinterpret_cast<double*>(twiceMemory_.get());
  integrated_ = std::make_unique<std::once_flag[]>(static_cast<std::size_t>(rows_));
}

// Row v in floats.
void TextureSamples::copyRow(int v) noexcept {
  const auto channels = static_cast<std::size_t>(format_.channels);
  const auto width = static_cast<std::size_t>(W_);
  float* f = values_ + static_cast<std::size_t>(v) * width * channels;
  const auto known = static_cast<std::size_t>(columns_);
  for (int u = 0; u < columns_; ++u) texel(u, v, f + static_cast<std::size_t>(u) * channels);
  std::fill(f + known * channels, f + width * channels, 0.0f);
}

void TextureSamples::texel(int u, int v, float* out) const noexcept {
  if (u >= columns_) {
    std::fill(out, out + format_.channels, 0.0f);
    return;
  }
  const std::uint8_t* row = texture_->scanLine(v);
  if (texture_->isSampled()) {
    const int bytes = format_.sampleBytes();
    const std::uint8_t* p = row + static_cast<std::size_t>(u) * format_.pixelBytes();
    for (int c = 0; c < format_.channels; ++c) out[c] = sampleAsFloat(format_.type, p + c * bytes);
    return;
  }
  TColor color;
  if (texture_->bitsPerPixel() == 24) {
    const std::uint8_t* p = row + std::size_t{3} * static_cast<std::size_t>(u);
    color = rgbColor(p[2], p[1], p[0]);
  } else {
    color = texture_->pixel(u, v);
  }
  out[0] = static_cast<float>(redOf(color)) / 255.0f;
  out[1] = static_cast<float>(greenOf(color)) / 255.0f;
  out[2] = static_cast<float>(blueOf(color)) / 255.0f;
}

int TextureSamples::wrap(std::int64_t u) const noexcept {
  if (u >= 0 && u < W_) return static_cast<int>(u);
  const std::int64_t m = u % W_;
  return static_cast<int>(m < 0 ? m + W_ : m);
}

namespace {

// Texel readers, each with its channel count fixed: row(v) the start of texture row v, at(row, u,
// c) channel c of that row's texel u. Bytes and floats give the same numbers for the same
// values, so the filters' sums agree to the bit.
struct BgrBytes {
  static constexpr int kChannels = 3;
  const TBitmap* texture;
  const std::uint8_t* row(std::size_t v) const noexcept {
    return texture->scanLine(static_cast<int>(v));
  }
  static double at(const std::uint8_t* row, std::size_t u, int c) noexcept {
    return kByteValues[row[3 * u + static_cast<std::size_t>(2 - c)]];
  }
};

template <int C>
struct SampleBytes {
  static constexpr int kChannels = C;
  const TBitmap* texture;
  const std::uint8_t* row(std::size_t v) const noexcept {
    return texture->scanLine(static_cast<int>(v));
  }
  static double at(const std::uint8_t* row, std::size_t u, int c) noexcept {
    return kByteValues[row[C * u + static_cast<std::size_t>(c)]];
  }
};

template <int C>
struct Floats {
  static constexpr int kChannels = C;
  const float* values;
  std::size_t rowLength;
  const float* row(std::size_t v) const noexcept { return values + v * rowLength; }
  static double at(const float* row, std::size_t u, int c) noexcept {
    return row[C * u + static_cast<std::size_t>(c)];
  }
};

}  // namespace

template <class Use>
void TextureSamples::withTexels(Use use) const noexcept {
  if (bgr_) return use(BgrBytes{texture_});
  byChannels(format_.channels, [&]<int C>(std::integral_constant<int, C>) {
    if (bytes_) return use(SampleBytes<C>{texture_});
    use(Floats<C>{values_, static_cast<std::size_t>(W_) * C});
  });
}

void TextureSamples::sample(const Footprint* f, int count, float* out) const noexcept {
  if (filter_ == Filter::Nearest && !bytes_) return nearestAny(f, count, out);
  if (loops_.area != nullptr) {
    // The vector loop, and the scalar one for the footprints it leaves (wide or tall ones).
    return withTexels([&](const auto& texels) {
      constexpr int C = std::decay_t<decltype(texels)>::kChannels;
      constexpr int kRound = 256;
      std::uint8_t leftOver[kRound];
      for (int from = 0; from < count; from += kRound) {
        const int n = std::min(kRound, count - from);
        float* o = out + static_cast<std::ptrdiff_t>(from) * C;
        loops_.area(byteTexels_, f + from, n, o, leftOver);
        for (int i = 0; i < n; ++i)
          if (leftOver[i] != 0) run<Filter::Area>(texels, f + from + i, 1, o + i * C);
      }
    });
  }
  if (loops_.point != nullptr) {
    // The vector loop, and the scalar one for any footprint it leaves.
    return withTexels([&](const auto& texels) {
      constexpr int C = std::decay_t<decltype(texels)>::kChannels;
      for (int i = 0; i < count;) {
        i += loops_.point(byteTexels_, f + i, count - i, out + static_cast<std::ptrdiff_t>(i) * C);
        if (i == count) break;
        float* o = out + static_cast<std::ptrdiff_t>(i) * C;
        if (filter_ == Filter::Bilinear) {
          run<Filter::Bilinear>(texels, f + i, 1, o);
        } else {
          run<Filter::Bicubic>(texels, f + i, 1, o);
        }
        ++i;
      }
    });
  }
  withTexels([&](const auto& texels) {
    switch (filter_) {
      case Filter::Nearest:
        return run<Filter::Nearest>(texels, f, count, out);
      case Filter::Bilinear:
        return run<Filter::Bilinear>(texels, f, count, out);
      case Filter::Bicubic:
        return run<Filter::Bicubic>(texels, f, count, out);
      case Filter::Area:
        return run<Filter::Area>(texels, f, count, out);
    }
  });
}

void TextureSamples::filterToBytes(const ByteTexels& texels, const Footprint* f, int count,
                                   std::uint8_t* out, std::uint8_t* leftOver) const noexcept {
  if (loops_.areaToBytes != nullptr) return loops_.areaToBytes(texels, f, count, out, leftOver);
  std::fill(leftOver, leftOver + count, std::uint8_t{0});
  const auto channels = static_cast<std::ptrdiff_t>(format_.channels);
  for (int i = 0; i < count;) {
    i += loops_.pointToBytes(texels, f + i, count - i, out + i * channels);
    if (i == count) break;
    leftOver[i] = f[i].coverage > 0;
    ++i;
  }
}

void TextureSamples::gather(const std::int32_t* u, const std::int32_t* v, int count,
                            std::uint8_t* out) const noexcept {
  const auto lastRow = static_cast<std::int64_t>(rows_ - 1);
  const auto one = [&](auto texelBytes) {
    for (int i = 0; i < count; ++i) {
      if (v[i] == kOutsideDisc) continue;
      const std::uint8_t* row =
          texture_->scanLine(static_cast<int>(std::clamp<std::int64_t>(v[i], 0, lastRow)));
      texelBytes(row, static_cast<std::size_t>(wrap(u[i])),
                 out + static_cast<std::ptrdiff_t>(i) * format_.channels);
    }
  };
  if (bgr_) {
    return one([](const std::uint8_t* row, std::size_t c, std::uint8_t* o) {
      const std::uint8_t* p = row + 3 * c;
      o[0] = p[2];
      o[1] = p[1];
      o[2] = p[0];
    });
  }
  byChannels(format_.channels, [&]<int C>(std::integral_constant<int, C>) {
    one([](const std::uint8_t* row, std::size_t c, std::uint8_t* o) {
      std::memcpy(o, row + C * c, C);
    });
  });
}

void TextureSamples::gatherBgr(std::int32_t* u, std::int32_t* v, int count,
                               std::uint8_t* out) const noexcept {
  // The points lie within a turn: a subtraction or an addition wraps them, and wrap() takes any
  // other.
  const std::int32_t W = W_;
  const std::int32_t lastRow = rows_ - 1;
  std::int32_t* __restrict us = u;  // separate arrays: a loop the compiler vectorises
  std::int32_t* __restrict vs = v;
  std::uint32_t beyond = 0;
  for (int i = 0; i < count; ++i) {
    std::int32_t c = us[i];
    c = c >= W ? c - W : c;
    c = c < 0 ? c + W : c;
    beyond |=
        static_cast<std::uint32_t>(static_cast<std::uint32_t>(c) >= static_cast<std::uint32_t>(W));
    us[i] = c;
    vs[i] = std::min(vs[i], lastRow);  // kOutsideDisc stays, and is read as nothing
  }
  if (beyond != 0)
    for (int i = 0; i < count; ++i) u[i] = wrap(u[i]);
  bgrGather_(texture_->scanLine(0), static_cast<std::uint32_t>(texture_->stride()),
             static_cast<std::uint32_t>(W_), static_cast<std::uint32_t>(rows_), out, count, u, v);
}

// Nearest on a texture of any layout, through texel().
void TextureSamples::nearestAny(const Footprint* f, int count, float* out) const noexcept {
  const auto channels = static_cast<std::size_t>(format_.channels);
  for (int i = 0; i < count; ++i, out += channels) {
    if (!(f[i].coverage > 0)) {
      std::fill(out, out + channels, 0.0f);
      continue;
    }
    const auto u = static_cast<std::int64_t>(std::floor(f[i].col + 0.5));
    const auto v = static_cast<std::int64_t>(std::floor(f[i].row + 0.5));
    texel(wrap(u), static_cast<int>(std::clamp<std::int64_t>(v, 0, rows_ - 1)), out);
  }
}

template <Filter F, class Texels>
void TextureSamples::run(const Texels& texels, const Footprint* f, int count,
                         float* out) const noexcept {
  constexpr int C = Texels::kChannels;
  const auto width = static_cast<std::size_t>(W_);
  const auto lastRow = static_cast<std::size_t>(rows_ - 1);
  for (int i = 0; i < count; ++i, out += C) {
    const Footprint& p = f[i];
    if (!(p.coverage > 0)) {
      std::fill(out, out + C, 0.0f);
      continue;
    }
    if constexpr (F == Filter::Nearest) {
      const auto u =
          static_cast<std::size_t>(wrap(static_cast<std::int64_t>(std::floor(p.col + 0.5))));
      const auto v = static_cast<std::size_t>(std::clamp<std::int64_t>(
          static_cast<std::int64_t>(std::floor(p.row + 0.5)), 0, rows_ - 1));
      const auto row = texels.row(v);
      for (int c = 0; c < C; ++c) out[c] = static_cast<float>(Texels::at(row, u, c));
    } else if constexpr (F == Filter::Bilinear) {
      const double x = std::floor(p.col);
      const double y = std::clamp(p.row, 0.0, static_cast<double>(lastRow));
      const double y0 = std::floor(y);
      const double fx = p.col - x;
      const double fy = y - y0;
      const auto u0 = static_cast<std::size_t>(wrap(static_cast<std::int64_t>(x)));
      const std::size_t u1 = u0 + 1 == width ? 0 : u0 + 1;
      const auto v0 = static_cast<std::size_t>(y0);
      const std::size_t v1 = std::min(v0 + 1, lastRow);
      const auto r0 = texels.row(v0);
      const auto r1 = texels.row(v1);
      for (int c = 0; c < C; ++c) {
        const double a = Texels::at(r0, u0, c);
        const double b = Texels::at(r0, u1, c);
        const double d = Texels::at(r1, u0, c);
        const double e = Texels::at(r1, u1, c);
        const double top = a + (b - a) * fx;
        const double bottom = d + (e - d) * fx;
        out[c] = static_cast<float>(top + (bottom - top) * fy);
      }
    } else if constexpr (F == Filter::Bicubic) {
      const double x = std::floor(p.col);
      const double y = std::floor(p.row);
      double wx[4];
      double wy[4];
      cubicWeights(p.col - x, wx);
      cubicWeights(p.row - y, wy);
      std::size_t us[4];
      us[0] = static_cast<std::size_t>(wrap(static_cast<std::int64_t>(x) - 1));
      for (int k = 1; k < 4; ++k) us[k] = us[k - 1] + 1 == width ? 0 : us[k - 1] + 1;
      const auto v = static_cast<std::int64_t>(y) - 1;
      // Separable: each row's four texels weighed along the columns, then the rows.
      double total[C] = {};
      for (int j = 0; j < 4; ++j) {
        const auto row =
            texels.row(static_cast<std::size_t>(std::clamp<std::int64_t>(v + j, 0, rows_ - 1)));
        for (int c = 0; c < C; ++c) {
          const double across =
              wx[0] * Texels::at(row, us[0], c) + wx[1] * Texels::at(row, us[1], c) +
              wx[2] * Texels::at(row, us[2], c) + wx[3] * Texels::at(row, us[3], c);
          total[c] += wy[j] * across;
        }
      }
      for (int c = 0; c < C; ++c) out[c] = static_cast<float>(total[c]);
    } else {
      area(texels, p, out);
    }
  }
}

// Row v's second integral at the texel edges: P2[i + 1] = P2[i] + P1[i] + f[i] / 2, with P1[i]
// the sum of f[0 ... i-1].
template <class Texels>
void TextureSamples::integrate(const Texels& texels, int v) const noexcept {
  constexpr int C = Texels::kChannels;
  const auto width = static_cast<std::size_t>(W_);
  double* p2 = twice_ + static_cast<std::size_t>(v) * (width + 1) * C;
  const auto row = texels.row(static_cast<std::size_t>(v));
  double p1[C] = {};
  std::fill(p2, p2 + C, 0.0);
  for (std::size_t u = 0; u < width; ++u, p2 += C)
    for (int c = 0; c < C; ++c) {
      const double value = Texels::at(row, u, c);
      p2[C + c] = p2[c] + p1[c] + value / 2;
      p1[c] += value;
    }
}

// Row v's first and second integrals along the wrapped columns, from -0.5 to x; the turns
// before x count whole.
template <class Texels>
void TextureSamples::integrals(const Texels& texels, int v, double x, double* first,
                               double* second) const noexcept {
  constexpr int C = Texels::kChannels;
  std::call_once(integrated_[static_cast<std::size_t>(v)], [&] { integrate(texels, v); });
  const auto width = static_cast<std::size_t>(W_);
  const double* p2 = twice_ + static_cast<std::size_t>(v) * (width + 1) * C;
  const std::size_t last = width - 1;
  const double w = W_;
  double k = 0;
  double rest = x + 0.5;
  if (!(rest >= 0 && rest < w)) {  // outside the first turn
    k = std::floor(rest / w);
    rest = std::clamp(rest - k * w, 0.0, w);
  }
  const std::size_t i = std::min(static_cast<std::size_t>(rest), last);
  const double part = rest - static_cast<double>(i);
  const double* p2i = p2 + i * C;
  const double* p2next = p2i + C;
  const auto row = texels.row(static_cast<std::size_t>(v));
  for (int c = 0; c < C; ++c) {
    const double value = Texels::at(row, i, c);
    const double before = p2next[c] - p2i[c] - value / 2;  // P1[i]
    if (first != nullptr) first[c] = before + part * value;
    second[c] = p2i[c] + part * before + part * part / 2 * value;
  }
  if (k == 0) return;
  // Whole turns: the row's total and its second integral over a turn.
  for (int c = 0; c < C; ++c) {
    const double lastValue = Texels::at(row, last, c);
    const double total = p2[width * C + c] - p2[last * C + c] + lastValue / 2;
    if (first != nullptr) first[c] += k * total;
    second[c] += k * p2[width * C + c] + total * w * k * (k - 1) / 2 + k * total * rest;
  }
}

template <class Texels>
void TextureSamples::area(const Texels& texels, const Footprint& f, float* out) const noexcept {
  constexpr int C = Texels::kChannels;
  // The texture is taken as its bilinear reconstruction, folded into the footprint's boxes.
  const auto [colA, colB] = footprintBoxes(f.colWidth, f.colWidth2);
  const auto [rowA, rowB] = footprintBoxes(f.rowWidth, f.rowWidth2);
  double sum[C] = {};
  const double s = (colA + colB) / 2;
  const double d = (colA - colB) / 2;
  // A footprint a few columns wide is summed texel by texel, with each column's share of the
  // trapezoid worked out once for all its rows; a wider one through the row integrals.
  double shares[kDirectColumns];
  std::size_t us[kDirectColumns];
  int direct = 0;
  if (colA < W_ && s <= kDirectReach) {
    const int first = static_cast<int>(std::floor(f.col - s + 0.5));
    const int last = static_cast<int>(std::floor(f.col + s + 0.5));
    std::size_t u = static_cast<std::size_t>(wrap(first));
    const auto width = static_cast<std::size_t>(W_);
    forEachCell(Trapezoid(colA, colB), first, last, f.col, [&](int, double share) {
      if (share > 0) {
        shares[direct] = share;
        us[direct] = u;
        ++direct;
      }
      u = u + 1 == width ? 0 : u + 1;
    });
  }
  const auto addRow = [&](int v, double weight) {
    v = std::clamp(v, 0, rows_ - 1);
    if (direct > 0) {
      const auto row = texels.row(static_cast<std::size_t>(v));
      double total[C] = {};
      for (int k = 0; k < direct; ++k)
        for (int c = 0; c < C; ++c) total[c] += shares[k] * Texels::at(row, us[k], c);
      for (int c = 0; c < C; ++c) sum[c] += weight * total[c];
      return;
    }
    double first[4][C];
    double second[4][C];
    if (colA >= W_) {
      integrals(texels, v, W_ - 0.5, first[0], second[0]);
      for (int c = 0; c < C; ++c) sum[c] += weight * first[0][c] / W_;
    } else if (colB < kNarrow) {
      integrals(texels, v, f.col + colA / 2, first[0], second[0]);
      integrals(texels, v, f.col - colA / 2, first[1], second[1]);
      for (int c = 0; c < C; ++c) sum[c] += weight * (first[0][c] - first[1][c]) / colA;
    } else {
      integrals(texels, v, f.col + s, nullptr, second[0]);
      integrals(texels, v, f.col + d, nullptr, second[1]);
      integrals(texels, v, f.col - d, nullptr, second[2]);
      integrals(texels, v, f.col - s, nullptr, second[3]);
      for (int c = 0; c < C; ++c)
        sum[c] +=
            weight * (second[0][c] - second[1][c] - second[2][c] + second[3][c]) / (colA * colB);
    }
  };
  if (rowA < kNarrow) {
    addRow(static_cast<int>(std::floor(f.row + 0.5)), 1);
  } else {
    const double reach = (rowA + rowB) / 2;
    const int first = static_cast<int>(std::floor(f.row - reach + 0.5));
    const int last = static_cast<int>(std::floor(f.row + reach + 0.5));
    forEachCell(Trapezoid(rowA, rowB), first, last, f.row, [&](int v, double weight) {
      if (weight > 0) addRow(v, weight);
    });
  }
  for (int c = 0; c < C; ++c) out[c] = static_cast<float>(sum[c]);
}

}  // namespace vorrelind

#include "projection/exact/texel_gather.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/texel_gather_simd.h"

namespace vorrelind {
namespace {

// A 24-bit row holds blue, green, red bytes.
TColor colorFromBgr(const std::uint8_t* p) noexcept {
  return rgbColor(p[2], p[1], p[0]);
}

struct InPlaceTexels {
  const std::uint8_t* base;
  std::size_t stride;
  std::uint32_t columns;
  std::uint32_t rows;
  TColor operator()(std::int32_t u, std::int32_t v) const noexcept {
    const auto cu = static_cast<std::uint32_t>(u);
    const auto cv = static_cast<std::uint32_t>(v);
    if (cu >= columns || cv >= rows) return clBlack;
    const std::uint8_t* p = base + cv * stride + std::size_t{3} * cu;
    if constexpr (std::endian::native == std::endian::little) {
      // One 4-byte read where the row has a byte to spare after the texel.
      if (std::size_t{3} * cu + 4 <= stride) {
        std::uint32_t bgr;
        std::memcpy(&bgr, p, 4);
        return static_cast<TColor>(((bgr >> 16) & 0xFF) | (bgr & 0xFF00) | ((bgr & 0xFF) << 16));
      }
    }
    return colorFromBgr(p);
  }
  void prefetch(std::int32_t u, std::int32_t v) const noexcept {
    const auto cu = static_cast<std::uint32_t>(u);
    const auto cv = static_cast<std::uint32_t>(v);
    if (cu < columns && cv < rows) __builtin_prefetch(base + cv * stride + std::size_t{3} * cu);
  }
};

// A sampled texture's texels, converted to colours one by one for an 8-bit canvas.
struct SampledTexels {
  const TexelSource* source;
  TColor operator()(std::int32_t u, std::int32_t v) const noexcept {
    const auto cu = static_cast<std::uint32_t>(u);
    const auto cv = static_cast<std::uint32_t>(v);
    if (cu >= source->columns() || cv >= source->rows()) return clBlack;
    return colorOfSamples(source->samples(),
                          source->base() + cv * source->stride() + source->pixelBytes() * cu);
  }
  void prefetch(std::int32_t, std::int32_t) const noexcept {}
};

struct TableTexels {
  const TexelSource* source;
  TColor operator()(std::int32_t u, std::int32_t v) const noexcept { return source->at(u, v); }
  void prefetch(std::int32_t, std::int32_t) const noexcept {}
};

struct Bgr24Pixels {
  std::uint8_t* row;
  void operator()(int x, TColor color) const noexcept {
    std::uint8_t* p = row + std::size_t{3} * static_cast<std::size_t>(x);
    p[0] = blueOf(color);
    p[1] = greenOf(color);
    p[2] = redOf(color);
  }
  // Also overwrites the first byte of pixel x + 1, which is written next: one store, not three.
  void beforeNext(int x, TColor color) const noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint32_t bgr = static_cast<std::uint32_t>(blueOf(color)) |
                                static_cast<std::uint32_t>(greenOf(color)) << 8 |
                                static_cast<std::uint32_t>(redOf(color)) << 16;
      std::memcpy(row + std::size_t{3} * static_cast<std::size_t>(x), &bgr, 4);
    } else {
      (*this)(x, color);
    }
  }
};

// Any other format: the bitmap's own encoding, stored as a BMP row lays it out (little-endian
// words, the leftmost of several pixels in a byte in its high bits).
template <int Bits>
struct EncodedPixels {
  const TBitmap* canvas;
  EncodeCache* cache;
  std::uint8_t* row;
  void beforeNext(int x, TColor color) const noexcept { (*this)(x, color); }
  void operator()(int x, TColor color) const noexcept {
    const std::uint32_t stored = cache->encode(*canvas, color);
    const auto ux = static_cast<std::size_t>(x);
    if constexpr (Bits == 32) {
      const std::uint8_t bytes[4] = {
          static_cast<std::uint8_t>(stored), static_cast<std::uint8_t>(stored >> 8),
          static_cast<std::uint8_t>(stored >> 16), static_cast<std::uint8_t>(stored >> 24)};
      std::memcpy(row + 4 * ux, bytes, 4);
    } else if constexpr (Bits == 16) {
      row[2 * ux] = static_cast<std::uint8_t>(stored);
      row[2 * ux + 1] = static_cast<std::uint8_t>(stored >> 8);
    } else if constexpr (Bits == 8) {
      row[ux] = static_cast<std::uint8_t>(stored);
    } else {
      const std::size_t bit = ux * Bits;
      const unsigned shift = 8 - Bits - static_cast<unsigned>(bit & 7);
      const unsigned mask = ((1u << Bits) - 1) << shift;
      std::uint8_t& byte = row[bit >> 3];
      byte = static_cast<std::uint8_t>((byte & ~mask) | ((stored << shift) & mask));
    }
  }
};

template <class Texels, class Pixels>
void gatherSpan(Texels texels, Pixels pixels, int x, int count, const std::int32_t* u,
                const std::int32_t* v) noexcept {
  // Neighbouring pixels mostly read different texture rows, so most reads miss the cache; asking
  // for the texels a few dozen pixels ahead keeps many of those misses in flight at once.
  constexpr int kAhead = 32;
  const int lead = std::min(count, kAhead);
  for (int i = 0; i < lead; ++i) texels.prefetch(u[i], v[i]);
  for (int i = 0; i < count - kAhead; ++i) {
    texels.prefetch(u[i + kAhead], v[i + kAhead]);
    pixels.beforeNext(x + i, texels(u[i], v[i]));
  }
  for (int i = std::max(0, count - kAhead); i < count - 1; ++i) {
    pixels.beforeNext(x + i, texels(u[i], v[i]));
  }
  if (count > 0) pixels(x + count - 1, texels(u[count - 1], v[count - 1]));
}

// Texels of the canvas's own samples, copied byte for byte.
template <std::size_t Bytes>
void copySamples(const TexelSource& source, std::uint8_t* out, int count, const std::int32_t* u,
                 const std::int32_t* v, const std::uint8_t* black) noexcept {
  const std::uint8_t* base = source.base();
  const std::size_t stride = source.stride();
  const auto at = [&](int i) -> const std::uint8_t* {
    const auto cu = static_cast<std::uint32_t>(u[i]);
    const auto cv = static_cast<std::uint32_t>(v[i]);
    return cu < source.columns() && cv < source.rows() ? base + cv * stride + Bytes * cu : black;
  };
  // As in gatherSpan: the reads mostly miss the cache, so they are asked for ahead.
  constexpr int kAhead = 32;
  for (int i = 0; i < std::min(count, kAhead); ++i) __builtin_prefetch(at(i));
  for (int i = 0; i < count; ++i, out += Bytes) {
    if (i + kAhead < count) __builtin_prefetch(at(i + kAhead));
    std::memcpy(out, at(i), Bytes);
  }
}

// A sampled canvas: texels of its own samples copied, any other converted.
void gatherSampled(const TexelSource& source, TBitmap& canvas, int y, int x, int count,
                   const std::int32_t* u, const std::int32_t* v) noexcept {
  const SampleFormat samples = canvas.sampleFormat();
  const auto bytes = static_cast<std::size_t>(samples.pixelBytes());
  std::uint8_t black[16] = {};
  samplesOfColor(samples, clBlack, black);
  std::uint8_t* out = canvas.scanLine(y) + bytes * static_cast<std::size_t>(x);
  if (source.sampled() && source.samples() == samples) {
    switch (bytes) {
      case 1:
        return copySamples<1>(source, out, count, u, v, black);
      case 2:
        return copySamples<2>(source, out, count, u, v, black);
      case 4:
        return copySamples<4>(source, out, count, u, v, black);
      case 6:
        return copySamples<6>(source, out, count, u, v, black);
      case 8:
        return copySamples<8>(source, out, count, u, v, black);
      case 12:
        return copySamples<12>(source, out, count, u, v, black);
      case 16:
        return copySamples<16>(source, out, count, u, v, black);
      default:
        return copySamples<3>(source, out, count, u, v, black);
    }
  }
  const SampleConverter convert(source.samples(), samples);
  for (int i = 0; i < count; ++i, out += bytes) {
    const auto cu = static_cast<std::uint32_t>(u[i]);
    const auto cv = static_cast<std::uint32_t>(v[i]);
    if (cu >= source.columns() || cv >= source.rows()) {
      std::memcpy(out, black, bytes);
    } else if (source.sampled()) {
      convert.convert(source.base() + cv * source.stride() + source.pixelBytes() * cu, out, 1);
    } else {
      samplesOfColor(samples, source.at(u[i], v[i]), out);
    }
  }
}

template <class Texels>
void gatherInto(Texels texels, TBitmap& canvas, EncodeCache& cache, int y, int x, int count,
                const std::int32_t* u, const std::int32_t* v) noexcept {
  std::uint8_t* row = canvas.scanLine(y);
  switch (canvas.bitsPerPixel()) {
    case 24:
      return gatherSpan(texels, Bgr24Pixels{row}, x, count, u, v);
    case 32:
      return gatherSpan(texels, EncodedPixels<32>{&canvas, &cache, row}, x, count, u, v);
    case 16:
      return gatherSpan(texels, EncodedPixels<16>{&canvas, &cache, row}, x, count, u, v);
    case 8:
      return gatherSpan(texels, EncodedPixels<8>{&canvas, &cache, row}, x, count, u, v);
    case 4:
      return gatherSpan(texels, EncodedPixels<4>{&canvas, &cache, row}, x, count, u, v);
    case 2:
      return gatherSpan(texels, EncodedPixels<2>{&canvas, &cache, row}, x, count, u, v);
    case 1:
      return gatherSpan(texels, EncodedPixels<1>{&canvas, &cache, row}, x, count, u, v);
    default:
      return;
  }
}

}  // namespace

int discTextureRows(std::int32_t W) noexcept {
  return W > 0 ? static_cast<int>(texelRow(W, 1.0) + 1) : 1;
}

TexelSource::TexelSource(const TBitmap& texture, std::int32_t W) {
  // The disc reaches rows 0 ... Round(W/4) and columns 0 ... W-1 (only 0, 0 when W < 0).
  const std::int64_t width = W > 0 ? W : 1;
  rows_ = static_cast<std::uint32_t>(std::min(texture.Height(), discTextureRows(W)));
  columns_ = static_cast<std::uint32_t>(std::min<std::int64_t>(texture.Width(), width));
  if (rows_ == 0 || columns_ == 0) {
    rows_ = columns_ = 0;
    return;
  }
  stride_ = texture.stride();
  if (texture.isSampled()) {
    inPlace_ = sampled_ = true;
    samples_ = texture.sampleFormat();
    pixelBytes_ = static_cast<std::size_t>(samples_.pixelBytes());
    base_ = texture.scanLine(0);
    return;
  }
  if (texture.bitsPerPixel() == 24) {
    inPlace_ = true;
    base_ = texture.scanLine(0);
    const std::uint64_t regionBytes = std::uint64_t{rows_} * stride_;
    const bool spareByte =
        rows_ < static_cast<std::uint32_t>(texture.Height()) || std::size_t{3} * columns_ < stride_;
    wideReads_ = spareByte && regionBytes < (std::uint64_t{1} << 31);
    return;
  }
  table_.resize(std::size_t{rows_} * columns_);
  for (std::uint32_t row = 0; row < rows_; ++row) {
    TColor* out = table_.data() + std::size_t{row} * columns_;
    texture.readRow(static_cast<int>(row), 0, static_cast<int>(columns_), out);
  }
}

TColor TexelSource::at(std::int32_t u, std::int32_t v) const noexcept {
  const auto cu = static_cast<std::uint32_t>(u);
  const auto cv = static_cast<std::uint32_t>(v);
  if (cu >= columns_ || cv >= rows_) return clBlack;
  if (sampled_) return colorOfSamples(samples_, base_ + cv * stride_ + pixelBytes_ * cu);
  if (inPlace_) return colorFromBgr(base_ + cv * stride_ + std::size_t{3} * cu);
  return table_[std::size_t{cv} * columns_ + cu];
}

std::uint32_t EncodeCache::encode(const TBitmap& canvas, TColor color) noexcept {
  const auto key = static_cast<std::uint32_t>(color) + 1;
  const std::size_t slot = (key * 0x9E3779B1u) >> 20;  // top 12 bits: kSlots = 4096
  const std::uint64_t entry = slots_[slot];
  if (static_cast<std::uint32_t>(entry >> 32) == key) return static_cast<std::uint32_t>(entry);
  const std::uint32_t stored = canvas.encode(color);
  slots_[slot] = (std::uint64_t{key} << 32) | stored;
  return stored;
}

void gatherRow(const TexelSource& source, TBitmap& canvas, EncodeCache& cache, int y, int x,
               int count, const std::int32_t* u, const std::int32_t* v) noexcept {
  if (canvas.isSampled()) return gatherSampled(source, canvas, y, x, count, u, v);
  if (source.sampled()) return gatherInto(SampledTexels{&source}, canvas, cache, y, x, count, u, v);
  const Bgr24Gather vectorGather = vectorBgr24Gather(simdLevel());
  if (vectorGather != nullptr && source.wideReads() && canvas.bitsPerPixel() == 24) {
    vectorGather(source.base(), static_cast<std::uint32_t>(source.stride()), source.columns(),
                 source.rows(), canvas.scanLine(y) + std::size_t{3} * static_cast<std::size_t>(x),
                 count, u, v);
    return;
  }
  if (source.inPlace()) {
    const InPlaceTexels texels{source.base(), source.stride(), source.columns(), source.rows()};
    gatherInto(texels, canvas, cache, y, x, count, u, v);
  } else {
    gatherInto(TableTexels{&source}, canvas, cache, y, x, count, u, v);
  }
}

}  // namespace vorrelind

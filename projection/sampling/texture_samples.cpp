#include "projection/sampling/texture_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"

namespace vorrelind {
namespace {

float sampleValue(SampleType type, const std::uint8_t* p) noexcept {
  switch (type) {
    case SampleType::U8:
      return static_cast<float>(*p) / 255.0f;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 65535.0f;
    }
    case SampleType::F16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return halfToFloat(v);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
  return 0;
}

// Catmull-Rom's weights for the four texels around a point t of the way from the second to the
// third: it passes through the texels, so a flat texture stays flat and a texel comes back as
// it is.
void cubicWeights(double t, double* w) noexcept {
  const double t2 = t * t;
  const double t3 = t2 * t;
  w[0] = (-t3 + 2 * t2 - t) / 2;
  w[1] = (3 * t3 - 5 * t2 + 2) / 2;
  w[2] = (-3 * t3 + 4 * t2 + t) / 2;
  w[3] = (t3 - t2) / 2;
}

}  // namespace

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
  if (filter_ == Filter::Bilinear || filter_ == Filter::Bicubic) {
    values_.assign(static_cast<std::size_t>(rows_) * width * channels, 0.0f);
    for (int v = 0; v < rows_; ++v)
      for (int u = 0; u < columns_; ++u)
        texel(u, v, values_.data() + (static_cast<std::size_t>(v) * width + u) * channels);
  } else if (filter_ == Filter::Area) {
    prefix_.assign(static_cast<std::size_t>(rows_) * (width + 1) * channels, 0.0);
    float t[4];
    for (int v = 0; v < rows_; ++v) {
      double* row = prefix_.data() + static_cast<std::size_t>(v) * (width + 1) * channels;
      for (std::size_t u = 0; u < width; ++u) {
        if (u < static_cast<std::size_t>(columns_)) {
          texel(static_cast<int>(u), v, t);
        } else {
          std::fill(t, t + channels, 0.0f);
        }
        for (std::size_t c = 0; c < channels; ++c)
          row[(u + 1) * channels + c] = row[u * channels + c] + t[c];
      }
    }
  }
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
    for (int c = 0; c < format_.channels; ++c) out[c] = sampleValue(format_.type, p + c * bytes);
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
  const std::int64_t m = u % W_;
  return static_cast<int>(m < 0 ? m + W_ : m);
}

void TextureSamples::sample(const Footprint& f, float* out) const noexcept {
  switch (filter_) {
    case Filter::Nearest:
      return nearest(f, out);
    case Filter::Bilinear:
      return bilinear(f, out);
    case Filter::Bicubic:
      return bicubic(f, out);
    case Filter::Area:
      return area(f, out);
  }
}

void TextureSamples::nearest(const Footprint& f, float* out) const noexcept {
  const auto u = static_cast<std::int64_t>(std::floor(f.col + 0.5));
  const auto v = static_cast<std::int64_t>(std::floor(f.row + 0.5));
  texel(wrap(u), static_cast<int>(std::clamp<std::int64_t>(v, 0, rows_ - 1)), out);
}

void TextureSamples::bilinear(const Footprint& f, float* out) const noexcept {
  const int channels = format_.channels;
  const double x = std::floor(f.col);
  const double y = std::clamp(f.row, 0.0, static_cast<double>(rows_ - 1));
  const double y0 = std::floor(y);
  const double fx = f.col - x;
  const double fy = y - y0;
  const auto u0 = static_cast<std::size_t>(wrap(static_cast<std::int64_t>(x)));
  const std::size_t u1 = u0 + 1 == static_cast<std::size_t>(W_) ? 0 : u0 + 1;
  const auto v0 = static_cast<std::size_t>(y0);
  const std::size_t v1 = std::min<std::size_t>(v0 + 1, static_cast<std::size_t>(rows_ - 1));
  const auto width = static_cast<std::size_t>(W_);
  const auto at = [&](std::size_t u, std::size_t v, int c) {
    return static_cast<double>(values_[(v * width + u) * static_cast<std::size_t>(channels) +
                                       static_cast<std::size_t>(c)]);
  };
  for (int c = 0; c < channels; ++c) {
    const double top = at(u0, v0, c) + (at(u1, v0, c) - at(u0, v0, c)) * fx;
    const double bottom = at(u0, v1, c) + (at(u1, v1, c) - at(u0, v1, c)) * fx;
    out[c] = static_cast<float>(top + (bottom - top) * fy);
  }
}

void TextureSamples::bicubic(const Footprint& f, float* out) const noexcept {
  const int channels = format_.channels;
  const double x = std::floor(f.col);
  const double y = std::floor(f.row);
  double wx[4];
  double wy[4];
  cubicWeights(f.col - x, wx);
  cubicWeights(f.row - y, wy);
  std::size_t us[4];
  std::size_t vs[4];
  for (int i = 0; i < 4; ++i) {
    us[i] = static_cast<std::size_t>(wrap(static_cast<std::int64_t>(x) - 1 + i));
    vs[i] = static_cast<std::size_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(y) - 1 + i, 0, rows_ - 1));
  }
  const auto width = static_cast<std::size_t>(W_);
  double sum[4] = {};
  for (int j = 0; j < 4; ++j) {
    const float* row = values_.data() + vs[j] * width * static_cast<std::size_t>(channels);
    for (int i = 0; i < 4; ++i) {
      const float* t = row + us[i] * static_cast<std::size_t>(channels);
      const double w = wx[i] * wy[j];
      for (int c = 0; c < channels; ++c) sum[c] += w * t[c];
    }
  }
  for (int c = 0; c < channels; ++c) out[c] = static_cast<float>(sum[c]);
}

void TextureSamples::integrate(int v, double x, double weight, double* sum) const noexcept {
  const auto channels = static_cast<std::size_t>(format_.channels);
  const auto width = static_cast<std::size_t>(W_);
  const double* row = prefix_.data() + static_cast<std::size_t>(v) * (width + 1) * channels;
  // x = -0.5 + k W + rest: k whole turns, then rest into the turn (texel i spans [i-0.5, i+0.5)).
  const double turns = std::floor((x + 0.5) / W_);
  double rest = x + 0.5 - turns * W_;
  rest = std::clamp(rest, 0.0, static_cast<double>(W_));
  const auto i = std::min(static_cast<std::size_t>(rest), width - 1);
  const double part = rest - static_cast<double>(i);
  for (std::size_t c = 0; c < channels; ++c) {
    const double before = row[i * channels + c];
    const double texel = row[(i + 1) * channels + c] - before;
    sum[c] += weight * (turns * row[width * channels + c] + before + part * texel);
  }
}

void TextureSamples::area(const Footprint& f, float* out) const noexcept {
  const int channels = format_.channels;
  double c0 = f.col - f.colExtent / 2.0;
  double c1 = f.col + f.colExtent / 2.0;
  if (f.colExtent >= static_cast<float>(W_)) {
    c0 = -0.5;
    c1 = W_ - 0.5;
  }
  const double top = -0.5;
  const double bottom = rows_ - 0.5;
  double r0 = std::clamp(f.row - f.rowExtent / 2.0, top, bottom);
  double r1 = std::clamp(f.row + f.rowExtent / 2.0, top, bottom);
  if (r1 - r0 < 1e-9) {  // a line, or wholly past an edge: the nearest row
    r0 = std::clamp(std::floor(r0 + 0.5), 0.0, bottom - 0.5) - 0.5;
    r1 = r0 + 1;
  }
  const double width = c1 - c0;
  double sum[4] = {};
  const int first = static_cast<int>(std::floor(r0 + 0.5));
  const int last = std::min(static_cast<int>(std::floor(r1 + 0.5)), rows_ - 1);
  for (int v = first; v <= last; ++v) {
    const double weight = std::min(r1, v + 0.5) - std::max(r0, v - 0.5);
    if (weight <= 0) continue;
    if (width <= 1e-9) {  // a point across: the texel there
      float t[4];
      texel(wrap(static_cast<std::int64_t>(std::floor(f.col + 0.5))), v, t);
      for (int c = 0; c < channels; ++c) sum[c] += weight * t[c];
      continue;
    }
    integrate(v, c1, weight / width, sum);
    integrate(v, c0, -weight / width, sum);
  }
  const double height = r1 - r0;
  for (int c = 0; c < channels; ++c) out[c] = static_cast<float>(sum[c] / height);
}

}  // namespace vorrelind

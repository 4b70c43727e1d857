#include "projection/sampling/pixel_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"

namespace vorrelind {
namespace {

constexpr SampleFormat kRgba8{4, SampleType::U8};

SampleFormat withAlpha(SampleFormat format) noexcept {
  return format.hasAlpha() ? format : SampleFormat{format.channels + 1, format.type};
}

void store(SampleType type, double value, std::uint8_t* out) noexcept {
  switch (type) {
    case SampleType::U8:
      // Rounded, not truncated: the value is clamped first, so adding a half suffices.
      *out = static_cast<std::uint8_t>(std::clamp(value, 0.0, 1.0) * 255 + 0.5);
      return;
    case SampleType::U16: {
      const auto v = static_cast<std::uint16_t>(std::clamp(value, 0.0, 1.0) * 65535 + 0.5);
      std::memcpy(out, &v, 2);
      return;
    }
    case SampleType::F16: {
      const std::uint16_t v = floatToHalf(static_cast<float>(value));
      std::memcpy(out, &v, 2);
      return;
    }
    case SampleType::F32: {
      const auto v = static_cast<float>(value);
      std::memcpy(out, &v, 4);
      return;
    }
  }
}

}  // namespace

PixelWriter::PixelWriter(SampleFormat texture, const TBitmap& target, const Outside& outside)
    : texture_(texture),
      pixel_(outside.kind == Outside::Kind::Transparent ? withAlpha(texture) : texture),
      outside_(outside),
      target_(target.isSampled() ? target.sampleFormat() : kRgba8),
      targetSampled_(target.isSampled()),
      alphaWord_(!target.isSampled() && target.bitsPerPixel() == 32 && target.masks().alpha != 0),
      alphaMask_(target.masks().alpha),
      toTarget_(pixel_, target.isSampled() ? target.sampleFormat() : kRgba8),
      bgrFast_(!target.isSampled() && target.bitsPerPixel() == 24 && pixel_ == kRgb8 &&
               outside.kind == Outside::Kind::Colour),
      bytesFast_(target.isSampled() && pixel_ == target_ && pixel_.type == SampleType::U8 &&
                 outside.kind == Outside::Kind::Colour),
      bgra_(!target.isSampled() && target.bitsPerPixel() == 32 &&
            target.masks() == ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
      alphaFast_(outside.kind == Outside::Kind::Transparent && !outside.level &&
                 pixel_.type == SampleType::U8 &&
                 (bgra_ ? pixel_ == kRgba8 : targetSampled_ && pixel_ == target_)) {
  if (outside.kind == Outside::Kind::Colour) {
    // The colour in the texture's scale: integers keep sRGB's encoding, floats are linear.
    double rgb[3] = {redOf(outside.colour) / 255.0, greenOf(outside.colour) / 255.0,
                     blueOf(outside.colour) / 255.0};
    if (pixel_.isFloat())
      for (double& c : rgb) c = srgbToLinear(c);
    if (pixel_.isGrey()) {
      background_[0] = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    } else {
      std::copy(rgb, rgb + 3, background_);
    }
    if (pixel_.hasAlpha()) background_[pixel_.channels - 1] = 1;
  }
  if (outside.level && pixel_.isGrey()) background_[0] = *outside.level;
  for (int k = 0; k < 4; ++k)
    backgroundBytes_[k] =
        static_cast<std::uint8_t>(std::clamp(background_[k], 0.0, 1.0) * 255 + 0.5);
}

void PixelWriter::formPixel(const float* values, float coverage, std::uint8_t* out) const noexcept {
  const int colours = pixel_.hasAlpha() ? pixel_.channels - 1 : pixel_.channels;
  const double alpha = texture_.hasAlpha() ? values[texture_.channels - 1] : 1.0;
  const double c = coverage;
  const int bytes = pixel_.sampleBytes();
  if (outside_.kind == Outside::Kind::Transparent) {
    for (int i = 0; i < colours; ++i)
      store(pixel_.type, c > 0 ? values[i] : background_[i], out + i * bytes);
    store(pixel_.type, c * alpha, out + colours * bytes);
    return;
  }
  for (int i = 0; i < colours; ++i)
    store(pixel_.type, c * values[i] + (1 - c) * background_[i], out + i * bytes);
  if (pixel_.hasAlpha()) store(pixel_.type, c * alpha + (1 - c), out + colours * bytes);
}

void PixelWriter::writeBytes(TBitmap& target, int row, int x, int count,
                             const std::uint8_t* samples,
                             const std::uint8_t* inside) const noexcept {
  // A byte b as a value b / 255 at coverage 1 comes back as b, and the background at coverage 0
  // as its own bytes: nothing is formed.
  const int channels = pixel_.channels;
  std::uint8_t* out = target.scanLine(row) + static_cast<std::size_t>(x) * channels;
  if (bgrFast_) {
    for (int i = 0; i < count; ++i, out += 3, samples += 3) {
      const std::uint8_t* p = inside[i] != 0 ? samples : backgroundBytes_;
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    }
    return;
  }
  if (alphaFast_) {
    // The texture's bytes (BGRA: its colours swapped), opaque unless it has its own alpha; the
    // outside, all zeros, over them.
    const int from = texture_.channels;
    const int colours = texture_.hasAlpha() ? from - 1 : from;
    for (int i = 0; i < count; ++i, out += channels, samples += from) {
      if (bgra_) {
        out[0] = samples[2];
        out[1] = samples[1];
        out[2] = samples[0];
      } else {
        std::memcpy(out, samples, static_cast<std::size_t>(colours));
      }
      out[channels - 1] = colours < from ? samples[colours] : 255;
    }
    writeOutside(target, row, x, count, inside);
    return;
  }
  // The samples as they are, then the outside over them.
  std::memcpy(out, samples, static_cast<std::size_t>(std::max(count, 0) * channels));
  writeOutside(target, row, x, count, inside);
}

void PixelWriter::writeOutside(TBitmap& target, int row, int x, int count,
                               const std::uint8_t* inside) const noexcept {
  // Most spans lie wholly inside the disc.
  if (std::memchr(inside, 0, static_cast<std::size_t>(std::max(count, 0))) == nullptr) return;
  const auto channels = static_cast<std::size_t>(pixel_.channels);
  std::uint8_t* out = target.scanLine(row) + static_cast<std::size_t>(x) * channels;
  // The pixel as stored, and whether its bytes are all one (black, white, greys).
  std::uint8_t pixel[4];
  for (std::size_t c = 0; c < channels; ++c)
    pixel[c] = backgroundBytes_[bgrFast_ ? channels - 1 - c : c];
  const bool uniform = std::all_of(pixel, pixel + channels, [&](auto b) { return b == pixel[0]; });
  // The pixels outside lie in runs (before and after the disc's chord): a run at a time.
  for (int i = 0; i < count;) {
    if (inside[i] != 0) {
      ++i;
      continue;
    }
    int end = i + 1;
    while (end < count && inside[end] == 0) ++end;
    std::uint8_t* run = out + static_cast<std::size_t>(i) * channels;
    if (uniform) {
      std::memset(run, pixel[0], static_cast<std::size_t>(end - i) * channels);
    } else {
      for (int k = i; k < end; ++k, run += channels) std::memcpy(run, pixel, channels);
    }
    i = end;
  }
}

void PixelWriter::write(TBitmap& target, int row, int x, int count, const float* values,
                        const float* coverage, EncodeCache& cache) const noexcept {
  if (bgrFast_) {
    // 8-bit colours onto 24-bit BGR: formed and stored in place, as formPixel and the
    // conversion to colours would.
    std::uint8_t* out = target.scanLine(row) + std::size_t{3} * static_cast<std::size_t>(x);
    if (std::all_of(coverage, coverage + count, [](float c) { return c == 1; })) {
      // Wholly covered: each byte is its value's, c * v + 0 * background being v. A plain loop
      // over the samples, which the compiler vectorises, then the swap to BGR.
      std::uint8_t bytes[kMaxSpan * 3];
      const int samples = 3 * count;
      for (int k = 0; k < samples; ++k)
        bytes[k] = static_cast<std::uint8_t>(
            std::clamp(static_cast<double>(values[k]), 0.0, 1.0) * 255 + 0.5);
      for (int i = 0; i < count; ++i, out += 3) {
        out[0] = bytes[3 * i + 2];
        out[1] = bytes[3 * i + 1];
        out[2] = bytes[3 * i];
      }
      return;
    }
    for (int i = 0; i < count; ++i, values += 3, out += 3) {
      const double c = coverage[i];
      const auto byte = [&](int k) {
        const double v = c * values[k] + (1 - c) * background_[k];
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
      };
      out[0] = byte(2);
      out[1] = byte(1);
      out[2] = byte(0);
    }
    return;
  }
  if (bytesFast_) {
    // 8-bit samples onto the same samples: formed in place, each sample as formPixel forms it
    // (an alpha's background is 1, so c * alpha + (1 - c) is the same sum), in a plain loop
    // the compiler vectorises.
    const int channels = pixel_.channels;
    std::uint8_t* out = target.scanLine(row) + static_cast<std::size_t>(x) * channels;
    for (int i = 0; i < count; ++i, out += channels, values += channels) {
      const double c = coverage[i];
      for (int k = 0; k < channels; ++k) {
        const double v = c * values[k] + (1 - c) * background_[k];
        out[k] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
      }
    }
    return;
  }
  std::uint8_t pixels[kMaxSpan * 16];
  const auto pixelBytes = static_cast<std::size_t>(pixel_.pixelBytes());
  for (int i = 0; i < count; ++i)
    formPixel(values + static_cast<std::size_t>(i) * static_cast<std::size_t>(texture_.channels),
              coverage[i], pixels + static_cast<std::size_t>(i) * pixelBytes);
  if (targetSampled_) {
    std::uint8_t* out = target.scanLine(row) + static_cast<std::size_t>(x) *
                                                   static_cast<std::size_t>(target_.pixelBytes());
    if (pixel_ == target_) {
      std::memcpy(out, pixels, pixelBytes * static_cast<std::size_t>(count));
    } else {
      toTarget_.convert(pixels, out, count);
    }
    return;
  }
  std::uint8_t rgba[kMaxSpan * 4];
  toTarget_.convert(pixels, rgba, count);
  if (alphaWord_) {
    const int shift = std::countr_zero(alphaMask_);
    const std::uint32_t top = alphaMask_ >> shift;
    std::uint8_t* out = target.scanLine(row) + std::size_t{4} * static_cast<std::size_t>(x);
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* p = rgba + 4 * i;
      const std::uint32_t a = static_cast<std::uint32_t>(std::lround(p[3] * double(top) / 255));
      const std::uint32_t word =
          (cache.encode(target, rgbColor(p[0], p[1], p[2])) & ~alphaMask_) | (a << shift);
      std::memcpy(out + 4 * i, &word, 4);
    }
    return;
  }
  TColor colours[kMaxSpan];
  for (int i = 0; i < count; ++i)
    colours[i] = rgbColor(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
  target.writeRow(row, x, count, colours);
}

}  // namespace vorrelind

#include "controls/stretch_sampler.h"

#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "controls/color.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"

namespace vorrelind {
namespace {

// Layouts read straight from their bytes; sampled bitmaps a row at a time through a sample
// converter; the others through the bitmap's own decoding.
enum class Layout { Bgr24, Bgrx32, Samples, Other };

Layout layoutOf(const TBitmap& bitmap) {
  if (bitmap.isSampled()) return Layout::Samples;
  if (bitmap.bitsPerPixel() == 24) return Layout::Bgr24;
  const ChannelMasks& masks = bitmap.masks();
  if (bitmap.bitsPerPixel() == 32 && masks.red == 0xFF0000 && masks.green == 0xFF00 &&
      masks.blue == 0xFF) {
    return Layout::Bgrx32;
  }
  return Layout::Other;
}

QRgb bgrPixel(const std::uint8_t* p) {
  return 0xFF000000u | static_cast<QRgb>(p[2]) << 16 | static_cast<QRgb>(p[1]) << 8 | p[0];
}

QRgb readPixel(const TBitmap& bitmap, Layout layout, const std::uint8_t* row, int x, int y) {
  switch (layout) {
    case Layout::Bgr24:
      return bgrPixel(row + 3 * static_cast<std::size_t>(x));
    case Layout::Bgrx32:
      return bgrPixel(row + 4 * static_cast<std::size_t>(x));
    case Layout::Samples:
    case Layout::Other:
      break;
  }
  return toRgb32(bitmap.pixel(x, y));
}

// The shown pixels of a sampled bitmap's rows: their samples gathered, converted at once to 8-bit
// sRGB (floats clamped and encoded, deeper integers rounded, alpha dropped), then spread over the
// device pixels. The bitmap itself is left as it is: the conversion is for display only.
class SampledRows {
 public:
  SampledRows(const TBitmap& bitmap, const std::vector<int>& columns)
      : columns_(columns),
        pixelBytes_(static_cast<std::size_t>(bitmap.sampleFormat().pixelBytes())),
        toRgb_(bitmap.sampleFormat(), kRgb8) {
    // Only the distinct columns are converted: an enlarged picture repeats them.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i == 0 || columns[i] != columns[i - 1]) distinct_.push_back(columns[i]);
    }
    gathered_.resize(distinct_.size() * pixelBytes_);
    rgb_.resize(distinct_.size() * 3);
  }

  // Fills one device line from a bitmap row; the bitmap pixels read.
  std::int64_t convert(const std::uint8_t* row, QRgb* line) {
    std::uint8_t* to = gathered_.data();
    for (const int x : distinct_) {
      std::memcpy(to, row + static_cast<std::size_t>(x) * pixelBytes_, pixelBytes_);
      to += pixelBytes_;
    }
    toRgb_.convert(gathered_.data(), rgb_.data(), static_cast<int>(distinct_.size()));
    std::size_t k = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0 && columns_[i] != columns_[i - 1]) ++k;
      const std::uint8_t* p = rgb_.data() + 3 * k;
      line[i] = 0xFF000000u | static_cast<QRgb>(p[0]) << 16 | static_cast<QRgb>(p[1]) << 8 | p[2];
    }
    return static_cast<std::int64_t>(distinct_.size());
  }

 private:
  const std::vector<int>& columns_;
  std::size_t pixelBytes_;
  SampleConverter toRgb_;
  std::vector<int> distinct_;
  std::vector<std::uint8_t> gathered_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace

StretchAxis stretchAxis(int sourceLength, double targetStart, double targetLength) {
  StretchAxis axis;
  if (sourceLength <= 0 || !(targetLength > 0)) return axis;
  // The target's whole device pixels, as QRectF::toRect rounds them.
  axis.first = qRound(targetStart);
  const int count = qRound(targetLength + (targetStart - axis.first) / 2);
  if (count <= 0) return axis;
  // The same expressions as the raster engine, in 64 bits where it has 32: sources wider than
  // 65535 pixels then still get their nearest pixel.
  const double step = sourceLength / targetLength;
  const auto increment = static_cast<std::int64_t>(0x10000 * step);
  auto position =
      static_cast<std::int64_t>(std::ceil((axis.first + 0.5 - targetStart) * step * 0x10000)) - 1;
  axis.source.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i, position += increment) {
    axis.source.push_back(static_cast<int>(position >> 16));
  }
  // Rounding the target outward can reach one pixel past the source's end: left undrawn.
  while (!axis.source.empty() && axis.source.back() >= sourceLength) axis.source.pop_back();
  return axis;
}

StretchedBitmap stretchBitmap(const TBitmap& bitmap, const QRectF& deviceTarget,
                              std::int64_t* sampled) {
  StretchedBitmap stretched;
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return stretched;
  const StretchAxis columns = stretchAxis(bitmap.Width(), deviceTarget.x(), deviceTarget.width());
  const StretchAxis rows = stretchAxis(bitmap.Height(), deviceTarget.y(), deviceTarget.height());
  if (columns.source.empty() || rows.source.empty()) return stretched;
  const auto width = static_cast<int>(columns.source.size());
  const auto height = static_cast<int>(rows.source.size());
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();

  const Layout layout = layoutOf(bitmap);
  const auto bits = static_cast<std::size_t>(bitmap.bitsPerPixel());
  std::optional<SampledRows> samples;
  if (layout == Layout::Samples) samples.emplace(bitmap, columns.source);
  std::int64_t read = 0;
  for (int j = 0; j < height; ++j) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(j));
    const int y = rows.source[static_cast<std::size_t>(j)];
    // An enlarged picture repeats rows and columns: each source pixel is read once.
    if (j > 0 && y == rows.source[static_cast<std::size_t>(j) - 1]) {
      std::memcpy(line, image.constScanLine(j - 1), static_cast<std::size_t>(width) * 4);
      continue;
    }
    const std::uint8_t* row = bitmap.scanLine(y);
    if (samples) {
      read += samples->convert(row, line);
      continue;
    }
    // A large bitmap's sampled pixels lie far apart in memory: each one read asks for the same
    // column of the next sampled row, so that row's pixels arrive while this one is converted.
    const std::uint8_t* next =
        bitmap.scanLine(j + 1 < height ? rows.source[static_cast<std::size_t>(j) + 1] : y);
    int previous = -1;
    for (int i = 0; i < width; ++i) {
      const int x = columns.source[static_cast<std::size_t>(i)];
      if (x == previous) {
        line[i] = line[i - 1];
        continue;
      }
      __builtin_prefetch(next + static_cast<std::size_t>(x) * bits / 8);
      line[i] = readPixel(bitmap, layout, row, x, y);
      previous = x;
      ++read;
    }
  }
  if (sampled) *sampled += read;
  stretched.device = QRect(columns.first, rows.first, width, height);
  stretched.image = std::move(image);
  return stretched;
}

}  // namespace vorrelind

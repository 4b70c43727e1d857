#include "imaging/pixels/bitmap_convert.h"

#include <utility>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"

namespace vorrelind {

void convertRow(const TBitmap& from, int y, int count, SampleFormat samples, std::uint8_t* to) {
  const auto n = static_cast<std::size_t>(count);
  if (samples == kRgb8) {  // stored as BGR
    std::vector<TColor> colors(n);
    from.readRow(y, 0, count, colors.data());
    for (std::size_t i = 0; i < n; ++i) {
      to[3 * i] = blueOf(colors[i]);
      to[3 * i + 1] = greenOf(colors[i]);
      to[3 * i + 2] = redOf(colors[i]);
    }
    return;
  }
  if (from.isSampled()) {
    SampleConverter(from.sampleFormat(), samples).convert(from.scanLine(y), to, count);
    return;
  }
  std::vector<TColor> colors(n);
  from.readRow(y, 0, count, colors.data());
  std::vector<std::uint8_t> rgb(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    rgb[3 * i] = redOf(colors[i]);
    rgb[3 * i + 1] = greenOf(colors[i]);
    rgb[3 * i + 2] = blueOf(colors[i]);
  }
  SampleConverter(kRgb8, samples).convert(rgb.data(), to, count);
}

std::unique_ptr<TBitmap> blankLike(const TBitmap& like, int width, int height) {
  auto blank = like.isSampled()
                   ? std::make_unique<TBitmap>(width, height, like.sampleFormat())
                   : std::make_unique<TBitmap>(width, height, like.bitsPerPixel(), like.palette(),
                                               like.masks());
  blank->setForm(like.form());
  blank->setIccProfile(like.iccProfile());
  blank->setFileFormat(like.fileFormat());
  return blank;
}

std::unique_ptr<TBitmap> convertBitmap(const TBitmap& bitmap, SampleFormat samples) {
  auto copy = std::make_unique<TBitmap>(bitmap.Width(), bitmap.Height(), samples);
  for (int y = 0; y < bitmap.Height(); ++y)
    convertRow(bitmap, y, bitmap.Width(), samples, copy->scanLine(y));
  copy->setIccProfile(bitmap.iccProfile());
  copy->setFileFormat(bitmap.fileFormat());
  return copy;
}

}  // namespace vorrelind

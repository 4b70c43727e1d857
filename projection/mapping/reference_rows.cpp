#include "projection/mapping/reference_rows.h"

#include "imaging/pixels/sample_convert.h"

namespace vorrelind {

void readReferenceTexel(const TBitmap& texture, int column, int row, double* out) noexcept {
  if (texture.isSampled()) {
    const SampleFormat format = texture.sampleFormat();
    const std::uint8_t* p =
        texture.scanLine(row) + static_cast<std::size_t>(column) * format.pixelBytes();
    for (int c = 0; c < format.channels; ++c)
      out[c] = sampleAsFloat(format.type, p + c * format.sampleBytes());
    return;
  }
  const TColor colour = texture.pixel(column, row);
  out[0] = static_cast<float>(redOf(colour)) / 255.0f;
  out[1] = static_cast<float>(greenOf(colour)) / 255.0f;
  out[2] = static_cast<float>(blueOf(colour)) / 255.0f;
}

}  // namespace vorrelind

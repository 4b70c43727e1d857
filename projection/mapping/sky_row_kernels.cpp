#include "projection/mapping/sky_row_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "projection/mapping/sky_texel_readers.h"

namespace vorrelind {
namespace {

// floor(p + 0.5) for |p| < 2^62, without the library call floor is on a processor of the
// baseline.
inline std::int64_t roundHalfUp(double p) noexcept {
  const double t = p + 0.5;
  const auto i = static_cast<std::int64_t>(t);
  return i - (static_cast<double>(i) > t ? 1 : 0);
}

// The texel nearest a source point (its position rounded half up) as the texture's column and
// row; false where the source has none, which then reads as zeros.
inline bool nearestTexel(const SkyTexels& texels, const SkySpan& span, int i, int& column,
                         int& row) noexcept {
  if (span.placed[i] != 0) {
    column = static_cast<int>(span.x[i]);
    row = static_cast<int>(span.y[i]);
    return true;
  }
  if (!skyPositionFits(span.x[i], span.y[i])) return false;
  return texels.locate(span.face[i], roundHalfUp(span.x[i]), roundHalfUp(span.y[i]), column, row);
}

template <int C>
void nearestConverted(const SkyTexels& texels, const SkySpan& span, int count,
                      float* out) noexcept {
  for (int i = 0; i < count; ++i, out += C) {
    int column;
    int row;
    if (span.inside[i] == 0 || !nearestTexel(texels, span, i, column, row)) {
      std::fill(out, out + C, 0.0f);
      continue;
    }
    texels.convert(column, row, out);
  }
}

template <class Reader>
void nearestValues(const SkyTexels& texels, const SkySpan& span, int count, float* out) noexcept {
  constexpr int C = Reader::kChannels;
  const Reader reader{&texels};
  for (int i = 0; i < count; ++i, out += C) {
    int column;
    int row;
    if (span.inside[i] == 0) {
      std::fill(out, out + C, 0.0f);
      continue;
    }
    const auto p =
        nearestTexel(texels, span, i, column, row) ? reader.texel(column, row) : Reader::none();
    for (int c = 0; c < C; ++c) out[c] = static_cast<float>(Reader::at(p, c));
  }
}

// The texel's bytes in the order of format(): BGR turned to RGB, samples as they are.
template <int C, bool kBgr>
void nearestBytes(const SkyTexels& texels, const SkySpan& span, int count,
                  std::uint8_t* out) noexcept {
  for (int i = 0; i < count; ++i, out += C) {
    int column;
    int row;
    if (span.inside[i] == 0) continue;
    const std::uint8_t* p =
        nearestTexel(texels, span, i, column, row) ? texels.bytes(column, row) : kSkyNoTexel.bytes;
    if constexpr (kBgr) {
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    } else {
      std::memcpy(out, p, C);
    }
  }
}

void nearestStoredBgr(const SkyTexels& texels, const SkySpan& span, int count,
                      std::uint8_t* out) noexcept {
  for (int i = 0; i < count; ++i, out += 3) {
    int column;
    int row;
    const std::uint8_t* p = span.inside[i] != 0 && nearestTexel(texels, span, i, column, row)
                                ? texels.bytes(column, row)
                                : kSkyNoTexel.bytes;
    std::memcpy(out, p, 3);
  }
}

template <Filter F, class Reader>
void pointValues(const SkyTexels& texels, const SkySpan& span, int count, float* out) noexcept {
  constexpr int C = Reader::kChannels;
  const Reader reader{&texels};
  for (int i = 0; i < count; ++i, out += C) {
    if (span.inside[i] == 0) {
      std::fill(out, out + C, 0.0f);
      continue;
    }
    double value[C];
    if constexpr (F == Filter::Bilinear) {
      skyBilinear(texels, reader, span.face[i], span.x[i], span.y[i], value);
    } else {
      skyBicubic(texels, reader, span.face[i], span.x[i], span.y[i], value);
    }
    for (int c = 0; c < C; ++c) out[c] = static_cast<float>(value[c]);
  }
}

}  // namespace

bool skyNearestTexel(const SkyTexels& texels, const SkySpan& span, int i, int& column,
                     int& row) noexcept {
  return span.inside[i] != 0 && nearestTexel(texels, span, i, column, row);
}

SkyKernel skyKernel(Filter filter, const SkyTexels& texels) noexcept {
  SkyKernel kernel;
  if (filter == Filter::Nearest && texels.layout() == SkyTexels::Layout::Converted) {
    byChannels(texels.channels(),
               [&]<int C>(std::integral_constant<int, C>) { kernel.values = nearestConverted<C>; });
    return kernel;
  }
  withSkyReader(texels, [&]<class Reader>(const Reader&) {
    switch (filter) {
      case Filter::Nearest:
        kernel.values = nearestValues<Reader>;
        break;
      case Filter::Bilinear:
        kernel.values = pointValues<Filter::Bilinear, Reader>;
        break;
      case Filter::Bicubic:
      case Filter::Area:  // the area filter has loops of its own (sky_area.h)
        kernel.values = pointValues<Filter::Bicubic, Reader>;
        break;
    }
  });
  if (filter != Filter::Nearest) return kernel;
  if (texels.layout() == SkyTexels::Layout::Bgr24) {
    kernel.bytes = nearestBytes<3, true>;
    kernel.storedBgr = nearestStoredBgr;
  } else if (texels.layout() == SkyTexels::Layout::Bytes) {
    byChannels(texels.channels(), [&]<int C>(std::integral_constant<int, C>) {
      kernel.bytes = nearestBytes<C, false>;
    });
  }
  return kernel;
}

}  // namespace vorrelind

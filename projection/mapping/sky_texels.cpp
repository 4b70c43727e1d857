#include "projection/mapping/sky_texels.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_convert.h"
#include "projection/row_team.h"

namespace vorrelind {

const std::array<float, 256> kSkyByteValues = [] {
  std::array<float, 256> values{};
  for (int i = 0; i < 256; ++i)
    values[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
  return values;
}();

namespace {

SkyTexels::Layout layoutOf(const TBitmap& texture, Filter filter) noexcept {
  if (!texture.isSampled() && texture.bitsPerPixel() == 24) return SkyTexels::Layout::Bgr24;
  if (texture.isSampled() && texture.sampleFormat().type == SampleType::U8)
    return SkyTexels::Layout::Bytes;
  return filter == Filter::Nearest ? SkyTexels::Layout::Converted : SkyTexels::Layout::Floats;
}

}  // namespace

SkyTexels::SkyTexels(const TBitmap& texture, const SkyMapping& mapping, Filter filter)
    : texture_(&texture),
      mapping_(&mapping),
      format_(texture.isSampled() ? texture.sampleFormat() : kRgb8),
      layout_(layoutOf(texture, filter)),
      width_(texture.Width()),
      base_(texture.Height() > 0 ? texture.scanLine(0) : nullptr),
      stride_(texture.stride()),
      pixelBytes_(layout_ == Layout::Bgr24 ? 3 : static_cast<std::size_t>(format_.pixelBytes())),
      faceWidth_(static_cast<std::uint64_t>(std::max(mapping.faceWidth(), 0))),
      faceHeight_(static_cast<std::uint64_t>(std::max(mapping.faceHeight(), 0))),
      cube_(mapping.cube()) {
  // Each face's runs, found through the edge rule itself: a row whose ends and middle stay
  // where they are is taken whole; otherwise (a fisheye's circle) its run reaches out from the
  // middle as far as texels stay, found by bisection, the texels kept being a chord.
  const int fw = mapping.faceWidth();
  const int fh = mapping.faceHeight();
  faces_.resize(static_cast<std::size_t>(std::max(mapping.faces(), 0)));
  for (int face = 0; face < mapping.faces() && fw > 0 && fh > 0; ++face) {
    Face& f = faces_[static_cast<std::size_t>(face)];
    int column = 0;
    int row = 0;
    if (!mapping.texel(face, fw / 2, fh / 2, column, row)) continue;
    f.column = column - fw / 2;
    f.row = row - fh / 2;
    if (f.column < 0 || f.row < 0 || f.column + fw > texture.Width() ||
        f.row + fh > texture.Height())
      continue;
    const auto stays = [&](int i, int j) {
      int c = 0;
      int r = 0;
      return mapping.texel(face, i, j, c, r) && c == f.column + i && r == f.row + j;
    };
    f.runs.resize(static_cast<std::size_t>(fh));
    f.width = fw;
    for (int j = 0; j < fh; ++j) {
      const int middle = fw / 2;
      Run& run = f.runs[static_cast<std::size_t>(j)];
      if (!stays(middle, j)) continue;
      if (stays(0, j) && stays(fw - 1, j)) {
        run = {0, fw};
        continue;
      }
      int out = -1;  // the first texel left of the run, or -1
      int in = middle;
      while (in - out > 1) {
        const int probe = out + (in - out) / 2;
        (stays(probe, j) ? in : out) = probe;
      }
      run.first = in;
      in = middle;
      out = fw;  // the first texel right of the run, or fw
      while (out - in > 1) {
        const int probe = in + (out - in) / 2;
        (stays(probe, j) ? in : out) = probe;
      }
      run.end = out;
    }
    f.whole = std::all_of(f.runs.begin(), f.runs.end(),
                          [&](const Run& run) { return run.first == 0 && run.end == fw; });
  }
  if (layout_ != Layout::Floats || texture.Width() <= 0 || texture.Height() <= 0) return;
  valuesMemory_ = PixelMemory::required(static_cast<std::size_t>(texture.Height()) *
                                        static_cast<std::size_t>(texture.Width()) *
                                        static_cast<std::size_t>(format_.channels) * sizeof(float));
  values_ = reinterpret_cast<float*>(valuesMemory_.get());
  // Rows are independent: the copy of a large texture is shared out.
  RowTeam team(RowTeam::machineThreads());
  copyFloats(team);
}

void SkyTexels::rebind(const TBitmap& texture, RowTeam& team) {
  texture_ = &texture;
  base_ = texture.Height() > 0 ? texture.scanLine(0) : nullptr;
  stride_ = texture.stride();
  if (values_ != nullptr) copyFloats(team);
}

void SkyTexels::copyFloats(RowTeam& team) {
  const auto channels = static_cast<std::size_t>(format_.channels);
  const auto width = static_cast<std::size_t>(width_);
  team.run(texture_->Height(), 32, [&](int, int begin, int end) {
    for (int v = begin; v < end; ++v)
      for (int u = 0; u < width_; ++u)
        convert(u, v,
                values_ +
                    (static_cast<std::size_t>(v) * width + static_cast<std::size_t>(u)) * channels);
  });
}

void SkyTexels::convert(int column, int row, float* out) const noexcept {
  const std::uint8_t* line = texture_->scanLine(row);
  if (texture_->isSampled()) {
    const int bytes = format_.sampleBytes();
    const std::uint8_t* p = line + static_cast<std::size_t>(column) * format_.pixelBytes();
    for (int c = 0; c < format_.channels; ++c) out[c] = sampleAsFloat(format_.type, p + c * bytes);
    return;
  }
  TColor color;
  if (texture_->bitsPerPixel() == 24) {
    const std::uint8_t* p = line + std::size_t{3} * static_cast<std::size_t>(column);
    color = rgbColor(p[2], p[1], p[0]);
  } else {
    color = texture_->pixel(column, row);
  }
  out[0] = kSkyByteValues[redOf(color)];
  out[1] = kSkyByteValues[greenOf(color)];
  out[2] = kSkyByteValues[blueOf(color)];
}

}  // namespace vorrelind

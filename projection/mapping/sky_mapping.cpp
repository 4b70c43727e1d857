#include "projection/mapping/sky_mapping.h"

#include <sstream>
#include <stdexcept>

#include "projection/mapping/lens.h"

namespace vorrelind {
namespace {

TextureRegion inputRegion(const SkyInput::Region& region, int textureWidth, int textureHeight) {
  if (region.width == 0) {
    if (textureWidth <= 0 || textureHeight <= 0) {
      std::ostringstream message;
      message << "the texture is empty (" << textureWidth << " x " << textureHeight << ")";
      throw std::invalid_argument(message.str());
    }
    return {0, 0, textureWidth, textureHeight};
  }
  const bool inside = region.x >= 0 && region.y >= 0 && region.width > 0 && region.height > 0 &&
                      region.width <= textureWidth - region.x &&
                      region.height <= textureHeight - region.y;
  if (!inside) {
    std::ostringstream message;
    message << "the input's region " << region.width << " x " << region.height << " at ("
            << region.x << ", " << region.y << ") is empty or lies outside the " << textureWidth
            << " x " << textureHeight << " texture";
    throw std::invalid_argument(message.str());
  }
  return {region.x, region.y, region.width, region.height};
}

std::variant<DomeView, EquirectView> makeView(const SkyJob& job, int resultWidth) {
  if (job.view.kind == SkyView::Kind::Equirect) return EquirectView(resultWidth);
  checkLensField(job.view.lens, job.sampling.aim.fov, "--fov");
  return DomeView(job.view.lens, job.view.frame, job.sampling.aim.fov, resultWidth);
}

std::variant<EquirectSource, HalfEquirectSource, CubeSource, FisheyeSource> makeSource(
    const SkyInput& input, const TextureRegion& region) {
  switch (input.kind) {
    case SkyInput::Kind::Equirect:
      return EquirectSource(region);
    case SkyInput::Kind::Equirect180:
      return HalfEquirectSource(region);
    case SkyInput::Kind::Cube3x2:
    case SkyInput::Kind::Cube6x1:
    case SkyInput::Kind::Cube1x6:
      checkCubeStrip(input.kind, region);
      return CubeSource(input.kind, region);
    case SkyInput::Kind::Fisheye:
      checkLensField(input.lens, input.fov, "--input-fov");
      return FisheyeSource(region, input.lens, input.fov);
  }
  throw std::invalid_argument("unknown input kind");
}

}  // namespace

SkyMapping::SkyMapping(const SkyJob& job, int resultWidth, int resultHeight, int textureWidth,
                       int textureHeight)
    : job_(job),
      view_(makeView(job, resultWidth)),
      rotation_(job.sampling.aim),
      source_(makeSource(job.input, inputRegion(job.input.region, textureWidth, textureHeight))) {
  if (resultWidth <= 0 || resultHeight <= 0) {
    std::ostringstream message;
    message << "the result is empty (" << resultWidth << " x " << resultHeight << ")";
    throw std::invalid_argument(message.str());
  }
}

bool SkyMapping::direction(double X, double Y, Direction& out) const noexcept {
  Direction dome;
  const bool shown =
      std::visit([&](const auto& view) { return view.direction(X, Y, dome); }, view_);
  if (!shown) return false;
  out = rotation_.apply(dome);
  return true;
}

bool SkyMapping::sourcePoint(const Direction& d, SourcePoint& out) const noexcept {
  return std::visit([&](const auto& source) { return source.point(d, out); }, source_);
}

bool SkyMapping::point(double X, double Y, SourcePoint& out) const noexcept {
  Direction d;
  return direction(X, Y, d) && sourcePoint(d, out);
}

bool SkyMapping::texel(int face, std::int64_t i, std::int64_t j, int& column,
                       int& row) const noexcept {
  return std::visit([&](const auto& source) { return source.texel(face, i, j, column, row); },
                    source_);
}

void SkyMapping::texturePosition(const SourcePoint& p, double& column, double& row) const noexcept {
  std::visit([&](const auto& source) { source.texturePosition(p, column, row); }, source_);
}

int SkyMapping::faces() const noexcept {
  return std::holds_alternative<CubeSource>(source_) ? CubeSource::kFaces : 1;
}

int SkyMapping::faceWidth() const noexcept {
  return std::visit([](const auto& source) { return source.faceWidth(); }, source_);
}

int SkyMapping::faceHeight() const noexcept {
  return std::visit([](const auto& source) { return source.faceHeight(); }, source_);
}

}  // namespace vorrelind

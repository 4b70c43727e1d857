#include "projection/mapping/cube_source.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace vorrelind {
namespace {

// Each face's centre direction and the directions of its right and down, in the order r l u d
// f b (see cube_source.h).
struct FaceAxes {
  Direction centre;
  Direction right;
  Direction down;
};
constexpr FaceAxes kAxes[CubeSource::kFaces] = {
    {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},  // r
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},    // l
    {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},    // u
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},  // d
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},   // f
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},   // b
};

double dot(const Direction& a, const Direction& b) noexcept {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The faces across and down the strip.
int stripColumns(SkyInput::Kind kind) noexcept {
  switch (kind) {
    case SkyInput::Kind::Cube3x2:
      return 3;
    case SkyInput::Kind::Cube6x1:
      return 6;
    default:
      return 1;
  }
}

int stripRows(SkyInput::Kind kind) noexcept {
  switch (kind) {
    case SkyInput::Kind::Cube3x2:
      return 2;
    case SkyInput::Kind::Cube1x6:
      return 6;
    default:
      return 1;
  }
}

const char* stripName(SkyInput::Kind kind) noexcept {
  switch (kind) {
    case SkyInput::Kind::Cube3x2:
      return "c3x2";
    case SkyInput::Kind::Cube6x1:
      return "c6x1";
    default:
      return "c1x6";
  }
}

}  // namespace

void checkCubeStrip(SkyInput::Kind kind, const TextureRegion& region) {
  const int across = stripColumns(kind);
  const int down = stripRows(kind);
  if (region.width > 0 && region.width % across == 0 && region.height % down == 0 &&
      region.width / across == region.height / down)
    return;
  std::ostringstream message;
  message << "a " << stripName(kind) << " cube map is " << across << " x " << down
          << " square faces (" << across << "F x " << down << "F pixels), not " << region.width
          << " x " << region.height;
  throw std::invalid_argument(message.str());
}

CubeSource::CubeSource(SkyInput::Kind kind, const TextureRegion& region) noexcept
    : kind_(kind), region_(region), size_(region.width / stripColumns(kind)) {}

int CubeSource::cellColumn(int face) const noexcept {
  return face % stripColumns(kind_);
}

int CubeSource::cellRow(int face) const noexcept {
  return face / stripColumns(kind_);
}

Direction CubeSource::faceDirection(int face, double x, double y) const noexcept {
  const FaceAxes& a = kAxes[face];
  const double u = 2 * (x + 0.5) / size_ - 1;
  const double v = 2 * (y + 0.5) / size_ - 1;
  return {a.centre.x + u * a.right.x + v * a.down.x, a.centre.y + u * a.right.y + v * a.down.y,
          a.centre.z + u * a.right.z + v * a.down.z};
}

bool CubeSource::point(const Direction& d, SourcePoint& out) const noexcept {
  // The face the direction leaves the cube through: its largest component.
  const double ax = std::fabs(d.x);
  const double ay = std::fabs(d.y);
  const double az = std::fabs(d.z);
  int face;
  if (ax >= ay && ax >= az) {
    face = d.x >= 0 ? 4 : 5;
  } else if (ay >= az) {
    face = d.y >= 0 ? 1 : 0;
  } else {
    face = d.z >= 0 ? 2 : 3;
  }
  const FaceAxes& a = kAxes[face];
  const double depth = dot(d, a.centre);
  const double u = dot(d, a.right) / depth;
  const double v = dot(d, a.down) / depth;
  out = {face, size_ * (u + 1) / 2 - 0.5, size_ * (v + 1) / 2 - 0.5};
  return true;
}

bool CubeSource::texel(int face, std::int64_t i, std::int64_t j, int& column,
                       int& row) const noexcept {
  if (face < 0 || face >= kFaces) return false;
  if (i < 0 || i >= size_ || j < 0 || j >= size_) {
    SourcePoint p;
    point(faceDirection(face, static_cast<double>(i), static_cast<double>(j)), p);
    face = p.face;
    i = std::clamp<std::int64_t>(std::lround(p.x), 0, size_ - 1);
    j = std::clamp<std::int64_t>(std::lround(p.y), 0, size_ - 1);
  }
  column = region_.x + cellColumn(face) * size_ + static_cast<int>(i);
  row = region_.y + cellRow(face) * size_ + static_cast<int>(j);
  return true;
}

void CubeSource::texturePosition(const SourcePoint& p, double& column, double& row) const noexcept {
  column = region_.x + cellColumn(p.face) * size_ + p.x;
  row = region_.y + cellRow(p.face) * size_ + p.y;
}

}  // namespace vorrelind

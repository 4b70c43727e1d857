#pragma once

#include <cstdint>

#include "projection/sampling/sampled_rows.h"

namespace vorrelind {

// The general mapping's conventions, shared by every view and source.
//
// A direction is a unit vector in the sky's frame: z the zenith (an equirect texture's top row,
// the dome's centre at the default aim), x towards the disc's right edge and y towards its bottom
// edge at the default aim. An equirect texture of width W holds azimuth atan2(y, x) at column
// W (pi - azimuth) / (2 pi) and polar angle acos(z) at row W polar / (2 pi), texel (u, v) centred
// at column u, row v (the exact mapping's own convention): columns W / 2, W / 4 and 3W / 4 are
// the disc's right, bottom and top edges. The aim turns the dome's directions into the sky's as
// AimMapping does.
struct Direction {
  double x = 0;
  double y = 0;
  double z = 1;
};

// How a fisheye (the result's dome or a fisheye texture) puts a direction at angle t from its
// axis on the normalised radius r, h being half its field of view: equidistant t / h, equisolid
// sin(t / 2) / sin(h / 2), stereographic tan(t / 2) / tan(h / 2), orthographic sin(t) / sin(h).
enum class Lens { Equidistant, Equisolid, Stereographic, Orthographic };

// Circle: the disc alone, the outside colour around it. Full: the whole square, its corners
// showing the sky past the rim wherever the lens reaches it.
enum class Frame { Circle, Full };

// What the result shows.
struct SkyView {
  enum class Kind {
    Dome,      // an N x N fisheye through `lens`, framed by `frame`; the aim's fov is its field
    Equirect,  // an N x N / 2 equirect panorama of the aimed sky, in the texture's convention
  };
  Kind kind = Kind::Dome;
  Lens lens = Lens::Equidistant;
  Frame frame = Frame::Circle;
  bool operator==(const SkyView&) const noexcept = default;
};

// What the texture holds.
struct SkyInput {
  enum class Kind {
    Equirect,     // a full panorama, as the exact mapping reads it
    Equirect180,  // a W x W panorama of the half of the sky around the disc's bottom edge
    Cube3x2,      // cube map strips in ffmpeg v360's default face order and orientation
    Cube6x1,
    Cube1x6,
    Fisheye,  // a fisheye through `lens` with field of view `fov`, in its largest centred circle
  };
  Kind kind = Kind::Equirect;
  Lens lens = Lens::Equidistant;  // Fisheye only
  double fov = 180;               // Fisheye only, degrees
  // The part of the texture holding this input (one eye of a stereo texture); the whole texture
  // when width is 0.
  struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Region&) const noexcept = default;
  } region;
  bool operator==(const SkyInput&) const noexcept = default;
};

// One result of the general mapping: the view, the input, and the filter, aim and outside
// colour as Sampling has them.
struct SkyJob {
  SkyView view;
  SkyInput input;
  Sampling sampling;

  // Whether the equirect fisheye paths (exact or filtered) make this result as they always have.
  bool isDomeOfEquirect() const noexcept {
    return view == SkyView{} && input.kind == SkyInput::Kind::Equirect && input.region.width == 0;
  }
  bool operator==(const SkyJob&) const noexcept = default;
};

}  // namespace vorrelind

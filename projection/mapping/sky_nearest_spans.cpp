#include "projection/mapping/sky_nearest_spans.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "projection/atan_turns.h"
#include "projection/cpu_features.h"
#include "projection/mapping/lens.h"
#include "projection/mapping/rotation.h"
#include "projection/sin_cos_poly.h"

namespace vorrelind {
namespace {

// r^2 this far from 1 decides the circle's test without the extended precision.
constexpr double kRimSlack = 1e-9;
// The approximate angle from a fisheye's axis is within this of atan2's (radians): the
// arctangent polynomial's 9.5e-13 turns and its roundings, with room.
constexpr double kAngleError = 1e-11;
// Directions whose two largest components lie this close (relatively) could leave the cube
// through either face.
constexpr double kFaceTie = 1e-12;
// Directions nearer a fisheye's axis than this are left to the source's own rule there.
constexpr double kNearAxis = 1e-9;
// Directions in the spread the approximation is checked on.
constexpr int kChecks = 2048;

bool isCube(SkyInput::Kind kind) noexcept {
  return kind == SkyInput::Kind::Cube3x2 || kind == SkyInput::Kind::Cube6x1 ||
         kind == SkyInput::Kind::Cube1x6;
}

enum class View { DomeEquidistant, Dome, Equirect, Sky };

}  // namespace

// The loops, each a plain pass over the span with no branch and no call, so that the compiler
// vectorises them; compiled once for each SIMD level.
struct SkyNearestSpans::Loops {
  using Setup = SkyNearestSpans::Setup;
  using Work = SkyNearestSpans::Work;
  using Lanes = SkyNearestSpans::Lanes;

  // The dome's directions, turned by the aim.
  template <bool kEquidistant>
  VORRELIND_INLINE_BODY static void dome(const Setup& s, const Work& w, int n, Lanes& l) noexcept {
    const double yn = w.yn;
    const double y2 = yn * yn;
    for (int i = 0; i < n; ++i) {
      const double x = w.xn[i];
      const double r2 = x * x + y2;
      // Within the circle r is at most 1, as the view keeps it.
      const double r = s.circle ? std::min(std::sqrt(r2), 1.0) : std::sqrt(r2);
      // The angle as lensAngle gives it: only its sine and cosine are approximated.
      const double t = kEquidistant ? r * s.halfFov : w.t[i];
      const double t2 = t * t;
      const double sine = r > 0 ? horner(kSinc, t2) * t / r : 0.0;
      const double a = sine * x;
      const double b = sine * yn;
      const double c = horner(kCos, t2);
      l.d0[i] = s.m[0][0] * a + s.m[0][1] * b + s.m[0][2] * c;
      l.d1[i] = s.m[1][0] * a + s.m[1][1] * b + s.m[1][2] * c;
      l.d2[i] = s.m[2][0] * a + s.m[2][1] * b + s.m[2][2] * c;
      const bool outside = (s.circle & (r2 > 1 + kRimSlack)) | !(t <= std::numbers::pi);
      const bool rim = s.circle & (r2 >= 1 - kRimSlack);
      l.kind[i] = outside ? 1.0 : (rim ? 2.0 : 0.0);
    }
  }

  // An equirect view's directions (as the view gives them), turned by the aim.
  VORRELIND_INLINE_BODY static void equirect(const Setup& s, const Work& w, int n,
                                             Lanes& l) noexcept {
    for (int i = 0; i < n; ++i) {
      const double a = w.sinPolar * w.cosAzimuth[i];
      const double b = w.sinPolar * w.sinAzimuth[i];
      const double c = w.cosPolar;
      l.d0[i] = s.m[0][0] * a + s.m[0][1] * b + s.m[0][2] * c;
      l.d1[i] = s.m[1][0] * a + s.m[1][1] * b + s.m[1][2] * c;
      l.d2[i] = s.m[2][0] * a + s.m[2][1] * b + s.m[2][2] * c;
      l.kind[i] = 0;
    }
  }

  // The cube face each direction leaves through (as the source picks it: the largest
  // component, x before y before z) and its point there.
  VORRELIND_INLINE_BODY static void cube(const Setup& s, int n, Lanes& l) noexcept {
    // Each face's numbers in registers, picked by blends: no gathers, no branches.
    const Setup c = s;
    const double* __restrict d0s = l.d0;
    const double* __restrict d1s = l.d1;
    const double* __restrict d2s = l.d2;
    double* __restrict xs = l.x;
    double* __restrict ys = l.y;
    double* __restrict faces = l.face;
    double* __restrict kinds = l.kind;
    double* __restrict columns = l.column;
    double* __restrict rows = l.row;
    double* __restrict placed = l.placed;
    for (int i = 0; i < n; ++i) {
      const double d0 = d0s[i];
      const double d1 = d1s[i];
      const double d2 = d2s[i];
      const double a0 = std::fabs(d0);
      const double a1 = std::fabs(d1);
      const double a2 = std::fabs(d2);
      const bool isX = (a0 >= a1) & (a0 >= a2);
      const bool isY = !isX & (a1 >= a2);
      const double largest = isX ? a0 : (isY ? a1 : a2);
      const double second = a0 + a1 + a2 - largest - std::min(std::min(a0, a1), a2);
      const bool negative = (isX ? d0 : (isY ? d1 : d2)) < 0;
      const auto pick = [&](const double* v) {
        const double x = negative ? v[1] : v[0];
        const double y = negative ? v[3] : v[2];
        const double z = negative ? v[5] : v[4];
        return isX ? x : (isY ? y : z);
      };
      const double depth = 1 / largest;
      const double u = pick(c.right[0]) * d0 + pick(c.right[1]) * d1 + pick(c.right[2]) * d2;
      const double v = pick(c.down[0]) * d0 + pick(c.down[1]) * d1 + pick(c.down[2]) * d2;
      const double x = c.scale * (u * depth) + pick(c.offsetX);
      const double y = c.scale * (v * depth) + pick(c.offsetY);
      xs[i] = x;
      ys[i] = y;
      faces[i] = pick(c.faceOf);
      const double fx = x + 0.5 - std::floor(x + 0.5);
      const double fy = y + 0.5 - std::floor(y + 0.5);
      const double tie = largest - second - kFaceTie * largest;
      const double nearest = std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy));
      const double settle = (tie <= 0) | (nearest < c.margin) ? 2.0 : 0.0;
      const double kind = kinds[i] != 0 ? kinds[i] : settle;
      kinds[i] = kind;
      // A point the face does not share with another rounds to one of its own texels.
      columns[i] = std::floor(x + 0.5) + pick(c.originColumn);
      rows[i] = std::floor(y + 0.5) + pick(c.originRow);
      placed[i] = kind == 0 ? 1.0 : 0.0;
    }
  }

  // The fisheye's point of each direction: its angle from the axis through the arctangent
  // polynomial, the lens's radius, and the circle.
  template <bool kEquidistant>
  VORRELIND_INLINE_BODY static void fisheye(const Setup& s, int n, Lanes& l) noexcept {
    const double centreX = s.centreX;
    const double centreY = s.centreY;
    const double radius = s.radius;
    const double halfFov = s.sourceHalfFov;
    const double sine = s.sourceSine;
    const double radiusTie = s.radiusTie;
    const double margin = s.margin;
    const double* __restrict d0s = l.d0;
    const double* __restrict d1s = l.d1;
    const double* __restrict d2s = l.d2;
    double* __restrict xs = l.x;
    double* __restrict ys = l.y;
    double* __restrict kinds = l.kind;
    double* __restrict columns = l.column;
    double* __restrict rows = l.row;
    double* __restrict placed = l.placed;
    const double originColumn = s.originColumn[0];
    const double originRow = s.originRow[0];
    // A point a texel inside the rim rounds to a texel whose centre lies in the circle, which
    // the source keeps where it is.
    const double inner = 1 - 1 / radius;
    std::fill(l.face, l.face + n, 0.0);
    // A span whose directions all lie further from the axis than the field reaches (half an
    // equirect view, for a fisheye of 180 degrees) lands nowhere.
    double highest = -2;
    for (int i = 0; i < n; ++i) highest = std::max(highest, d2s[i]);
    if (highest < s.beyondField) {
      for (int i = 0; i < n; ++i) {
        kinds[i] = kinds[i] != 0 ? kinds[i] : 1.0;
        placed[i] = 0;
      }
      return;
    }
    for (int i = 0; i < n; ++i) {
      const double d0 = d0s[i];
      const double d1 = d1s[i];
      const double d2 = d2s[i];
      const double across = std::sqrt(d0 * d0 + d1 * d1);
      const double az = std::fabs(d2);
      const double q = std::min(across, az) / std::max(std::max(across, az), 1e-300);
      double turns = q * horner(kAtanTurns, q * q);
      turns = across > az ? 0.25 - turns : turns;
      turns = d2 < 0 ? 0.5 - turns : turns;
      const double t = turns * (2 * std::numbers::pi);
      const double half = t / 2;
      const double r = kEquidistant ? t / halfFov : horner(kSinc, half * half) * half / sine;
      const double scale = radius * r / std::max(across, kNearAxis);
      const double x = centreX + scale * d0;
      const double y = centreY + scale * d1;
      xs[i] = x;
      ys[i] = y;
      const double fx = x + 0.5 - std::floor(x + 0.5);
      const double fy = y + 0.5 - std::floor(y + 0.5);
      const double nearest = std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy));
      const double rim = std::fabs(r - 1) - radiusTie;
      // On the axis or at the rim (or not a number): settled; past the rim: outside; else
      // settled only near a tie.
      const double kind = (across <= kNearAxis) | !(rim > 0) ? 2.0
                          : r > 1                            ? 1.0
                          : nearest < margin                 ? 2.0
                                                             : 0.0;
      const double settled = kinds[i] != 0 ? kinds[i] : kind;
      kinds[i] = settled;
      columns[i] = std::floor(x + 0.5) + originColumn;
      rows[i] = std::floor(y + 0.5) + originRow;
      placed[i] = (settled == 0) & (r <= inner) ? 1.0 : 0.0;
    }
  }

  template <View V, Source S>
  VORRELIND_INLINE_BODY static void run(const Setup& s, const Work& w, int n, Lanes& l) noexcept {
    if constexpr (V == View::DomeEquidistant) dome<true>(s, w, n, l);
    if constexpr (V == View::Dome) dome<false>(s, w, n, l);
    if constexpr (V == View::Equirect) equirect(s, w, n, l);
    if constexpr (S == Source::Cube) cube(s, n, l);
    if constexpr (S == Source::Fisheye) fisheye<true>(s, n, l);
    if constexpr (S == Source::EquisolidFisheye) fisheye<false>(s, n, l);
  }

  template <View V, Source S>
  static void portable(const Setup& s, const Work& w, int n, Lanes& l) noexcept {
    run<V, S>(s, w, n, l);
  }

#if defined(__x86_64__) && defined(__GNUC__)
  template <View V, Source S>
  __attribute__((target("avx2,fma"))) static void avx2(const Setup& s, const Work& w, int n,
                                                       Lanes& l) noexcept {
    run<V, S>(s, w, n, l);
  }
#endif

  template <Source S>
  static Loop choose(View view) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    if (simdLevel() != SimdLevel::Baseline) {
      switch (view) {
        case View::DomeEquidistant:
          return avx2<View::DomeEquidistant, S>;
        case View::Dome:
          return avx2<View::Dome, S>;
        case View::Equirect:
          return avx2<View::Equirect, S>;
        case View::Sky:
          return avx2<View::Sky, S>;
      }
    }
#endif
    switch (view) {
      case View::DomeEquidistant:
        return portable<View::DomeEquidistant, S>;
      case View::Dome:
        return portable<View::Dome, S>;
      case View::Equirect:
        return portable<View::Equirect, S>;
      case View::Sky:
        break;
    }
    return portable<View::Sky, S>;
  }
};

SkyNearestSpans::SkyNearestSpans(const SkyMapping& mapping, int resultWidth) noexcept
    : mapping_(&mapping), view_(mapping.job().view), width_(resultWidth) {
  const Rotation rotation(mapping.job().sampling.aim);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) setup_.m[i][j] = rotation.at(i, j);
  setup_.halfFov = mapping.job().sampling.aim.fov / 2 * std::numbers::pi / 180;
  setup_.circle = view_.frame == Frame::Circle;
  setup_.equidistant = view_.lens == Lens::Equidistant;
  const auto columns = static_cast<std::size_t>(std::max(resultWidth, 0));
  if (view_.kind == SkyView::Kind::Dome) {
    // As the dome view places its pixels.
    const long double centre = static_cast<long double>(resultWidth) / 2;
    across_.resize(columns);
    for (std::size_t X = 0; X < columns; ++X)
      across_[X] = static_cast<double>((static_cast<long double>(X) - centre + 0.00001L) / centre);
    return;
  }
  cosAzimuth_.resize(columns);
  sinAzimuth_.resize(columns);
  const double turn = 2 * std::numbers::pi / width_;
  for (std::size_t X = 0; X < columns; ++X) {
    const double azimuth = std::numbers::pi - static_cast<double>(X) * turn;
    cosAzimuth_[X] = std::cos(azimuth);
    sinAzimuth_[X] = std::sin(azimuth);
  }
}

std::unique_ptr<SkyNearestSpans> SkyNearestSpans::make(const SkyMapping& mapping, int resultWidth) {
  std::unique_ptr<SkyNearestSpans> spans(new SkyNearestSpans(mapping, resultWidth));
  const SkyInput& input = mapping.job().input;
  bool learnt = false;
  if (isCube(input.kind)) {
    learnt = spans->learnCube();
  } else if (input.kind == SkyInput::Kind::Fisheye) {
    learnt = spans->learnFisheye();
  }
  if (!learnt) return nullptr;
  const View view = spans->view_.kind == SkyView::Kind::Equirect ? View::Equirect
                    : spans->setup_.equidistant                  ? View::DomeEquidistant
                                                                 : View::Dome;
  switch (spans->source_) {
    case Source::Cube:
      spans->domeLoop_ = Loops::choose<Source::Cube>(view);
      spans->skyLoop_ = Loops::choose<Source::Cube>(View::Sky);
      break;
    case Source::Fisheye:
      spans->domeLoop_ = Loops::choose<Source::Fisheye>(view);
      spans->skyLoop_ = Loops::choose<Source::Fisheye>(View::Sky);
      break;
    case Source::EquisolidFisheye:
      spans->domeLoop_ = Loops::choose<Source::EquisolidFisheye>(view);
      spans->skyLoop_ = Loops::choose<Source::EquisolidFisheye>(View::Sky);
      break;
  }
  if (!spans->agrees()) return nullptr;
  return spans;
}

// The faces' axes and places read off the source itself: each axis's direction lands on the
// centre of the face it leaves through, and a step half way towards another axis moves the
// point along the face's right or down by a quarter of the face.
bool SkyNearestSpans::learnCube() {
  source_ = Source::Cube;
  bool found[6] = {};
  for (int k = 0; k < 6; ++k) {
    double axis[3] = {};
    axis[k / 2] = k % 2 == 0 ? 1 : -1;
    SourcePoint centre;
    if (!mapping_->sourcePoint({axis[0], axis[1], axis[2]}, centre) || centre.face < 0 ||
        centre.face >= 6 || found[centre.face])
      return false;
    found[centre.face] = true;
    setup_.faceOf[k] = centre.face;
    mapping_->texturePosition({centre.face, 0, 0}, setup_.originColumn[k], setup_.originRow[k]);
    setup_.offsetX[k] = centre.x;
    setup_.offsetY[k] = centre.y;
    int learnt = 0;
    for (int other = 0; other < 3; ++other) {
      if (other == k / 2) continue;
      double d[3] = {axis[0], axis[1], axis[2]};
      d[other] = 0.5;
      const double norm = std::sqrt(1.25);
      SourcePoint step;
      if (!mapping_->sourcePoint({d[0] / norm, d[1] / norm, d[2] / norm}, step) ||
          step.face != centre.face)
        return false;
      const double dx = step.x - centre.x;
      const double dy = step.y - centre.y;
      if (std::fabs(dx) > std::fabs(dy)) {
        setup_.right[other][k] = dx > 0 ? 1 : -1;
        setup_.scale = 2 * std::fabs(dx);
        learnt |= 1;
      } else {
        setup_.down[other][k] = dy > 0 ? 1 : -1;
        learnt |= 2;
      }
    }
    if (learnt != 3) return false;
  }
  // The directions reach the face's point within a few units in the last place of its size.
  setup_.margin = 1e-9 + 1e-12 * mapping_->faceWidth();
  return true;
}

// The circle's centre and radius read off the source: the axis lands on the centre, a
// direction at a known angle from it at its lens's radius.
bool SkyNearestSpans::learnFisheye() {
  const SkyInput& input = mapping_->job().input;
  if (input.lens != Lens::Equidistant && input.lens != Lens::Equisolid) return false;
  source_ = input.lens == Lens::Equidistant ? Source::Fisheye : Source::EquisolidFisheye;
  Setup& s = setup_;
  s.sourceHalfFov = input.fov / 2 * std::numbers::pi / 180;
  s.sourceSine = std::sin(s.sourceHalfFov / 2);
  SourcePoint centre;
  if (!mapping_->sourcePoint({0, 0, 1}, centre)) return false;
  s.centreX = centre.x;
  s.centreY = centre.y;
  mapping_->texturePosition({0, 0, 0}, s.originColumn[0], s.originRow[0]);
  const double t = std::min(s.sourceHalfFov, 1.0) / 2;
  SourcePoint step;
  if (!mapping_->sourcePoint({std::sin(t), 0, std::cos(t)}, step)) return false;
  s.radius = (step.x - s.centreX) / lensRadius(input.lens, t, s.sourceHalfFov);
  // How fast the normalised radius grows with the angle: 1 / h, or at most 1 / (2 sin(h / 2)).
  const double slope = source_ == Source::Fisheye ? 1 / s.sourceHalfFov : 1 / (2 * s.sourceSine);
  s.radiusTie = 4 * kAngleError * slope;
  // Directions with a smaller z than this lie past the field, with room for the roundings.
  s.beyondField = s.sourceHalfFov < std::numbers::pi ? std::cos(s.sourceHalfFov) - 1e-9 : -2;
  s.margin = 1e-9 + std::fabs(s.radius) * s.radiusTie;
  return s.radius > 0;
}

bool SkyNearestSpans::agrees() const noexcept {
  // A spiral of directions over the whole sphere, a span at a time.
  const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
  Lanes lanes;
  for (int from = 0; from < kChecks; from += kSkySpan) {
    for (int i = 0; i < kSkySpan; ++i) {
      const int k = from + i;
      const double z = 1 - 2 * (k + 0.5) / kChecks;
      const double s = std::sqrt(1 - z * z);
      lanes.d0[i] = s * std::cos(golden * k);
      lanes.d1[i] = s * std::sin(golden * k);
      lanes.d2[i] = z;
      lanes.kind[i] = 0;
    }
    skyLoop_(setup_, Work{}, kSkySpan, lanes);
    for (int i = 0; i < kSkySpan; ++i) {
      if (lanes.kind[i] == 2) continue;
      SourcePoint exact;
      const bool lands = mapping_->sourcePoint({lanes.d0[i], lanes.d1[i], lanes.d2[i]}, exact);
      if ((lanes.kind[i] == 0) != lands) return false;
      if (lanes.kind[i] == 0 && (static_cast<int>(lanes.face[i]) != exact.face ||
                                 !(std::fabs(lanes.x[i] - exact.x) < setup_.margin / 4) ||
                                 !(std::fabs(lanes.y[i] - exact.y) < setup_.margin / 4)))
        return false;
    }
  }
  return true;
}

void SkyNearestSpans::span(std::int32_t Y, int x0, int count, SkySpan& out) const noexcept {
  Lanes lanes;
  Work work;
  double angles[kSkySpan];
  if (view_.kind == SkyView::Kind::Equirect) {
    const double polar = Y * (2 * std::numbers::pi / width_);
    work.sinPolar = std::sin(polar);
    work.cosPolar = std::cos(polar);
    work.cosAzimuth = cosAzimuth_.data() + x0;
    work.sinAzimuth = sinAzimuth_.data() + x0;
  } else {
    const long double centre = static_cast<long double>(width_) / 2;
    work.yn = static_cast<double>((static_cast<long double>(Y) - centre + 0.00001L) / centre);
    work.xn = across_.data() + x0;
    if (!setup_.equidistant) {
      // The lens's angle as the view works it out, a call a pixel.
      for (int i = 0; i < count; ++i) {
        const double sum = std::sqrt(work.xn[i] * work.xn[i] + work.yn * work.yn);
        angles[i] = lensAngle(view_.lens, setup_.circle ? std::min(sum, 1.0) : sum, setup_.halfFov);
      }
      work.t = angles;
    }
  }
  domeLoop_(setup_, work, count, lanes);
  for (int i = 0; i < count; ++i) {
    if (lanes.kind[i] == 2) {
      SourcePoint p;
      out.inside[i] = mapping_->point(x0 + i, Y, p);
      out.placed[i] = 0;
      out.face[i] = p.face;
      out.x[i] = p.x;
      out.y[i] = p.y;
      continue;
    }
    const bool placed = lanes.placed[i] != 0;
    out.inside[i] = lanes.kind[i] == 0;
    out.placed[i] = placed;
    out.face[i] = static_cast<int>(lanes.face[i]);
    out.x[i] = placed ? lanes.column[i] : lanes.x[i];
    out.y[i] = placed ? lanes.row[i] : lanes.y[i];
  }
}

}  // namespace vorrelind

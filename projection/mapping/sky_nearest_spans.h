#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_row_kernels.h"

namespace vorrelind {

// Nearest's source points for a span of one result row, from a quick approximation of the
// mapping (polynomial sines, cosines and arctangents, no calls) for the views and sources that
// have one: a dome or an equirect view onto a cube strip or a fisheye. Each point lies within a
// hair of SkyMapping::point's; wherever that hair could change what nearest makes of it (the
// texel it rounds to, the face it lies in, whether it lands at all) the pixel is worked out by
// SkyMapping::point itself. So nearest reads exactly the texels SkyMapping::point's points give.
class SkyNearestSpans {
 public:
  // Null when the job's view or source has no approximation here, or the source does not
  // answer as the approximation expects (checked on a spread of directions).
  static std::unique_ptr<SkyNearestSpans> make(const SkyMapping& mapping, int resultWidth);

  // Pixels [x0, x0 + count) of result row Y, as SkySpanMapping::span gives them but for points
  // moved by less than what changes their rounding. REQUIRES: the span lies in the row; count
  // <= kSkySpan.
  void span(std::int32_t Y, int x0, int count, SkySpan& out) const noexcept;

 private:
  enum class Source { Cube, Fisheye, EquisolidFisheye };

  // What the loops read, one copy per job: the view, the aim's matrix and the source's shape
  // (sky_nearest_spans.cpp).
  struct Setup {
    double m[3][3] = {};
    double halfFov = 0;       // the dome's, radians
    bool circle = true;       // the dome's frame
    bool equidistant = true;  // the dome's lens: its angle worked out in the loop
    // Cube: for each axis and sign (2 axis, plus 1 for the negative), the face, its right and
    // down as directions, and its centre's place; the scale from the face's plane to texels.
    double faceOf[6] = {};
    double right[3][6] = {};
    double down[3][6] = {};
    double offsetX[6] = {};
    double offsetY[6] = {};
    // Where each face's texel (0, 0) lies in the texture (a fisheye's in the first).
    double originColumn[6] = {};
    double originRow[6] = {};
    double scale = 0;
    // Fisheye: the circle's centre and radius, its lens's half field of view and the sine of
    // half of that.
    double centreX = 0;
    double centreY = 0;
    double radius = 0;
    double sourceHalfFov = 0;
    double sourceSine = 0;
    double radiusTie = 0;     // a normalised radius this close to 1 is settled exactly
    double beyondField = -2;  // a direction's z below this lies past the field
    double margin = 0;        // texels: a point this close to a rounding tie is settled exactly
  };
  // What a span's loop starts from: a dome's normalised positions (xn, yn) and, for a lens
  // other than equidistant, each pixel's angle t from the axis; an equirect view's azimuths'
  // cosines and sines and its row's polar sine and cosine; or directions in the sky's frame
  // already (in the lanes).
  struct Work {
    const double* xn = nullptr;
    const double* t = nullptr;
    double yn = 0;
    const double* cosAzimuth = nullptr;
    const double* sinAzimuth = nullptr;
    double sinPolar = 0;
    double cosPolar = 0;
  };
  // A span's directions, then its points, an array of each; kind 0 lands, 1 does not, 2 is to
  // be settled by the mapping itself. Doubles throughout, so the loops vectorise.
  struct Lanes {
    double d0[kSkySpan];
    double d1[kSkySpan];
    double d2[kSkySpan];
    double face[kSkySpan];
    double x[kSkySpan];
    double y[kSkySpan];
    double kind[kSkySpan];
    // Where kind is 0 and the texel nearest reads lies where the face stores it as it is
    // numbered: placed 1, and the texture's column and row of it.
    double placed[kSkySpan];
    double column[kSkySpan];
    double row[kSkySpan];
  };
  using Loop = void (*)(const Setup& setup, const Work& work, int count, Lanes& lanes) noexcept;

  struct Loops;

  SkyNearestSpans(const SkyMapping& mapping, int resultWidth) noexcept;
  bool learnCube();
  bool learnFisheye();
  // Whether the loops answer as the source does over a spread of directions.
  bool agrees() const noexcept;

  const SkyMapping* mapping_;
  SkyView view_;
  Source source_ = Source::Cube;
  Setup setup_;
  Loop domeLoop_ = nullptr;
  Loop skyLoop_ = nullptr;          // directions already in the sky's frame
  std::vector<double> across_;      // a dome's normalised column positions
  std::vector<double> cosAzimuth_;  // an equirect view's, column by column
  std::vector<double> sinAzimuth_;
  int width_;
};

}  // namespace vorrelind

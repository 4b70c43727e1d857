#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "batch/raw/plane_projector.h"
#include "batch/raw/raw_frame.h"
#include "batch/raw/sky_plane_projector.h"
#include "batch/raw/ycbcr.h"
#include "batch/sky_options.h"

namespace vorrelind {
class RowTeam;
}

namespace vorrelind::batch {

// How a Y'CbCr stream's codes are read: its range and the coefficients of its colours.
struct YCbCrCoding {
  RawRange range = RawRange::Tv;
  RawMatrix matrix = RawMatrix::Bt601;
};

// What plane p of the format's frames is projected by into frames N wide: its size and the
// share of the square it makes (4:2:0 chroma a square of its own at half the size, 4:2:2
// chroma the square's even columns), and outside the disc its black, or the outside colour in
// its own terms (Y'CbCr in the coding's range and matrix at the plane's depth; one component of
// planar RGB; an alpha plane opaque, or 0 for a transparent outside, whose colour planes then
// keep the covered part's colour and their black where nothing is covered).
PlaneSetup planeSetup(const RawVideo& video, int p, std::int32_t N, const Sampling& sampling,
                      const YCbCrCoding& coding);

// What plane p is projected by through the general mapping for the sky options: planeSetup's
// share of the frame and outside, the view N x viewRows(sky, N) at the plane's size (4:2:0
// chroma: a view of half the size from a texture of half the size, which is a strip of faces of
// half the size or a fisheye of half the size), and one eye's part of the plane's texture.
// Throws std::runtime_error, naming the plane, for a plane the input cannot be.
SkyPlaneSetup skyPlaneSetup(const RawVideo& video, int p, std::int32_t N, const Sampling& sampling,
                            const YCbCrCoding& coding, const SkyOptions& sky);

// Projects each plane of a stream's frames into the frames N x N, or N x viewRows(sky, N) for
// sky options other than the defaults. Planes alike share one projector and its tables; planes
// of one geometry and sampling share the footprints.
class FrameProjector {
 public:
  FrameProjector(const RawVideo& video, std::int32_t N, const Sampling& sampling,
                 const YCbCrCoding& coding, const SkyOptions& sky = {});

  // REQUIRES: the frames are of the video's format, in at its size and out at the result's.
  void project(RawFrame& in, RawFrame& out, RowTeam& team) const;

 private:
  std::vector<std::shared_ptr<const PlaneProjector>> planes_;
  std::vector<std::shared_ptr<const SkyPlaneProjector>> skyPlanes_;  // or these, one a plane
};

}  // namespace vorrelind::batch

#pragma once

namespace vorrelind {

// A point of the texture in one face's own texel coordinates: texel (i, j) of a face is centred
// at x = i, y = j. Inputs of one face (equirect, half equirect, fisheye) have face 0.
struct SourcePoint {
  int face = 0;
  double x = 0;
  double y = 0;
};

// The part of the texture an input lies in, in texels.
struct TextureRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace vorrelind

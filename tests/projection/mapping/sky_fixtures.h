#pragma once

#include <functional>
#include <memory>
#include <string>

#include "imaging/pixels/bitmap.h"
#include "projection/mapping/sky_job.h"

namespace vorrelind::test {

// A direction's colour on a smooth sky: each channel a low-order polynomial of x, y, z, well
// inside 0 ... 1, with no feature at the poles or along any seam.
void smoothSky(const Direction& d, double rgb[3]);

// A sky of waves about 34 texels of a 1024-wide panorama long in all three channels: half a
// texel's slip anywhere shows as an error many times a resampling's.
void wavySky(const Direction& d, double rgb[3]);

using Sky = std::function<void(const Direction&, double*)>;

// An 8-bit RGB equirect panorama W x W / 2 of a sky, each texel the colour of its centre's
// direction: texel (u, v) at azimuth pi - 2 pi (u + shift) / W, polar 2 pi (v + shift) / W. A
// shift of 0 places them as this program reads them, 0.5 as ffmpeg's v360 does.
std::unique_ptr<TBitmap> panorama(int W, const Sky& sky, double shift = 0);

// The sky itself as a result of the job would show it: each pixel with a point the colour of its
// direction, 8-bit RGB (black elsewhere).
std::unique_ptr<TBitmap> skyResult(const SkyJob& job, int width, int height, int textureWidth,
                                   int textureHeight, const Sky& sky);

// The result of ProjectSkyReference as 8-bit RGB.
std::unique_ptr<TBitmap> projectRgb(const TBitmap& texture, const SkyJob& job, int width,
                                    int height);

// PSNR in dB of b against a over the pixels where inside(x, y), on 8-bit RGB; and the root mean
// square error there, in levels.
struct Difference {
  double psnr = 0;
  double rms = 0;
  long long pixels = 0;
};
Difference compareRgb(const TBitmap& a, const TBitmap& b,
                      const std::function<bool(int x, int y)>& inside);

// Runs ffmpeg on 8-bit RGB raw frames: `filter` (a -vf argument) from `input` to a picture of
// outWidth x outHeight. Null when ffmpeg failed; the reason in `failure`.
std::unique_ptr<TBitmap> ffmpegFilter(const TBitmap& input, const std::string& filter, int outWidth,
                                      int outHeight, std::string& failure);

// Whether the tests can run ffmpeg.
bool haveFfmpeg();

}  // namespace vorrelind::test

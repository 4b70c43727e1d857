// Cube strips and half panoramas written by ffmpeg's v360 from a panorama read back as the sky it
// shows: their domes match the panorama's own, with no line along the cube's face edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "projection/exact/fisheye_math.h"
#include "projection/mapping/sky_mapping.h"
#include "sky_fixtures.h"

using namespace vorrelind;
using namespace vorrelind::test;

namespace {

constexpr int kW = 1024;  // the panorama's width
constexpr int kF = 256;   // its cube's faces
constexpr int kN = 512;   // the domes

struct StripCase {
  const char* name;
  const char* v360;  // the output projection's name and options
  SkyInput::Kind kind;
  int width;
  int height;
  Aim aim;
  Filter filter;
  double minPsnr;  // dB on the disc
};

// What ffmpeg -vf v360=e:<projection> makes of the panorama.
std::unique_ptr<TBitmap> v360Of(const TBitmap& pano, const StripCase& c, std::string& failure) {
  return ffmpegFilter(pano,
                      std::string("v360=e:") + c.v360 + ":w=" + std::to_string(c.width) +
                          ":h=" + std::to_string(c.height),
                      c.width, c.height, failure);
}

bool onDisc(int x, int y) {
  return !(fisheyeRadius(normalizedPosition(x, kN), normalizedPosition(y, kN)) > 1);
}

// The error on the disc, and along the cube's face edges (pixels whose point lies within a texel
// of one, where a filter reads across it) against elsewhere.
struct Errors {
  Difference disc;
  Difference edges;
  Difference rest;
};

Errors errorsOf(const TBitmap& expected, const TBitmap& got, const SkyMapping& mapping) {
  const auto nearEdge = [&](int x, int y) {
    SourcePoint p;
    if (!onDisc(x, y) || !mapping.point(x, y, p) || mapping.faces() == 1) return false;
    const int F = mapping.faceWidth();
    return std::min({p.x + 0.5, F - 0.5 - p.x, p.y + 0.5, F - 0.5 - p.y}) < 1;
  };
  const auto covered = [&](int x, int y) {
    SourcePoint p;
    return onDisc(x, y) && mapping.point(x, y, p);
  };
  return {
      compareRgb(expected, got, covered), compareRgb(expected, got, nearEdge),
      compareRgb(expected, got, [&](int x, int y) { return covered(x, y) && !nearEdge(x, y); })};
}

void report(const char* name, const Errors& e) {
  std::cout << name << ": " << e.disc.psnr << " dB over " << e.disc.pixels << " pixels; rms "
            << e.edges.rms << " levels over " << e.edges.pixels << " pixels along the face edges, "
            << e.rest.rms << " elsewhere\n";
}

// The yardstick: a smooth panorama, its strip's dome against the panorama's own dome.
const StripCase kSmooth[] = {
    {"C3x2Bilinear", "c3x2", SkyInput::Kind::Cube3x2, 3 * kF, 2 * kF, {}, Filter::Bilinear, 45},
    {"C3x2Nearest", "c3x2", SkyInput::Kind::Cube3x2, 3 * kF, 2 * kF, {}, Filter::Nearest, 45},
    {"C3x2PitchedToTheNadirBicubic",
     "c3x2",
     SkyInput::Kind::Cube3x2,
     3 * kF,
     2 * kF,
     {180, 20, 120, 0},
     Filter::Bicubic,
     45},
    {"C6x1RolledBilinear",
     "c6x1",
     SkyInput::Kind::Cube6x1,
     6 * kF,
     kF,
     {200, 0, 0, 70},
     Filter::Bilinear,
     45},
    {"C1x6YawedBilinear",
     "c1x6",
     SkyInput::Kind::Cube1x6,
     kF,
     6 * kF,
     {140, 45, 30, 0},
     Filter::Bilinear,
     45},
};

class SmoothStrip : public testing::TestWithParam<StripCase> {};

TEST_P(SmoothStrip, GivesThePanoramasOwnDome) {
  if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const StripCase& c = GetParam();
  const auto pano = panorama(kW, smoothSky);
  std::string failure;
  const auto strip = v360Of(*pano, c, failure);
  ASSERT_NE(strip, nullptr) << failure;
  SkyJob job;
  job.sampling.aim = c.aim;
  job.sampling.filter = c.filter;
  const auto own = projectRgb(*pano, job, kN, kN);
  job.input.kind = c.kind;
  const auto fromStrip = projectRgb(*strip, job, kN, kN);
  const Errors e = errorsOf(*own, *fromStrip, SkyMapping(job, kN, kN, c.width, c.height));
  report(c.name, e);
  EXPECT_GE(e.disc.psnr, c.minPsnr);
  ASSERT_GT(e.edges.pixels, 0);
  // No line along the edges: their error no larger than elsewhere's.
  EXPECT_LE(e.edges.rms, 1.1 * e.rest.rms + 0.05);
}

INSTANTIATE_TEST_SUITE_P(Strips, SmoothStrip, testing::ValuesIn(kSmooth),
                         [](const auto& row) { return std::string(row.param.name); });

// Waves, with the panorama's texels placed as v360 reads them ((u + 0.5) / W of the turn): the
// strip's dome against the sky itself. Placed as this program reads them instead (half a texel
// of the panorama apart), the cube rows drop to 34.6 ... 37.5 dB and the first half equirect row
// to 39.8 dB; a face turned or mirrored, or a wrong neighbour across an edge, to far less.
const StripCase kWaves[] = {
    {"C3x2Bilinear", "c3x2", SkyInput::Kind::Cube3x2, 3 * kF, 2 * kF, {}, Filter::Bilinear, 41},
    {"C3x2PitchedToTheNadirBicubic",
     "c3x2",
     SkyInput::Kind::Cube3x2,
     3 * kF,
     2 * kF,
     {180, 20, 120, 0},
     Filter::Bicubic,
     41},
    {"C6x1RolledBilinear",
     "c6x1",
     SkyInput::Kind::Cube6x1,
     6 * kF,
     kF,
     {200, 0, 0, 70},
     Filter::Bilinear,
     41},
    {"C1x6YawedNearest",
     "c1x6",
     SkyInput::Kind::Cube1x6,
     kF,
     6 * kF,
     {140, 45, 30, 0},
     Filter::Nearest,
     37.5},
    // v360's hequirect is centred on the panorama's centre column, this input on column W / 4.
    {"HalfEquirectBilinear",
     "he:yaw=-90",
     SkyInput::Kind::Equirect180,
     kW / 2,
     kW / 2,
     {},
     Filter::Bilinear,
     41},
    {"HalfEquirectTiltedBicubic",
     "he:yaw=-90",
     SkyInput::Kind::Equirect180,
     kW / 2,
     kW / 2,
     {160, -30, 20, 15},
     Filter::Bicubic,
     41},
};

class WavyStrip : public testing::TestWithParam<StripCase> {};

TEST_P(WavyStrip, ShowsTheSkyItself) {
  if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const StripCase& c = GetParam();
  const auto pano = panorama(kW, wavySky, 0.5);
  std::string failure;
  const auto strip = v360Of(*pano, c, failure);
  ASSERT_NE(strip, nullptr) << failure;
  SkyJob job;
  job.sampling.aim = c.aim;
  job.sampling.filter = c.filter;
  job.input.kind = c.kind;
  const auto sky = skyResult(job, kN, kN, c.width, c.height, wavySky);
  const auto fromStrip = projectRgb(*strip, job, kN, kN);
  const Errors e = errorsOf(*sky, *fromStrip, SkyMapping(job, kN, kN, c.width, c.height));
  report(c.name, e);
  EXPECT_GE(e.disc.psnr, c.minPsnr);
  ASSERT_GT(e.disc.pixels, kN * kN / 8);
  EXPECT_LE(e.edges.rms, 1.1 * e.rest.rms + 0.05);
}

INSTANTIATE_TEST_SUITE_P(Strips, WavyStrip, testing::ValuesIn(kWaves),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

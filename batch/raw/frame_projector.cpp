#include "batch/raw/frame_projector.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "batch/eye_region.h"
#include "batch/table_cache.h"
#include "imaging/pixels/bitmap.h"
#include "projection/mapping/sky_mapping.h"

namespace vorrelind::batch {
namespace {

TColor grey(std::uint8_t v) noexcept {
  return rgbColor(v, v, v);
}

// A sample of a 16-bit plane as the filtered path's outside level.
double level(std::uint16_t sample) noexcept {
  return sample / 65535.0;
}

// The outside of a one-sample integer plane whose outside is the sample v: 8-bit planes as a
// grey colour, as they always were; deeper ones as a level, finer than a colour.
Outside sampleOutside(SampleFormat samples, std::uint16_t v) {
  if (samples.type == SampleType::U8)
    return {Outside::Kind::Colour, grey(static_cast<std::uint8_t>(v))};
  return {Outside::Kind::Colour, clBlack, level(v)};
}

std::string sizeText(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Plane p as a message names it, with its size.
std::string planeName(const RawVideo& video, int p) {
  const std::string size = " (" + sizeText(video.planeWidth(p), video.planeHeight(p)) + ")";
  if (video.format->planes == 1) return "the frames" + size;
  static constexpr const char* kNames[] = {"pixel", "Y'",    "Cb",   "Cr",
                                           "alpha", "green", "blue", "red"};
  const auto role = static_cast<std::size_t>(video.format->roles[static_cast<std::size_t>(p)]);
  return std::string("the ") + kNames[role] + " plane" + size;
}

}  // namespace

SkyPlaneSetup skyPlaneSetup(const RawVideo& video, int p, std::int32_t N, const Sampling& sampling,
                            const YCbCrCoding& coding, const SkyOptions& sky) {
  const PlaneSetup plane = planeSetup(video, p, N, sampling, coding);
  const RawVideo out = video.resized(N, viewRows(sky, N));
  SkyPlaneSetup setup;
  setup.samples = plane.samples;
  setup.maxSample = plane.maxSample;
  setup.halving = plane.halving;
  setup.textureWidth = plane.W;
  setup.textureHeight = plane.H;
  setup.viewWidth = plane.N;
  setup.viewRows = out.planeHeight(p);
  setup.job = skyJobOf(sky);
  setup.job.sampling = plane.sampling;
  try {
    setup.job.input.region = eyeRegion(plane.W, plane.H, sky.stereo, sky.eye);
    // The mapping's own checks, here where the plane can be named.
    const SkyMapping mapping(setup.job, setup.viewWidth, setup.viewRows, plane.W, plane.H);
  } catch (const std::exception& error) {
    std::string message = "--raw " + std::to_string(video.width) + "x" +
                          std::to_string(video.height) + ":" + std::string(video.format->name) +
                          ": in " + planeName(video, p) + ": " + error.what();
    if (video.format->shiftDown(p) > 0)
      message += " (a 4:2:0 chroma plane has half the frame's columns and rows, rounded up)";
    throw std::runtime_error(message);
  }
  return setup;
}

PlaneSetup planeSetup(const RawVideo& video, int p, std::int32_t N, const Sampling& sampling,
                      const YCbCrCoding& coding) {
  const RawFormat& format = *video.format;
  PlaneSetup setup;
  setup.samples = format.samples;
  setup.maxSample = format.maxSample();
  setup.sampling = sampling;
  setup.exact = sampling == Sampling{};
  setup.H = video.planeHeight(p);
  const RawVideo out = video.resized(N, N);
  if (format.shiftAcross(p) > 0 && format.shiftDown(p) == 0) {
    setup.halving = PlaneHalving::Across;
    setup.N = N;
    setup.W = video.width;
  } else {
    setup.N = out.planeWidth(p);
    setup.W = video.planeWidth(p);
  }

  const TColor colour = sampling.outside.colour;
  const bool transparent = sampling.outside.kind == Outside::Kind::Transparent;
  Outside& outside = setup.sampling.outside;
  switch (format.roles[static_cast<std::size_t>(p)]) {
    case PlaneRole::Pixels:
      // rgb24 is held in bitmaps of blue, green, red: the outside colour is held the same way.
      if (format.redBlueSwapped)
        outside.colour = rgbColor(blueOf(colour), greenOf(colour), redOf(colour));
      break;
    case PlaneRole::Luma:
    case PlaneRole::Cb:
    case PlaneRole::Cr: {
      const auto k = static_cast<std::size_t>(format.roles[static_cast<std::size_t>(p)]) -
                     static_cast<std::size_t>(PlaneRole::Luma);
      const RawRange range = format.impliedRange.value_or(coding.range);
      setup.black = ycbcrOf(clBlack, coding.matrix, range, format.depth)[k];
      if (transparent) {
        outside.level = level(setup.black);
      } else {
        outside =
            sampleOutside(format.samples, ycbcrOf(colour, coding.matrix, range, format.depth)[k]);
      }
      break;
    }
    case PlaneRole::Alpha:
      setup.black = format.maxSample();
      outside = sampleOutside(format.samples, transparent ? 0 : setup.black);
      break;
    case PlaneRole::Green:
      outside.colour = grey(greenOf(colour));
      break;
    case PlaneRole::Blue:
      outside.colour = grey(blueOf(colour));
      break;
    case PlaneRole::Red:
      outside.colour = grey(redOf(colour));
      break;
  }
  return setup;
}

FrameProjector::FrameProjector(const RawVideo& video, std::int32_t N, const Sampling& sampling,
                               const YCbCrCoding& coding, const SkyOptions& sky) {
  if (!sky.isDefault()) {
    for (int p = 0; p < video.format->planes; ++p) {
      const SkyPlaneSetup setup = skyPlaneSetup(video, p, N, sampling, coding, sky);
      std::shared_ptr<const SkyPlaneProjector> same;
      for (const auto& earlier : skyPlanes_)
        if (earlier->setup() == setup) same = earlier;
      skyPlanes_.push_back(same ? same : std::make_shared<const SkyPlaneProjector>(setup));
    }
    return;
  }
  std::uint64_t tableRoom = tableBudget();
  for (int p = 0; p < video.format->planes; ++p) {
    const PlaneSetup setup = planeSetup(video, p, N, sampling, coding);
    std::shared_ptr<const PlaneProjector> same;
    std::shared_ptr<const SamplingTable> footprints;
    for (const auto& earlier : planes_) {
      const PlaneSetup& other = earlier->setup();
      if (other == setup) same = earlier;
      if (other.N == setup.N && other.W == setup.W && other.sampling.aim == setup.sampling.aim &&
          other.sampling.filter == setup.sampling.filter && earlier->footprints())
        footprints = earlier->footprints();
    }
    planes_.push_back(
        same ? same
             : std::make_shared<const PlaneProjector>(setup, tableRoom, std::move(footprints)));
  }
}

void FrameProjector::project(RawFrame& in, RawFrame& out, RowTeam& team) const {
  for (std::size_t p = 0; p < skyPlanes_.size(); ++p) skyPlanes_[p]->project(*in[p], *out[p], team);
  for (std::size_t p = 0; p < planes_.size(); ++p) planes_[p]->project(*in[p], *out[p], team);
}

}  // namespace vorrelind::batch

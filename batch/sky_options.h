#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/eye.h"
#include "projection/mapping/sky_job.h"

namespace vorrelind::batch {

struct Options;

// What the textures hold, as --input names it: one of the mapping's inputs, or six face files
// assembled into a 6 x 1 cube strip.
enum class InputChoice { Equirect, Equirect180, Cube3x2, Cube6x1, Cube1x6, Faces, Fisheye };

// How a stereo texture holds its two eyes: over-under (left eye on top) or side by side (left
// eye on the left).
enum class Stereo { None, TopBottom, SideBySide };

// --to, --lens, --frame, --input, --input-lens, --input-fov, --stereo and --eye.
struct SkyOptions {
  SkyView view;  // --to (its kind), --lens, --frame
  InputChoice input = InputChoice::Equirect;
  Lens inputLens = Lens::Equidistant;  // a fisheye input's
  double inputFov = 180;
  Stereo stereo = Stereo::None;
  Eye eye = Eye::Whole;  // Whole: both eyes of a stereo texture, each a result of its own

  // Which were given, so that those that do not apply are refused rather than ignored.
  bool lensGiven = false;
  bool frameGiven = false;
  bool inputLensGiven = false;
  bool inputFovGiven = false;

  // Every value at its default (spelled out or not): today's dome masters of full panoramas.
  bool isDefault() const noexcept;
  bool operator==(const SkyOptions&) const noexcept = default;
};

// Whether name (a long option without its dashes) is one of the sky options; all take a value.
bool isSkyOption(std::string_view name);

// Sets the option `name` from value; option is the name as typed, for messages. Throws
// UsageError for a value it does not take.
void applySkyOption(SkyOptions& sky, std::string_view name, std::string_view option,
                    std::string_view value);

// Refuses, as UsageError, sky options that do not go together or with the rest of the command:
// a field of view a lens cannot show, a fisheye input's options with another input, --eye
// without --stereo, a dome's options with --to equirect, an odd panorama width, and with --raw
// face files or both eyes of a stereo texture.
void checkSkyOptions(const Options& options);

// The options' lines of the usage text.
std::string skyOptionsUsage();

// The rows of the result for size N: N for a dome master, N / 2 for a panorama.
std::int32_t viewRows(const SkyOptions& sky, std::int32_t N) noexcept;

// The mapping's job for one result: the view and the input's kind, lens and field; the region
// and the sampling are the caller's.
SkyJob skyJobOf(const SkyOptions& sky);

}  // namespace vorrelind::batch

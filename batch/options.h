#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/frame_numbers.h"
#include "batch/map_job.h"
#include "batch/raw/raw_format.h"
#include "batch/raw/ycbcr.h"
#include "batch/sky_options.h"
#include "imaging/file_format.h"
#include "imaging/picture_formats.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind::batch {

enum class Action { Run, Help, Version };
enum class Verbosity { Normal, Quiet };

inline constexpr std::int32_t kDefaultSize = 2048;
// More jobs than this only adds memory: the projection itself uses every core.
inline constexpr int kMaxJobs = 64;

struct Options {
  Action action = Action::Run;
  std::int32_t size = kDefaultSize;
  std::optional<std::string> canvas;
  std::optional<std::string> output;
  int jobs = 0;  // 0: chosen from the machine's cores and memory
  Verbosity verbosity = Verbosity::Normal;
  std::optional<FileFormat> format;     // --format: results named by the default rule
  std::string formatExtension = "bmp";  // as given to --format, less a leading dot
  SaveSettings save;
  Sampling sampling;                // --filter, --fov, --yaw, --pitch, --roll, --outside
  std::int64_t startNumber = 1;     // the first frame number of numbered names
  Shard shard;                      // --shard K/M
  std::optional<RawVideo> raw;      // --raw: one stream of raw frames, in and out
  std::optional<RawRange> range;    // --range: a Y'CbCr stream's (default tv, or the name's)
  std::optional<RawMatrix> matrix;  // --matrix: a Y'CbCr stream's (default bt601)
  SkyOptions sky;                   // what the textures hold and what the results show
  // --frames: numbered textures are exactly this many frames, from startNumber
  std::optional<std::int64_t> frames;
  std::optional<MapKind> map;  // --map: the mapping for another tool, in place of the results
  std::vector<std::string> textures;
};

// The results' file format: --output's extension when it names one, else --format, else BMP.
FileFormat resultFormat(const Options& options);

// The command line was wrong; the message says how, for a line before the usage text.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. Options and textures may come in any order;
// "--" ends the options. Values follow as the next argument or attached ("-n512",
// "--size=512"); a later option overrides an earlier one. Throws UsageError.
Options parseOptions(std::span<const std::string_view> args);

std::string usageText();

// Value readers for the option groups read in files of their own; each throws UsageError naming
// the option as typed.

// A finite decimal number of degrees (optional sign, fraction and exponent), the whole text.
double readDegrees(std::string_view option, std::string_view text);
// The index of text among names, without regard to case.
std::size_t readChoiceIndex(std::string_view option, std::string_view text,
                            std::span<const std::string_view> names);
template <typename Value, std::size_t Count>
Value readChoice(std::string_view option, std::string_view text,
                 const std::pair<std::string_view, Value> (&choices)[Count]) {
  std::string_view names[Count];
  for (std::size_t i = 0; i < Count; ++i) names[i] = choices[i].first;
  return choices[readChoiceIndex(option, text, names)].second;
}

}  // namespace vorrelind::batch

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/number_runs.h"

namespace vorrelind::batch {

// A file name with a printf-style frame number, as ffmpeg's image reader and writer take them:
// "%d" or "%0Nd" once (zero-padded to N digits; "%Nd" pads with zeros too), "%%" for a literal
// percent sign.
class NumberedName {
 public:
  // The pattern in name, or none when name has no number (it is then a plain name, taken as it
  // is). Throws std::invalid_argument for a name with two numbers.
  static std::optional<NumberedName> of(std::string_view name);

  // The name of frame `number` ("dome_%05d.png", 7 gives "dome_00007.png").
  std::string name(std::int64_t number) const;

  // The number whose name is text, if any: name(*numberOf(text)) == text. Only numbers of at
  // most 18 digits, not negative, are recognised.
  std::optional<std::int64_t> numberOf(std::string_view text) const;

  // The folder before the number ("out/" for "out/dome_%05d.png", "" for "dome_%05d.png"),
  // ending in '/'.
  std::string folder() const;

  // The same pattern with its folder replaced (folder empty or ending in '/').
  NumberedName inFolder(const std::string& folder) const;

  // The numbers from first to last whose files exist, ascending: the folder is listed for the
  // names the pattern gives, and each one's file checked. Throws std::runtime_error when the
  // folder exists but cannot be listed.
  std::vector<std::int64_t> framesOnDisk(std::int64_t first, std::int64_t last) const;

 private:
  std::string before_;
  std::string after_;
  int width_ = 0;  // digits at least, zero-padded; 0: as many as the number has
};

// The processes a sequence is split across (--shard K/M): this one takes the textures whose
// place in the command, modulo count, is index.
struct Shard {
  std::int64_t index = 0;
  std::int64_t count = 1;
  bool takes(std::int64_t place) const noexcept { return place % count == index; }
  // How many of the places first ... last this shard takes, and the first of them.
  std::int64_t countIn(const NumberRun& places) const noexcept;
  std::optional<std::int64_t> firstIn(const NumberRun& places) const noexcept;
};

// The frames a numbered texture lacks: from its first number up to the last of its range
// (--frames) or, without a range, to the highest number found.
struct MissingFrames {
  enum class Range { Given, Found };
  std::string texture;  // as the command gives it
  NumberedName pattern;
  Range range = Range::Found;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t place = 0;  // the place in the command of frame `first`
  std::vector<NumberRun> missing;
};

// A texture of the command and its place: the place numbers a numbered output's result and
// decides the shard that takes it.
struct PlacedTexture {
  std::string name;
  std::int64_t place = 0;
};

struct Sequence {
  std::vector<PlacedTexture> textures;
  std::vector<MissingFrames> missing;  // numbered textures with gaps
};

// The textures the command line names, in order. A numbered texture stands for its frames from
// `first`: with a count (--frames), for first ... first + count - 1, each frame at its place
// whether it is there or not; without one, up to the last before the first missing number.
// Either way the numbers missing up to the range's end (the highest found, without a count)
// are reported in missing. Throws std::runtime_error when a numbered texture without a count
// has no frame from `first` on, or its folder cannot be listed.
Sequence expandTextures(const std::vector<std::string>& textures, std::int64_t first,
                        std::optional<std::int64_t> count);

// What this shard says of a numbered texture's missing frames, or none. With --frames a shard
// speaks only of (and fails only for) frames at its own places: every shard plans the same
// places, so each missing frame fails exactly one shard. Without a range the sequence itself
// ends early, for every shard alike, and every shard says so.
std::optional<std::string> missingReport(const MissingFrames& frames, const Shard& shard);

}  // namespace vorrelind::batch

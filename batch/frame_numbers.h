#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

 private:
  std::string before_;
  std::string after_;
  int width_ = 0;  // digits at least, zero-padded; 0: as many as the number has
};

// The textures the command line names, in order: a numbered texture stands for its frames from
// `first` up to the last before the first missing number. Throws std::runtime_error when a
// numbered texture has no frame `first`.
std::vector<std::string> expandTextures(const std::vector<std::string>& textures,
                                        std::int64_t first);

// The processes a sequence is split across (--shard K/M): this one takes the textures whose
// index in the command's order, modulo count, is index.
struct Shard {
  std::int64_t index = 0;
  std::int64_t count = 1;
  bool takes(std::size_t position) const noexcept {
    return static_cast<std::int64_t>(position % static_cast<std::size_t>(count)) == index;
  }
};

}  // namespace vorrelind::batch

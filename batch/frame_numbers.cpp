#include "batch/frame_numbers.h"

#include <sys/stat.h>
#include <stdexcept>

namespace vorrelind::batch {

std::optional<NumberedName> NumberedName::of(std::string_view name) {
  NumberedName pattern;
  bool found = false;
  std::string literal;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      literal += name[i];
      continue;
    }
    if (i + 1 < name.size() && name[i + 1] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    // '%', digits (the width, zero-padded either way, as ffmpeg reads it), 'd'; any other
    // percent sign is part of the name.
    std::size_t j = i + 1;
    int width = 0;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9' && width < 100)
      width = width * 10 + (name[j++] - '0');
    if (j >= name.size() || name[j] != 'd' || width >= 100) {
      literal += '%';
      continue;
    }
    if (found)
      throw std::invalid_argument("'" + std::string(name) + "' holds more than one frame number");
    found = true;
    pattern.before_ = std::move(literal);
    literal.clear();
    pattern.width_ = width;
    i = j;
  }
  if (!found) return std::nullopt;
  pattern.after_ = std::move(literal);
  return pattern;
}

std::string NumberedName::name(std::int64_t number) const {
  std::string digits = std::to_string(number < 0 ? -number : number);
  if (static_cast<int>(digits.size()) < width_)
    digits.insert(0, static_cast<std::size_t>(width_) - digits.size(), '0');
  return before_ + (number < 0 ? "-" : "") + digits + after_;
}

namespace {

bool exists(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0;
}

}  // namespace

std::vector<std::string> expandTextures(const std::vector<std::string>& textures,
                                        std::int64_t first) {
  std::vector<std::string> names;
  for (const std::string& texture : textures) {
    const std::optional<NumberedName> pattern = NumberedName::of(texture);
    if (!pattern) {
      names.push_back(texture);
      continue;
    }
    std::int64_t number = first;
    for (std::string name = pattern->name(number); exists(name); name = pattern->name(++number))
      names.push_back(std::move(name));
    if (number == first)
      throw std::runtime_error(texture + ": no frame " + std::to_string(first) + " (" +
                               pattern->name(first) + " does not exist)");
  }
  return names;
}

}  // namespace vorrelind::batch

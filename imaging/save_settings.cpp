/*
 * Keeps given values as name and text pairs, searched in order; set overwrites an earlier value,
 * so a name is held once and the last call wins. number and choice both read through text, so they
 * see defaults too.
 */
#include "imaging/save_settings.h"

#include <charconv>

namespace vorrelind {

SaveSettings& SaveSettings::set(const FormatOption& option, std::string value) {
  for (auto& [name, given] : given_) {
    if (name == option.name) {
      given = std::move(value);
      return *this;
    }
  }
  given_.emplace_back(std::string(option.name), std::move(value));
  return *this;
}

std::string_view SaveSettings::text(const FormatOption& option) const {
  for (const auto& [name, given] : given_)
    if (name == option.name) return given;
  return option.defaultValue;
}

int SaveSettings::number(const FormatOption& option) const {
  const std::string_view value = text(option);
  int parsed = 0;
  // Text that does not start with a number leaves parsed at 0.
  std::from_chars(value.data(), value.data() + value.size(), parsed);
  return parsed;
}

std::size_t SaveSettings::choice(const FormatOption& option) const {
  const std::string_view value = text(option);
  for (std::size_t i = 0; i < option.choices.size(); ++i)
    if (option.choices[i] == value) return i;
  return 0;
}

}  // namespace vorrelind

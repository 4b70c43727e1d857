#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorrelind {

// One writing option of a format, as the batch tool offers it ("--jpeg-quality 80"): a whole
// number from low to high, or one of choices when there are any.
struct FormatOption {
  std::string_view name;          // the option's long name without "--": "jpeg-quality"
  std::string_view valueName;     // "Q"
  std::string_view help;          // "JPEG quality, 1 to 100"
  std::string_view defaultValue;  // "95"
  int low = 0;
  int high = 0;
  std::span<const std::string_view> choices = {};  // lower case
};

// The formats' writing options as they were given, by name; a format's writer reads its own, and
// one not given has its default. Values are kept as the option's canonical text: a number in
// decimal, a choice in lower case.
class SaveSettings {
 public:
  // REQUIRES: value is one the option takes (the batch tool checks it first).
  SaveSettings& set(const FormatOption& option, std::string value);
  // The value given for the option, else its default.
  std::string_view text(const FormatOption& option) const;
  // The value as a number; REQUIRES: the option takes numbers.
  int number(const FormatOption& option) const;
  // The index of the chosen value in option.choices; REQUIRES: the option takes choices.
  std::size_t choice(const FormatOption& option) const;
  // The choice as a value of Choice, whose values are numbered in option.choices' order.
  template <typename Choice>
  Choice chosen(const FormatOption& option) const {
    return static_cast<Choice>(choice(option));
  }
  // Chooses the value of Choice, numbered in option.choices' order.
  template <typename Choice>
  SaveSettings& choose(const FormatOption& option, Choice value) {
    return set(option, std::string(option.choices[static_cast<std::size_t>(value)]));
  }

 private:
  std::vector<std::pair<std::string, std::string>> given_;
};

}  // namespace vorrelind

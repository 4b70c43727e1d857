#include "batch/sky_names.h"

namespace vorrelind::batch {
namespace {

bool isSeparator(char c) {
  return c == '_' || c == '-' || c == '.' || c == ' ';
}

// Calls letter(i) for each "%c" at i, and copy(i) for every other character; "%%" is copied.
template <typename Letter, typename Copy>
void scan(std::string_view pattern, Letter letter, Copy copy) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'c') {
        letter(i++);
        continue;
      }
      if (pattern[i + 1] == '%') {
        copy(i++);
        copy(i);
        continue;
      }
    }
    copy(i);
  }
}

}  // namespace

bool holdsFaceLetter(std::string_view pattern) {
  bool found = false;
  scan(
      pattern, [&](std::size_t) { found = true; }, [](std::size_t) {});
  return found;
}

std::string faceFile(std::string_view pattern, char letter) {
  std::string file;
  scan(
      pattern, [&](std::size_t) { file += letter; }, [&](std::size_t i) { file += pattern[i]; });
  return file;
}

std::string withoutFaceLetter(std::string_view pattern) {
  std::string name;
  bool dropNext = false;  // a letter without a separator before it takes the one after it
  scan(
      pattern,
      [&](std::size_t) {
        if (!name.empty() && isSeparator(name.back())) {
          name.pop_back();
        } else {
          dropNext = true;
        }
      },
      [&](std::size_t i) {
        const bool drop = dropNext && pattern[i] != '.' && isSeparator(pattern[i]);
        dropNext = false;
        if (!drop) name += pattern[i];
      });
  return name;
}

std::string eyeName(std::string_view name, Eye eye) {
  if (eye == Eye::Whole) return std::string(name);
  const std::string_view suffix = eye == Eye::Left ? "_L" : "_R";
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  const std::size_t at = dot != std::string_view::npos && dot > start ? dot : name.size();
  return std::string(name.substr(0, at)) + std::string(suffix) + std::string(name.substr(at));
}

}  // namespace vorrelind::batch

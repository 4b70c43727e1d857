#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace vorrelind::testing_util {

// A test name for a table row keyed by a text, the same in every build: runs of letters and
// digits as they are, every other byte as a word ("space", "minus", or its code, "xC3"), with
// "_" between; "empty" for no text.
inline std::string textTestName(std::string_view text) {
  constexpr std::pair<char, const char*> kWords[] = {
      {' ', "space"}, {'\t', "tab"},      {'-', "minus"},     {'+', "plus"},   {'$', "dollar"},
      {'.', "dot"},   {'/', "slash"},     {'(', "lparen"},    {')', "rparen"}, {'*', "star"},
      {'|', "bar"},   {';', "semicolon"}, {'_', "underscore"}};
  const auto plain = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i > 0 && !(plain(c) && plain(text[i - 1]))) name += '_';
    if (plain(c)) {
      name += c;
      continue;
    }
    std::string word;
    for (const auto& [known, spelled] : kWords)
      if (c == known) word = spelled;
    if (word.empty()) {
      char code[4];
      std::snprintf(code, sizeof code, "x%02X", static_cast<unsigned char>(c));
      word = code;
    }
    name += word;
  }
  return name.empty() ? "empty" : name;
}

}  // namespace vorrelind::testing_util

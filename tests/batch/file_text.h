#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorrelind::testing_util {

// A file's whole content, to compare results byte for byte.
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace vorrelind::testing_util

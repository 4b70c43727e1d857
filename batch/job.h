#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorrelind::batch {

class CanvasSource;
class InputGuard;
class TableCache;

// What every texture of one command shares.
struct JobContext {
  std::int32_t size = 0;
  const CanvasSource* canvases = nullptr;
  const InputGuard* guard = nullptr;
  TableCache* tables = nullptr;  // null: every texture is projected directly
  int workers = 1;               // threads making each result's rows
};

// The result's name: --output when given, else the window's name for the texture's result.
std::string resultName(const std::string& texture, const std::string* output);

// Projects one texture as the window's "Project" does, W being the loaded picture's width, and
// saves the result through the imaging core's safe save: the canvas with the fisheye of the
// texture over its top-left N x N square, byte for byte the file the window writes. The rows are
// made while the file is written. progress gets the percentage done. Throws on any failure;
// nothing is saved then.
void projectTexture(const JobContext& context, const std::string& texture,
                    const std::string& result, const std::function<void(std::int64_t)>& progress);

}  // namespace vorrelind::batch

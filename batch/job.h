#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorrelind::batch {

struct Canvas;
class CanvasSource;
class InputGuard;
class TableCache;

// What every texture of one command shares.
struct JobContext {
  std::int32_t size = 0;
  const CanvasSource* canvases = nullptr;
  const InputGuard* guard = nullptr;
  TableCache* tables = nullptr;  // null: every texture goes through ProjectFisheye
};

// The result's name: --output when given, else the window's name for the texture's result.
std::string resultName(const std::string& texture, const std::string* output);

// Projects one texture as the window's "Project" does: W is the loaded picture's width, and the
// result is saved through the imaging core's safe save. progress gets the percentage of the
// projection. Throws on any failure; nothing is saved then.
//
// The canvas comes from the context's source when empty, and may then be kept for the next
// texture of the same job: every projection rewrites the whole N x N square and leaves the rest
// alone, so a canvas used before gives the same result as a fresh one (as "Project" pressed twice
// does), without paying again for its memory.
void projectTexture(const JobContext& context, Canvas& canvas, const std::string& texture,
                    const std::string& result, const std::function<void(std::int64_t)>& progress);

}  // namespace vorrelind::batch

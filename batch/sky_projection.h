#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "batch/eye.h"

namespace vorrelind::batch {

struct JobContext;

// Projects one texture through the general mapping (the context's sky options: any input, lens,
// frame or panorama view, one eye's half of a stereo texture) and saves the result as
// projectTexture does: the canvas with the view over its top-left corner, its rows made while the
// file is written. The whole texture is read first; for --input faces, texture is the face
// pattern and its six faces are assembled into a 6 x 1 strip. The result, the save target and
// the disk's room are the caller's to check. Throws on any failure; nothing is saved then.
void projectSky(const JobContext& context, const std::string& texture, const std::string& result,
                const std::function<void(std::int64_t)>& progress, Eye eye);

}  // namespace vorrelind::batch

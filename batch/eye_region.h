#pragma once

#include "batch/eye.h"
#include "batch/sky_options.h"
#include "projection/mapping/sky_job.h"

namespace vorrelind::batch {

// The part of a width x height texture an eye's result shows: all of it, or the eye's half of a
// stereo texture (over-under: the left eye on top; side by side: the left eye on the left).
// Throws std::runtime_error when the halves would not be of one size.
SkyInput::Region eyeRegion(int width, int height, Stereo stereo, Eye eye);

}  // namespace vorrelind::batch

#pragma once

#include <string_view>

#include "projection/mapping/sky_job.h"

namespace vorrelind {

// The normalised radius at which `lens` shows a direction at angle t (radians) from its axis,
// halfFov being half its field of view in radians; not a number where the lens shows no such
// direction (t outside [0, pi], an orthographic lens past pi / 2, a stereographic one at pi).
double lensRadius(Lens lens, double t, double halfFov) noexcept;
// The angle from the axis of the direction the lens shows at normalised radius r >= 0; not a
// number where it shows none (an equidistant lens past pi, equisolid or orthographic where the
// sine it needs passes 1).
double lensAngle(Lens lens, double r, double halfFov) noexcept;
// The lens's name as the command line spells it: "equidistant", "equisolid", ...
const char* lensName(Lens lens) noexcept;
// Refuses a field of view (degrees) the lens cannot show: none outside (0, 360], an
// orthographic lens past 180, a stereographic one at 360. `what` names the option the value
// came from. Throws std::invalid_argument.
void checkLensField(Lens lens, double fovDegrees, std::string_view what);

}  // namespace vorrelind

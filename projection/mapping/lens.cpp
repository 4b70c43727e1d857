#include "projection/mapping/lens.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vorrelind {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void refuse(std::string_view what, double fov, std::string_view limit) {
  std::ostringstream message;
  message << what << ": " << limit << ", not " << fov;
  throw std::invalid_argument(message.str());
}

}  // namespace

double lensRadius(Lens lens, double t, double halfFov) noexcept {
  if (!(t >= 0 && t <= std::numbers::pi)) return kNaN;
  switch (lens) {
    case Lens::Equidistant:
      return t / halfFov;
    case Lens::Equisolid:
      return std::sin(t / 2) / std::sin(halfFov / 2);
    case Lens::Stereographic:
      return t < std::numbers::pi ? std::tan(t / 2) / std::tan(halfFov / 2) : kNaN;
    case Lens::Orthographic:
      // Past a right angle the sine falls again: those directions lie behind the lens.
      return t <= std::numbers::pi / 2 ? std::sin(t) / std::sin(halfFov) : kNaN;
  }
  return kNaN;
}

double lensAngle(Lens lens, double r, double halfFov) noexcept {
  if (!(r >= 0)) return kNaN;
  switch (lens) {
    case Lens::Equidistant: {
      const double t = r * halfFov;
      return t <= std::numbers::pi ? t : kNaN;
    }
    case Lens::Equisolid: {
      const double s = r * std::sin(halfFov / 2);
      return s <= 1 ? 2 * std::asin(s) : kNaN;
    }
    case Lens::Stereographic:
      return 2 * std::atan(r * std::tan(halfFov / 2));
    case Lens::Orthographic: {
      const double s = r * std::sin(halfFov);
      return s <= 1 ? std::asin(s) : kNaN;
    }
  }
  return kNaN;
}

const char* lensName(Lens lens) noexcept {
  switch (lens) {
    case Lens::Equidistant:
      return "equidistant";
    case Lens::Equisolid:
      return "equisolid";
    case Lens::Stereographic:
      return "stereographic";
    case Lens::Orthographic:
      return "orthographic";
  }
  return "unknown";
}

void checkLensField(Lens lens, double fovDegrees, std::string_view what) {
  if (!(fovDegrees > 0 && fovDegrees <= 360))
    refuse(what, fovDegrees, "a field of view is more than 0 and at most 360 degrees");
  if (lens == Lens::Orthographic && fovDegrees > 180)
    refuse(what, fovDegrees, "an orthographic lens shows at most 180 degrees");
  if (lens == Lens::Stereographic && fovDegrees >= 360)
    refuse(what, fovDegrees, "a stereographic lens shows less than 360 degrees");
}

}  // namespace vorrelind

#include "controls/display.h"

#include <cstdlib>

namespace vorrelind {
namespace {

bool isSet(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

DisplayEnvironment DisplayEnvironment::current() noexcept {
  return {std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")};
}

std::optional<std::string> missingDisplay(const DisplayEnvironment& environment) {
  // A chosen platform (offscreen, vnc, ...) is the user's call; Qt reports its own failures.
  if (isSet(environment.qpaPlatform)) return std::nullopt;
  if (isSet(environment.x11Display) || isSet(environment.waylandDisplay)) return std::nullopt;
  return "cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it inside an "
         "X11 or Wayland session";
}

}  // namespace vorrelind

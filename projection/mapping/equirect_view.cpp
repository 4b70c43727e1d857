#include "projection/mapping/equirect_view.h"

#include <cmath>
#include <numbers>

namespace vorrelind {

bool EquirectView::direction(double X, double Y, Direction& out) const noexcept {
  const double turn = 2 * std::numbers::pi / W_;
  const double azimuth = std::numbers::pi - X * turn;
  const double polar = Y * turn;
  const double s = std::sin(polar);
  out = {s * std::cos(azimuth), s * std::sin(azimuth), std::cos(polar)};
  return true;
}

}  // namespace vorrelind

#include "batch/eye_region.h"

#include <stdexcept>
#include <string>

namespace vorrelind::batch {

SkyInput::Region eyeRegion(int width, int height, Stereo stereo, Eye eye) {
  if (eye == Eye::Whole) return {};
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (stereo == Stereo::TopBottom) {
    if (height % 2 != 0)
      throw std::runtime_error("it is " + size +
                               ": an over-under stereo texture's height is even, its eyes' halves "
                               "of one size");
    return {0, eye == Eye::Left ? 0 : height / 2, width, height / 2};
  }
  if (width % 2 != 0)
    throw std::runtime_error("it is " + size +
                             ": a side-by-side stereo texture's width is even, its eyes' halves "
                             "of one size");
  return {eye == Eye::Left ? 0 : width / 2, 0, width / 2, height};
}

}  // namespace vorrelind::batch

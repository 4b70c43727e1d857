#include "batch/face_strip.h"

#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <stdexcept>

#include "batch/sky_names.h"
#include "batch/texture_load.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"

namespace vorrelind::batch {
namespace {

bool exists(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0;
}

std::string sizeOf(const TBitmap& face) {
  return std::to_string(face.Width()) + " x " + std::to_string(face.Height());
}

}  // namespace

std::unique_ptr<TBitmap> loadFaceStrip(const std::string& pattern) {
  std::string files[6];
  for (std::size_t k = 0; k < 6; ++k) {
    files[k] = faceFile(pattern, kFaceLetters[k]);
    if (!exists(files[k])) throw std::runtime_error("the face " + files[k] + " does not exist");
  }
  std::unique_ptr<TBitmap> strip;
  SampleFormat samples;
  int side = 0;
  for (std::size_t k = 0; k < 6; ++k) {
    TextureLoad load(files[k], [](int) { return std::numeric_limits<int>::max(); });
    load.start();
    load.finish();
    const TBitmap& face = load.pixels();
    if (face.Width() != face.Height())
      throw std::runtime_error("the face " + files[k] + " is " + sizeOf(face) +
                               ": cube faces are square");
    if (k == 0) {
      side = face.Width();
      if (side == 0) throw std::runtime_error("the face " + files[k] + " is empty");
      samples = face.isSampled() ? face.sampleFormat() : kRgb8;
      strip = std::make_unique<TBitmap>(6 * side, side, samples);
      strip->setIccProfile(face.iccProfile());
    } else if (face.Width() != side) {
      throw std::runtime_error("the face " + files[k] + " is " + sizeOf(face) + ", but " +
                               files[0] + " is " + std::to_string(side) + " x " +
                               std::to_string(side) + ": the six faces are of one size");
    }
    const std::size_t offset =
        k * static_cast<std::size_t>(side) * static_cast<std::size_t>(samples.pixelBytes());
    for (int y = 0; y < side; ++y) convertRow(face, y, side, samples, strip->scanLine(y) + offset);
  }
  return strip;
}

}  // namespace vorrelind::batch

#include "projection_fixtures.h"

#include <stdexcept>

#include "imaging/errors.h"
#include "projection/exact/fisheye_reference.h"
#include "runtime/errors.h"

namespace vorrelind::test {

TColor texelCode(int u, int v) {
  const std::uint32_t mixed = static_cast<std::uint32_t>(u) * 0x9E3779B1u ^
                              (static_cast<std::uint32_t>(v) + 0x51ED27u) * 0x85EBCA77u;
  return static_cast<TColor>(mixed >> 8);
}

std::unique_ptr<TBitmap> codedTexture(int width, int height, int bits) {
  std::vector<TColor> palette;
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) palette.push_back(texelCode(i, 0));
  }
  auto texture = std::make_unique<TBitmap>(width, height, bits, palette);
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      const TColor color = bits <= 8
                               ? palette[static_cast<std::size_t>((u * 7 + v * 3) % (1 << bits))]
                               : texelCode(u, v);
      texture->setPixel(u, v, color);
    }
  }
  return texture;
}

std::unique_ptr<TBitmap> patternedCanvas(int width, int height, int bits) {
  std::vector<TColor> palette;
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) palette.push_back(texelCode(i, 99));
  }
  auto canvas = std::make_unique<TBitmap>(width, height, bits, palette);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = canvas->scanLine(y);
    for (std::size_t i = 0; i < canvas->stride(); ++i) {
      row[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29 + static_cast<std::size_t>(y) * 13));
    }
  }
  return canvas;
}

std::vector<std::uint8_t> bytesOf(const TBitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.scanLine(y);
    bytes.insert(bytes.end(), row, row + bitmap.stride());
  }
  return bytes;
}

SimdLevelScope::SimdLevelScope(SimdLevel level) {
  if (!useSimdLevel(level)) throw std::logic_error("the processor lacks this SIMD level");
}

SimdLevelScope::~SimdLevelScope() {
  useSimdLevel(processorSimdLevel());
}

const char* nameOf(Path path) {
  return path == Path::Reference ? "reference" : "fast";
}

namespace {

struct ProgressStop : std::runtime_error {
  ProgressStop() : std::runtime_error("progress stopped") {}
};

}  // namespace

RunRecord runProjection(Path path, const BitmapAccess& texture, TBitmap& canvas, std::int32_t N,
                        std::int32_t W, std::int32_t throwAtColumn) {
  RunRecord record;
  const BitmapAccess countedTexture = [&]() -> TBitmap& {
    ++record.textureAsks;
    return texture();
  };
  const BitmapAccess countedCanvas = [&]() -> TBitmap& {
    ++record.canvasAsks;
    return canvas;
  };
  const ProgressFn progress = [&](std::int64_t percent) {
    if (static_cast<std::int64_t>(record.progress.size()) == throwAtColumn) throw ProgressStop();
    record.progress.push_back(percent);
  };
  try {
    if (path == Path::Reference) {
      ProjectFisheyeReference(countedTexture, countedCanvas, N, W, progress);
    } else {
      ProjectFisheye(countedTexture, countedCanvas, N, W, progress);
    }
  } catch (const EDivByZero& e) {
    record.failure = std::string("EDivByZero: ") + e.what();
  } catch (const NoPixelAccess& e) {
    record.failure = std::string("NoPixelAccess: ") + e.what();
  } catch (const ProgressStop& e) {
    record.failure = std::string("ProgressStop: ") + e.what();
  }
  return record;
}

RunRecord runProjection(Path path, TBitmap& texture, TBitmap& canvas, std::int32_t N,
                        std::int32_t W, std::int32_t throwAtColumn) {
  return runProjection(
      path, [&]() -> TBitmap& { return texture; }, canvas, N, W, throwAtColumn);
}

}  // namespace vorrelind::test

#include "projection/mapping/maps/ffmpeg_map.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

#include "imaging/files/safe_save.h"
#include "projection/mapping/maps/map_source.h"

namespace vorrelind {
namespace {

// About 1 MiB of each map per band: few calls to the files, and little memory.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

std::vector<std::uint8_t> pgmHeader(int width, int height) {
  const std::string text =
      "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  return {text.begin(), text.end()};
}

void putSample(std::uint8_t* at, std::int32_t value) noexcept {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

}  // namespace

void checkFfmpegMapTexture(const std::string& texture, int width, int height) {
  if (width > kFfmpegMapLargestSide || height > kFfmpegMapLargestSide)
    throw std::invalid_argument("texture " + texture + " is " + std::to_string(width) + " x " +
                                std::to_string(height) +
                                ": ffmpeg's 16-bit remap maps address at most " +
                                std::to_string(kFfmpegMapLargestSide) + " texels a side");
}

void writeFfmpegMaps(const MapSource& source, const std::string& xFile, const std::string& yFile,
                     int threads) {
  const int width = source.width();
  const int height = source.height();
  const std::int32_t columnsHeld = source.textureWidth();
  const std::int32_t rowsHeld = source.textureHeight();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
  MapBands bands(height, static_cast<int>(kBandBytes / std::max<std::size_t>(rowBytes, 1)),
                 threads);
  std::vector<std::uint8_t> xBand(rowBytes * static_cast<std::size_t>(bands.bandRows()));
  std::vector<std::uint8_t> yBand(xBand.size());
  // Each thread's texels of the row it makes.
  std::vector<std::vector<std::int32_t>> columns(static_cast<std::size_t>(bands.threads()),
                                                 std::vector<std::int32_t>(width));
  std::vector<std::vector<std::int32_t>> rows(columns);
  const std::vector<std::uint8_t> header = pgmHeader(width, height);
  // y's save is made inside x's: both files are whole before either is put in place.
  saveFileSafely(xFile, [&](ByteSink& xSink) {
    saveFileSafely(yFile, [&](ByteSink& ySink) {
      xSink.write(header);
      ySink.write(header);
      for (int end = 0; end < height;) {
        const auto band = bands.next([&](int Y, int bandRow, int thread) {
          std::int32_t* const u = columns[static_cast<std::size_t>(thread)].data();
          std::int32_t* const v = rows[static_cast<std::size_t>(thread)].data();
          source.nearestRow(Y, u, v);
          const std::size_t offset = static_cast<std::size_t>(bandRow) * rowBytes;
          for (std::size_t X = 0; X < static_cast<std::size_t>(width); ++X) {
            const bool held = u[X] >= 0 && u[X] < columnsHeld && v[X] >= 0 && v[X] < rowsHeld;
            putSample(&xBand[offset + 2 * X], held ? u[X] : kFfmpegMapNothing);
            putSample(&yBand[offset + 2 * X], held ? v[X] : kFfmpegMapNothing);
          }
        });
        const std::size_t bytes = static_cast<std::size_t>(band.second - band.first) * rowBytes;
        xSink.write(std::span(xBand).first(bytes));
        ySink.write(std::span(yBand).first(bytes));
        end = band.second;
      }
    });
  });
}

}  // namespace vorrelind

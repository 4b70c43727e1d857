#include "sky_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "projection/mapping/sky_mapping.h"
#include "projection/mapping/sky_reference.h"

namespace vorrelind::test {

void smoothSky(const Direction& d, double rgb[3]) {
  rgb[0] = 0.5 + 0.25 * d.x + 0.2 * d.y * d.z;
  rgb[1] = 0.5 + 0.3 * d.z - 0.15 * d.x * d.y;
  rgb[2] = 0.5 + 0.2 * d.y + 0.2 * d.x * d.z - 0.1 * d.z * d.z;
}

void wavySky(const Direction& d, double rgb[3]) {
  rgb[0] = 0.5 + 0.3 * std::sin(26 * d.x + 15.5 * d.y - 2.5 * d.z);
  rgb[1] = 0.5 + 0.3 * std::sin(-11.5 * d.x + 20 * d.y + 17.5 * d.z);
  rgb[2] = 0.5 + 0.3 * std::sin(6.5 * d.x - 14.5 * d.y + 25.5 * d.z);
}

namespace {

void store(const double rgb[3], std::uint8_t* bgr) {
  for (int c = 0; c < 3; ++c)
    bgr[2 - c] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
}

}  // namespace

std::unique_ptr<TBitmap> panorama(int W, const Sky& sky, double shift) {
  auto bitmap = std::make_unique<TBitmap>(W, W / 2, kRgb8);
  for (int v = 0; v < W / 2; ++v)
    for (int u = 0; u < W; ++u) {
      const double azimuth = std::numbers::pi - 2 * std::numbers::pi * (u + shift) / W;
      const double polar = 2 * std::numbers::pi * (v + shift) / W;
      const Direction d{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                        std::cos(polar)};
      double rgb[3];
      sky(d, rgb);
      store(rgb, bitmap->scanLine(v) + 3 * static_cast<std::size_t>(u));
    }
  return bitmap;
}

std::unique_ptr<TBitmap> skyResult(const SkyJob& job, int width, int height, int textureWidth,
                                   int textureHeight, const Sky& sky) {
  const SkyMapping mapping(job, width, height, textureWidth, textureHeight);
  auto bitmap = std::make_unique<TBitmap>(width, height, kRgb8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Direction d;
      SourcePoint p;
      if (!mapping.direction(x, y, d) || !mapping.sourcePoint(d, p)) continue;
      double rgb[3];
      sky(d, rgb);
      store(rgb, bitmap->scanLine(y) + 3 * static_cast<std::size_t>(x));
    }
  return bitmap;
}

std::unique_ptr<TBitmap> projectRgb(const TBitmap& texture, const SkyJob& job, int width,
                                    int height) {
  auto result = std::make_unique<TBitmap>(width, height, kRgb8);
  ProjectSkyReference(texture, job, *result);
  return result;
}

Difference compareRgb(const TBitmap& a, const TBitmap& b,
                      const std::function<bool(int x, int y)>& inside) {
  double sum = 0;
  long long count = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      if (!inside(x, y)) continue;
      const std::uint8_t* p = a.scanLine(y) + 3 * static_cast<std::size_t>(x);
      const std::uint8_t* q = b.scanLine(y) + 3 * static_cast<std::size_t>(x);
      for (int c = 0; c < 3; ++c) {
        const double e = static_cast<double>(p[c]) - q[c];
        sum += e * e;
      }
      ++count;
    }
  Difference d;
  d.pixels = count;
  const double mse = count > 0 ? sum / (3.0 * static_cast<double>(count)) : 0;
  d.rms = std::sqrt(mse);
  d.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  return d;
}

bool haveFfmpeg() {
  const std::string ffmpeg = VORRELIND_FFMPEG;
  return !ffmpeg.empty() && access(ffmpeg.c_str(), X_OK) == 0;
}

std::unique_ptr<TBitmap> ffmpegFilter(const TBitmap& input, const std::string& filter, int outWidth,
                                      int outHeight, std::string& failure) {
  const std::string base = std::string(VORRELIND_MAPPING_SCRATCH) + "/ffmpeg_" +
                           std::to_string(getpid()) + "_" + std::to_string(input.Width());
  const std::string in = base + "_in.rgb";
  const std::string out = base + "_out.rgb";
  {
    std::ofstream file(in, std::ios::binary);
    std::vector<char> row(3 * static_cast<std::size_t>(input.Width()));
    for (int y = 0; y < input.Height(); ++y) {
      const std::uint8_t* p = input.scanLine(y);
      for (std::size_t x = 0; x < row.size(); x += 3) {  // BGR to RGB
        row[x] = static_cast<char>(p[x + 2]);
        row[x + 1] = static_cast<char>(p[x + 1]);
        row[x + 2] = static_cast<char>(p[x]);
      }
      file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
  const std::string command =
      std::string(VORRELIND_FFMPEG) + " -v error -y -f rawvideo -pix_fmt rgb24 -s " +
      std::to_string(input.Width()) + "x" + std::to_string(input.Height()) + " -i '" + in +
      "' -vf '" + filter + "' -f rawvideo -pix_fmt rgb24 '" + out + "'";
  const int status = std::system(command.c_str());
  std::remove(in.c_str());
  std::ifstream file(out, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  const std::size_t row = 3 * static_cast<std::size_t>(outWidth);
  if (status != 0 || bytes.size() != row * static_cast<std::size_t>(outHeight)) {
    failure = command + " gave status " + std::to_string(status) + " and " +
              std::to_string(bytes.size()) + " bytes";
    return nullptr;
  }
  auto result = std::make_unique<TBitmap>(outWidth, outHeight, kRgb8);
  for (int y = 0; y < outHeight; ++y) {
    std::uint8_t* p = result->scanLine(y);
    const char* q = bytes.data() + row * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < row; x += 3) {
      p[x] = static_cast<std::uint8_t>(q[x + 2]);
      p[x + 1] = static_cast<std::uint8_t>(q[x + 1]);
      p[x + 2] = static_cast<std::uint8_t>(q[x]);
    }
  }
  return result;
}

}  // namespace vorrelind::test

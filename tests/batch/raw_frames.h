#pragma once

// Raw frames as the tests see them, laid out by the tool's own format table, and each plane's
// projection by the file path: what every frame of a raw stream must equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "batch/raw/frame_projector.h"
#include "batch/raw/raw_format.h"
#include "batch/raw/ycbcr.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "imaging/tiff/tiff_io.h"
#include "tests/batch/run_tool.h"
#include "tests/batch/tool_folder.h"

namespace vorrelind::testing_util {

using batch::PlaneRole;
using batch::RawFormat;
using batch::RawVideo;

inline RawVideo rawVideo(const std::string& format, int w, int h) {
  return {w, h, batch::rawFormatNamed(format)};
}

// Whether plane p holds 4:2:2 chroma: half the columns, every row.
inline bool halvedAcross(const RawVideo& video, int p) {
  return video.format->shiftAcross(p) > 0 && video.format->shiftDown(p) == 0;
}

// The bitmap of plane p of the raw frame at `offset`, rows as the bytes hold them (rgb24's red
// put where a 24-bit bitmap holds it); and back.
inline std::unique_ptr<TBitmap> planeBitmap(const RawVideo& video, int p, const std::string& bytes,
                                            std::size_t offset) {
  auto bitmap =
      std::make_unique<TBitmap>(video.planeWidth(p), video.planeHeight(p), video.format->samples);
  const std::size_t row = video.rowBytes(p);
  for (int y = 0; y < video.planeHeight(p); ++y) {
    std::uint8_t* line = bitmap->scanLine(y);
    std::memcpy(line, bytes.data() + offset + row * static_cast<std::size_t>(y), row);
    if (video.format->redBlueSwapped)
      for (std::size_t x = 0; x < row; x += 3) std::swap(line[x], line[x + 2]);
  }
  return bitmap;
}

inline std::string planeBytes(const RawFormat& format, const TBitmap& bitmap) {
  std::string bytes;
  const std::size_t row = static_cast<std::size_t>(bitmap.Width()) *
                          static_cast<std::size_t>(format.samples.pixelBytes());
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::string line(reinterpret_cast<const char*>(bitmap.scanLine(y)), row);
    if (format.redBlueSwapped)
      for (std::size_t x = 0; x < row; x += 3) std::swap(line[x], line[x + 2]);
    bytes += line;
  }
  return bytes;
}

// Sample i of a plane's bytes, as a number.
inline double sampleAt(const std::string& bytes, SampleType type, std::size_t i) {
  if (type == SampleType::U8) return static_cast<std::uint8_t>(bytes[i]);
  if (type == SampleType::U16) {
    std::uint16_t v = 0;
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    return v;
  }
  float f = 0;
  std::memcpy(&f, bytes.data() + 4 * i, 4);
  return f;
}

// A plane's expected bytes; slack[i] is 1 where sample i may lie one step off (a 10-bit pixel
// the disc's rim covers in part, whose blend with the outside the file path cannot hold).
struct ExpectedPlane {
  std::string bytes;
  std::vector<std::uint8_t> slack;
};

// Where the stream's plane differs from what was expected, for a failure message; empty when
// it does not.
inline std::string planeDifference(const RawFormat& format, const std::string& actual,
                                   const ExpectedPlane& expected) {
  if (actual.size() != expected.bytes.size())
    return "sizes " + std::to_string(actual.size()) + " and " +
           std::to_string(expected.bytes.size());
  const SampleType type = format.samples.type;
  const std::size_t count = actual.size() / static_cast<std::size_t>(format.samples.sampleBytes());
  for (std::size_t i = 0; i < count; ++i) {
    const double a = sampleAt(actual, type, i);
    const double e = sampleAt(expected.bytes, type, i);
    const double allowed = expected.slack.empty() ? 0 : expected.slack[i];
    if (std::abs(a - e) > allowed)
      return "sample " + std::to_string(i) + ": " + std::to_string(a) + ", expected " +
             std::to_string(e);
  }
  return {};
}

// A folder with ffmpeg, the tool and the file path's projection of a raw plane.
class RawFolder : public ToolFolder {
 protected:
  // Runs a shell command in the folder; its exit status.
  int shell(const std::string& command) const {
    const std::string line = "cd '" + folder_.string() + "' && " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Plane p of a frame of `video` projected as a file to frames N wide (N x N, or N x N / 2
  // with --to equirect among the sampling options): written as a PNG (a
  // TIFF for floats; 4:2:2 chroma with each texel twice across, at the picture's width),
  // projected by the tool with the sampling options and the outside in the plane's own terms,
  // read back (4:2:2 chroma: the even columns). `outside` is the stream's --outside.
  ExpectedPlane projectedAsFile(const RawVideo& video, int p, const TBitmap& plane, int N,
                                const std::vector<std::string>& sampling,
                                const std::string& outside,
                                const batch::YCbCrCoding& coding = {}) const {
    const RawFormat& format = *video.format;
    const bool halved = halvedAcross(video, p);
    std::unique_ptr<TBitmap> stretched;
    if (halved) {
      stretched = std::make_unique<TBitmap>(video.width, plane.Height(), format.samples);
      const auto bytes = static_cast<std::size_t>(format.samples.pixelBytes());
      for (int y = 0; y < plane.Height(); ++y)
        for (std::size_t u = 0; u < static_cast<std::size_t>(video.width); ++u)
          std::memcpy(stretched->scanLine(y) + u * bytes, plane.scanLine(y) + u / 2 * bytes, bytes);
    }
    const TBitmap& picture = halved ? *stretched : plane;
    const int n = halved ? N : video.resized(N, N).planeWidth(p);
    const bool isFloat = format.samples.isFloat();
    const std::string name = isFloat ? "plane.tif" : "plane.png";
    const std::string result = isFloat ? "planeFE.tif" : "planeFE.png";
    writePictureFile(picture, isFloat ? &kTiffFormat : &kPngFormat, at(name));
    const auto project = [&](const std::string& outsideHere) {
      std::vector<std::string> args = sampling;
      args.insert(args.end(),
                  {"--outside", outsideHere, "-q", "-n", std::to_string(n), "-o", result, name});
      const Outcome run = runBatch(folder_, args);
      EXPECT_EQ(run.status, 0) << run.err;
      return readPictureFile(isFloat ? &kTiffFormat : &kPngFormat, at(result));
    };

    // #RRGGBB; black (and transparent, whose colour planes keep black where nothing is covered)
    const auto value = static_cast<unsigned>(
        outside.front() == '#' ? std::stoul(outside.substr(1), nullptr, 16) : 0);
    const TColor rgb =
        rgbColor(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value));
    const auto greyOf = [](int v) {
      char text[16];
      std::snprintf(text, sizeof text, "#%02x%02x%02x", v, v, v);
      return std::string(text);
    };
    const PlaneRole role = format.roles[static_cast<std::size_t>(p)];
    ExpectedPlane expected;
    // The outside as a sample of the plane, when it is not a colour the file path takes as it is.
    int level = -1;
    std::uint16_t black = 0;
    const bool transparent = outside == "transparent";
    switch (role) {
      case PlaneRole::Pixels:
        expected.bytes = planeBytes(format, *project(outside));
        break;
      case PlaneRole::Green:
        expected.bytes = planeBytes(format, *project(greyOf(greenOf(rgb))));
        break;
      case PlaneRole::Blue:
        expected.bytes = planeBytes(format, *project(greyOf(blueOf(rgb))));
        break;
      case PlaneRole::Red:
        expected.bytes = planeBytes(format, *project(greyOf(redOf(rgb))));
        break;
      case PlaneRole::Luma:
      case PlaneRole::Cb:
      case PlaneRole::Cr: {
        const auto k = static_cast<std::size_t>(role) - static_cast<std::size_t>(PlaneRole::Luma);
        const batch::RawRange range = format.impliedRange.value_or(coding.range);
        black = batch::ycbcrOf(clBlack, coding.matrix, range, format.depth)[k];
        level = transparent ? -1 : batch::ycbcrOf(rgb, coding.matrix, range, format.depth)[k];
        break;
      }
      case PlaneRole::Alpha:
        level = transparent ? 0 : format.maxSample();
        break;
    }
    if (transparent && role != PlaneRole::Pixels && role != PlaneRole::Alpha) {
      // The covered part's colour; the plane's black where nothing is covered.
      const std::unique_ptr<TBitmap> grey = project("transparent");
      for (int y = 0; y < grey->Height(); ++y)
        for (int x = 0; x < grey->Width(); ++x) {
          std::uint16_t pair[2];
          std::memcpy(pair, grey->scanLine(y) + 4 * x, 4);
          const std::uint16_t v = pair[1] == 0 ? black : pair[0];
          expected.bytes.append(reinterpret_cast<const char*>(&v), 2);
        }
    } else if (level >= 0 && format.depth == 8) {
      expected.bytes = planeBytes(format, *project(greyOf(level)));
    } else if (level >= 0) {
      // A 10-bit level no 8-bit colour gives: from the blends with 0 and with 65535.
      const std::string low = planeBytes(format, *project("#000000"));
      const std::string high = planeBytes(format, *project("#ffffff"));
      for (std::size_t i = 0; i < low.size() / 2; ++i) {
        const double r0 = sampleAt(low, SampleType::U16, i);
        const double r1 = sampleAt(high, SampleType::U16, i);
        const auto v = static_cast<std::uint16_t>(std::lround(r0 + (r1 - r0) * level / 65535));
        expected.bytes.append(reinterpret_cast<const char*>(&v), 2);
        expected.slack.push_back(r1 > r0 && r1 - r0 < 65535 ? 1 : 0);
      }
    }
    // A 10-bit plane holds nothing past 1023.
    if (format.samples.type == SampleType::U16 && format.maxSample() < 65535)
      for (std::size_t i = 0; i < expected.bytes.size(); i += 2) {
        std::uint16_t v = 0;
        std::memcpy(&v, expected.bytes.data() + i, 2);
        v = std::min(v, format.maxSample());
        std::memcpy(expected.bytes.data() + i, &v, 2);
      }
    if (!halved) return expected;
    // The result's columns: the view's even ones (a square's, or a panorama's N / 2 rows).
    ExpectedPlane even;
    const auto bytes = static_cast<std::size_t>(format.samples.pixelBytes());
    const std::size_t columns = static_cast<std::size_t>(N - N / 2);
    const std::size_t rows = expected.bytes.size() / (static_cast<std::size_t>(N) * bytes);
    for (std::size_t y = 0; y < rows; ++y)
      for (std::size_t x = 0; x < columns; ++x) {
        const std::size_t from = y * static_cast<std::size_t>(N) + 2 * x;
        even.bytes.append(expected.bytes, from * bytes, bytes);
        if (!expected.slack.empty()) even.slack.push_back(expected.slack[from]);
      }
    return even;
  }
};

}  // namespace vorrelind::testing_util

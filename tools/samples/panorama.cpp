#include "tools/samples/panorama.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "tools/samples/font.h"

namespace vorrelind::samples {
namespace {

constexpr TColor kZenith = rgbColor(15, 35, 110);
constexpr TColor kHorizonSky = rgbColor(175, 210, 240);
constexpr TColor kNearGround = rgbColor(120, 95, 55);
constexpr TColor kFarGround = rgbColor(45, 35, 20);
constexpr TColor kHorizonLine = rgbColor(35, 35, 35);
constexpr TColor kMinorMark = rgbColor(25, 25, 60);
constexpr TColor kSun = rgbColor(255, 235, 90);

// Where the sun stands: azimuth and elevation in degrees.
constexpr double kSunAzimuth = 150.0;
constexpr double kSunElevation = 35.0;

// Lines are three pixels wide, so that they survive the thinning of small fisheyes.
constexpr int kLineHalfWidth = 1;

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

TColor lerp(TColor a, TColor b, double t) {
  return rgbColor(mix(redOf(a), redOf(b), t), mix(greenOf(a), greenOf(b), t),
                  mix(blueOf(a), blueOf(b), t));
}

// A W x H picture in colours; x wraps around (the panorama is closed), y is clipped.
class Painter {
 public:
  Painter(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

  TColor get(int x, int y) const { return pixels_[index(x, y)]; }
  void set(int x, int y, TColor color) {
    if (y >= 0 && y < height_) pixels_[index(x, y)] = color;
  }
  void blend(int x, int y, TColor color, double t) {
    if (y >= 0 && y < height_) set(x, y, lerp(get(x, y), color, t));
  }
  void fill(int x0, int y0, int x1, int y1, TColor color) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, color);
  }
  const TColor* row(int y) const { return &pixels_[index(0, y)]; }

 private:
  std::size_t index(int x, int y) const {
    const int wrapped = ((x % width_) + width_) % width_;
    return static_cast<std::size_t>(y) * width_ + wrapped;
  }

  int width_;
  int height_;
  std::vector<TColor> pixels_;
};

struct Geometry {
  int width;
  int horizon;  // row W/4

  int columnOf(double azimuth) const {  // east (90 degrees) at column 0
    return static_cast<int>(std::lround((azimuth - 90.0) / 360.0 * width));
  }
  int rowOf(double elevation) const {  // negative below the horizon
    return static_cast<int>(std::lround(horizon - elevation / 90.0 * horizon));
  }
};

void paintSkyAndGround(Painter& p, const Geometry& g) {
  for (int y = 0; y < p.height(); ++y) {
    const TColor color = y < g.horizon
                             ? lerp(kZenith, kHorizonSky, static_cast<double>(y) / g.horizon)
                             : lerp(kNearGround, kFarGround,
                                    static_cast<double>(y - g.horizon) / (p.height() - g.horizon));
    for (int x = 0; x < p.width(); ++x) p.set(x, y, color);
  }
}

// Circles of elevation every 15 degrees and meridians every 30: light in the sky, dark below.
void paintGrid(Painter& p, const Geometry& g) {
  const auto shade = [&](int x, int y) {
    if (y < g.horizon)
      p.blend(x, y, clWhite, 0.45);
    else
      p.blend(x, y, clBlack, 0.35);
  };
  for (int elevation = -75; elevation <= 75; elevation += 15) {
    if (elevation == 0) continue;
    const int row = g.rowOf(elevation);
    for (int y = row - kLineHalfWidth; y <= row + kLineHalfWidth; ++y)
      for (int x = 0; x < p.width(); ++x) shade(x, y);
  }
  for (int azimuth = 0; azimuth < 360; azimuth += 30) {
    const int column = g.columnOf(azimuth);
    for (int y = 0; y < p.height(); ++y)
      for (int x = column - kLineHalfWidth; x <= column + kLineHalfWidth; ++x) shade(x, y);
  }
}

void paintSun(Painter& p, const Geometry& g) {
  const int cx = g.columnOf(kSunAzimuth);
  const int cy = g.rowOf(kSunElevation);
  constexpr int kRadius = 26;
  constexpr int kGlow = 3 * kRadius;
  for (int dy = -kGlow; dy <= kGlow; ++dy) {
    for (int dx = -kGlow; dx <= kGlow; ++dx) {
      const double d = std::hypot(dx, dy);
      if (d <= kRadius)
        p.set(cx + dx, cy + dy, kSun);
      else if (d <= kGlow)
        p.blend(cx + dx, cy + dy, kSun, 0.6 * (kGlow - d) / (kGlow - kRadius));
    }
  }
}

// Text centred on column x, its baseline at row bottom, each font cell scale pixels square.
void paintText(Painter& p, std::string_view text, int x, int bottom, int scale, TColor color) {
  constexpr int kGap = 1;  // cells between letters
  const int cells = static_cast<int>(text.size()) * (kGlyphWidth + kGap) - kGap;
  int left = x - cells * scale / 2;
  const int top = bottom - kGlyphHeight * scale + 1;
  for (const char letter : text) {
    if (const Glyph* glyph = glyphFor(letter)) {
      for (int row = 0; row < kGlyphHeight; ++row)
        for (int col = 0; col < kGlyphWidth; ++col)
          if ((*glyph)[row][col] == '#')
            p.fill(left + col * scale, top + row * scale, left + (col + 1) * scale - 1,
                   top + (row + 1) * scale - 1, color);
    }
    left += (kGlyphWidth + kGap) * scale;
  }
}

// The horizon line, a coloured mark and a letter at each cardinal point, smaller dark ones
// between them.
void paintCompass(Painter& p, const Geometry& g) {
  const int h = g.horizon;
  p.fill(0, h - 4, p.width() - 1, h + 4, kHorizonLine);

  struct Point {
    std::string_view name;
    double azimuth;
    TColor color;
  };
  constexpr Point kCardinals[] = {
      {"E", 90, kEastMark}, {"S", 180, kSouthMark}, {"W", 270, kWestMark}, {"N", 0, kNorthMark}};
  for (const Point& point : kCardinals) {
    const int column = g.columnOf(point.azimuth);
    p.fill(column - 12, h - 24, column + 12, h + 8, point.color);
    paintText(p, point.name, column, h - 32, 5, point.color);
  }
  constexpr std::string_view kBetween[] = {"NE", "SE", "SW", "NW"};
  for (int i = 0; i < 4; ++i) {
    const int column = g.columnOf(45.0 + 90.0 * i);
    p.fill(column - 4, h - 14, column + 4, h + 4, kMinorMark);
    paintText(p, kBetween[i], column, h - 22, 3, kMinorMark);
  }
}

}  // namespace

std::unique_ptr<TBitmap> makePanorama(int width) {
  const int height = width / 2;
  Painter painter(width, height);
  const Geometry geometry{width, width / 4};
  paintSkyAndGround(painter, geometry);
  paintGrid(painter, geometry);
  paintSun(painter, geometry);
  paintCompass(painter, geometry);

  auto bitmap = std::make_unique<TBitmap>(width, height, 24);
  for (int y = 0; y < height; ++y) bitmap->writeRow(y, 0, width, painter.row(y));
  return bitmap;
}

}  // namespace vorrelind::samples

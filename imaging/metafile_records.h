#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "imaging/color.h"

// The drawing records of a metafile, decoded from either the Windows (WMF) or the enhanced
// (EMF) format into one neutral form that a painter can replay. Coordinates are the file's
// logical units. Objects (pens, brushes, fonts) are resolved when the file is read: a selection
// record carries the object itself, so a painter needs no object table.
namespace vorrelind::meta {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Null };
struct Pen {
  PenStyle style = PenStyle::Solid;
  std::int32_t width = 0;  // logical units; 0 is one device pixel
  TColor color = clBlack;
};

enum class BrushStyle { Solid, Null, Hatched };
enum class Hatch { Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal, Cross, DiagonalCross };
struct Brush {
  BrushStyle style = BrushStyle::Solid;
  TColor color = clWhite;
  Hatch hatch = Hatch::Horizontal;
};

struct Font {
  std::int32_t height = 0;  // logical units; negative: character height, positive: cell height
  std::int32_t width = 0;
  std::int32_t escapement = 0;  // tenths of a degree, counter-clockwise
  std::int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::u16string face;
};

enum class MapMode {
  Text = 1,
  LoMetric = 2,
  HiMetric = 3,
  LoEnglish = 4,
  HiEnglish = 5,
  Twips = 6,
  Isotropic = 7,
  Anisotropic = 8
};

struct SelectPen {
  Pen pen;
};
struct SelectBrush {
  Brush brush;
};
struct SelectFont {
  Font font;
};
struct SetTextColor {
  TColor color;
};
struct SetBkColor {
  TColor color;
};
enum class BkMode { Transparent = 1, Opaque = 2 };
struct SetBkMode {
  BkMode mode;
};
// The TA_ flags: horizontal (left 0, right 2, centre 6), vertical (top 0, bottom 8,
// baseline 24) and update-current-position (1).
struct SetTextAlign {
  std::uint32_t flags;
};
enum class FillMode { Alternate = 1, Winding = 2 };
struct SetPolyFillMode {
  FillMode mode;
};

struct SetMapMode {
  MapMode mode;
};
struct SetWindowOrg {
  Point origin;
};
struct SetWindowExt {
  Point extent;
};
struct SetViewportOrg {
  Point origin;
};
struct SetViewportExt {
  Point extent;
};
struct OffsetWindowOrg {
  Point delta;
};
struct OffsetViewportOrg {
  Point delta;
};
// An affine transform from logical to page coordinates (x' = m11 x + m21 y + dx, ...).
struct XForm {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};
enum class WorldChange { Set, Identity, LeftMultiply, RightMultiply };
struct ModifyWorldTransform {
  XForm form;
  WorldChange change;
};
struct SaveDC {};
// relative < 0: that many states back; > 0: the state of that absolute depth.
struct RestoreDC {
  std::int32_t relative;
};

struct MoveTo {
  Point to;
};
struct LineTo {
  Point to;
};
struct Polyline {
  std::vector<Point> points;
};
struct Polygon {
  std::vector<Point> points;
};
struct PolyPolygon {
  std::vector<std::vector<Point>> polygons;
};
// Cubic Bezier curves: a start point then three points per curve.
struct PolyBezier {
  std::vector<Point> points;
};
// Curves from the current position: three points per curve; the last becomes the position.
struct PolyBezierTo {
  std::vector<Point> points;
};
struct Rectangle {
  Rect box;
};
struct RoundRect {
  Rect box;
  Point corner;  // width and height of the ellipse that rounds the corners
};
struct Ellipse {
  Rect box;
};
enum class ArcKind { Arc, Pie, Chord };
// Counter-clockwise from the ray through start to the ray through end, on the box's ellipse.
struct Arc {
  ArcKind kind;
  Rect box;
  Point start;
  Point end;
};
// Fills a rectangle with the brush (PATCOPY), black or white, with no outline.
enum class FillSource { Brush, Black, White };
struct FillRect {
  Rect box;
  FillSource source;
};
struct SetPixel {
  Point at;
  TColor color;
};
struct TextOut {
  Point at;
  std::u16string text;
};

using Record = std::variant<SelectPen, SelectBrush, SelectFont, SetTextColor, SetBkColor, SetBkMode,
                            SetTextAlign, SetPolyFillMode, SetMapMode, SetWindowOrg, SetWindowExt,
                            SetViewportOrg, SetViewportExt, OffsetWindowOrg, OffsetViewportOrg,
                            ModifyWorldTransform, SaveDC, RestoreDC, MoveTo, LineTo, Polyline,
                            Polygon, PolyPolygon, PolyBezier, PolyBezierTo, Rectangle, RoundRect,
                            Ellipse, Arc, FillRect, SetPixel, TextOut>;

// The drawing state play starts from, and where the picture lies in device space: a painter
// maps deviceFrame (device pixels) onto its target. A device pixel is a pixel of the device the
// file was made for (96 dots per inch for a Windows metafile).
struct PlayStart {
  MapMode mapMode = MapMode::Text;
  Point windowOrg;
  Point windowExt{1, 1};
  Point viewportOrg;
  Point viewportExt{1, 1};
  Rect deviceFrame;
  double pixelsPerMmX = 96 / 25.4;  // device pixels per millimetre, for the metric modes
  double pixelsPerMmY = 96 / 25.4;
};

}  // namespace vorrelind::meta

#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "imaging/pixels/color.h"

// The drawing records of a metafile, decoded from either the Windows (WMF) or the enhanced
// (EMF) format into one neutral form that a painter can replay. Coordinates are the file's
// logical units. Objects (pens, brushes, fonts) are resolved when the file is read: a selection
// record carries the object itself, so a painter needs no object table. Records are values:
// two are equal when every field is.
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
  friend bool operator==(const Pen&, const Pen&) = default;
};

enum class BrushStyle { Solid, Null, Hatched };
enum class Hatch { Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal, Cross, DiagonalCross };
struct Brush {
  BrushStyle style = BrushStyle::Solid;
  TColor color = clWhite;
  Hatch hatch = Hatch::Horizontal;
  friend bool operator==(const Brush&, const Brush&) = default;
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
  friend bool operator==(const Font&, const Font&) = default;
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
  friend bool operator==(const SelectPen&, const SelectPen&) = default;
};
struct SelectBrush {
  Brush brush;
  friend bool operator==(const SelectBrush&, const SelectBrush&) = default;
};
struct SelectFont {
  Font font;
  friend bool operator==(const SelectFont&, const SelectFont&) = default;
};
struct SetTextColor {
  TColor color;
  friend bool operator==(const SetTextColor&, const SetTextColor&) = default;
};
struct SetBkColor {
  TColor color;
  friend bool operator==(const SetBkColor&, const SetBkColor&) = default;
};
enum class BkMode { Transparent = 1, Opaque = 2 };
struct SetBkMode {
  BkMode mode;
  friend bool operator==(const SetBkMode&, const SetBkMode&) = default;
};
// The TA_ flags: horizontal (left 0, right 2, centre 6), vertical (top 0, bottom 8,
// baseline 24) and update-current-position (1).
struct SetTextAlign {
  std::uint32_t flags;
  friend bool operator==(const SetTextAlign&, const SetTextAlign&) = default;
};
enum class FillMode { Alternate = 1, Winding = 2 };
struct SetPolyFillMode {
  FillMode mode;
  friend bool operator==(const SetPolyFillMode&, const SetPolyFillMode&) = default;
};

struct SetMapMode {
  MapMode mode;
  friend bool operator==(const SetMapMode&, const SetMapMode&) = default;
};
struct SetWindowOrg {
  Point origin;
  friend bool operator==(const SetWindowOrg&, const SetWindowOrg&) = default;
};
struct SetWindowExt {
  Point extent;
  friend bool operator==(const SetWindowExt&, const SetWindowExt&) = default;
};
struct SetViewportOrg {
  Point origin;
  friend bool operator==(const SetViewportOrg&, const SetViewportOrg&) = default;
};
struct SetViewportExt {
  Point extent;
  friend bool operator==(const SetViewportExt&, const SetViewportExt&) = default;
};
struct OffsetWindowOrg {
  Point delta;
  friend bool operator==(const OffsetWindowOrg&, const OffsetWindowOrg&) = default;
};
struct OffsetViewportOrg {
  Point delta;
  friend bool operator==(const OffsetViewportOrg&, const OffsetViewportOrg&) = default;
};
// An affine transform from logical to page coordinates (x' = m11 x + m21 y + dx, ...).
struct XForm {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  friend bool operator==(const XForm&, const XForm&) = default;
};
enum class WorldChange { Set, Identity, LeftMultiply, RightMultiply };
struct ModifyWorldTransform {
  XForm form;
  WorldChange change;
  friend bool operator==(const ModifyWorldTransform&, const ModifyWorldTransform&) = default;
};
struct SaveDC {
  friend bool operator==(const SaveDC&, const SaveDC&) = default;
};
// relative < 0: that many states back; > 0: the state of that absolute depth.
struct RestoreDC {
  std::int32_t relative;
  friend bool operator==(const RestoreDC&, const RestoreDC&) = default;
};

struct MoveTo {
  Point to;
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
  Point to;
  friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct Polyline {
  std::vector<Point> points;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};
struct Polygon {
  std::vector<Point> points;
  friend bool operator==(const Polygon&, const Polygon&) = default;
};
struct PolyPolygon {
  std::vector<std::vector<Point>> polygons;
  friend bool operator==(const PolyPolygon&, const PolyPolygon&) = default;
};
// Cubic Bezier curves: a start point then three points per curve.
struct PolyBezier {
  std::vector<Point> points;
  friend bool operator==(const PolyBezier&, const PolyBezier&) = default;
};
// Curves from the current position: three points per curve; the last becomes the position.
struct PolyBezierTo {
  std::vector<Point> points;
  friend bool operator==(const PolyBezierTo&, const PolyBezierTo&) = default;
};
struct Rectangle {
  Rect box;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};
struct RoundRect {
  Rect box;
  Point corner;  // width and height of the ellipse that rounds the corners
  friend bool operator==(const RoundRect&, const RoundRect&) = default;
};
struct Ellipse {
  Rect box;
  friend bool operator==(const Ellipse&, const Ellipse&) = default;
};
enum class ArcKind { Arc, Pie, Chord };
// Counter-clockwise from the ray through start to the ray through end, on the box's ellipse.
struct Arc {
  ArcKind kind;
  Rect box;
  Point start;
  Point end;
  friend bool operator==(const Arc&, const Arc&) = default;
};
// Fills a rectangle with the brush (PATCOPY), black or white, with no outline.
enum class FillSource { Brush, Black, White };
struct FillRect {
  Rect box;
  FillSource source;
  friend bool operator==(const FillRect&, const FillRect&) = default;
};
struct SetPixel {
  Point at;
  TColor color;
  friend bool operator==(const SetPixel&, const SetPixel&) = default;
};
struct TextOut {
  Point at;
  std::u16string text;
  friend bool operator==(const TextOut&, const TextOut&) = default;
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

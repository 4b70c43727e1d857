/*
 * Replays a metafile's records on a QPainter. The player starts from the metafile's initial
 * mapping and hands the records, in order, to the apply overload for their type: state records
 * change the current state, and drawing records read it. Logical points pass through the world
 * transform, the page mapping and the scaling from picture frame to target, then through the
 * transform the painter had at the start. A mapping that cannot be used suppresses the drawing.
 * The painter's transform, pen, brush and antialiasing are left changed, so the caller must save
 * and restore them.
 */
#include "controls/metafile_player.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "controls/color.h"
#include "controls/metafile_text.h"
#include "imaging/metafile/metafile.h"

namespace vorrelind {
namespace {

using namespace meta;

// Millimetres per logical unit of the fixed mapping modes, whose y axis points up.
struct FixedScale {
  MapMode mode;
  double millimetresPerUnit;
};
// An inch is 25.4 mm: LoEnglish counts hundredths of it, HiEnglish thousandths and Twips 1440ths.
constexpr FixedScale kFixedScales[] = {{MapMode::LoMetric, 0.1},
                                       {MapMode::HiMetric, 0.01},
                                       {MapMode::LoEnglish, 0.254},
                                       {MapMode::HiEnglish, 0.0254},
                                       {MapMode::Twips, 25.4 / 1440}};

QPointF pointOf(const Point& p) {
  return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

QRectF rectOf(const Rect& r) {
  // The corners may come in either order: (30, 5) and (10, 25) give x 10, y 5 and a size of 20 x
  // 20. The width is plainly right minus left, without the extra 1 of an integer QRect.
  return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).normalized();
}

QPolygonF polygonOf(const std::vector<Point>& points) {
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const Point& p : points) polygon << pointOf(p);
  return polygon;
}

// The drawing state a save record keeps and a restore record brings back.
struct DcState {
  MapMode mapMode = MapMode::Text;
  QPointF windowOrg;
  QPointF windowExt{1, 1};
  QPointF viewportOrg;
  QPointF viewportExt{1, 1};
  QTransform world;
  Pen pen;
  Brush brush;
  Font font;
  // True until a SelectFont record arrives. It travels with the rest of the state, so a restore
  // can bring the default font back.
  bool defaultFont = true;
  TColor textColor = clBlack;
  TColor bkColor = clWhite;
  BkMode bkMode = BkMode::Opaque;
  std::uint32_t textAlign = 0;
  FillMode fillMode = FillMode::Alternate;
  QPointF position;  // the current position, logical
};

// Plays one metafile. It keeps a reference to the painter, which must outlive it.
class Player {
 public:
  Player(QPainter& painter, const TMetafile& metafile, const QRect& target)
      : painter_(painter), base_(painter.transform()) {
    const PlayStart& start = metafile.playStart();
    state_.mapMode = start.mapMode;
    state_.windowOrg = pointOf(start.windowOrg);
    state_.windowExt = pointOf(start.windowExt);
    state_.viewportOrg = pointOf(start.viewportOrg);
    state_.viewportExt = pointOf(start.viewportExt);
    pixelsPerMmX_ = start.pixelsPerMmX;
    pixelsPerMmY_ = start.pixelsPerMmY;
    const QRectF frame = rectOf(start.deviceFrame);
    // Moves the frame's corner to the origin, scales, then moves to the target's corner. With a
    // frame 200 wide at 50 and a target 100 wide at 10, x = 150 becomes (150 - 50) * 0.5 + 10 =
    // 60. The frame must not be empty.
    deviceToTarget_ =
        QTransform::fromTranslate(-frame.left(), -frame.top()) *
        QTransform::fromScale(target.width() / frame.width(), target.height() / frame.height()) *
        QTransform::fromTranslate(target.left(), target.top());
  }

  void play(const std::vector<Record>& records) {
    for (const Record& record : records) {
      // The overload is chosen at compile time from the record's type, so a type added to Record
      // needs an apply of its own.
      std::visit([this](const auto& r) { apply(r); }, record);
    }
  }

 private:
  // Logical to device coordinates, as the mapping mode, window and viewport say.
  QTransform pageTransform() const {
    double sx = 1;  // the text mode: one device pixel a unit, y down
    double sy = 1;
    if (state_.mapMode == MapMode::Isotropic || state_.mapMode == MapMode::Anisotropic) {
      // A zero extent would divide by zero. The all-zero matrix returned instead cannot be
      // inverted, which makes logicalToTarget refuse to draw.
      if (state_.windowExt.x() == 0 || state_.windowExt.y() == 0)
        return QTransform(0, 0, 0, 0, 0, 0);
      sx = state_.viewportExt.x() / state_.windowExt.x();
      sy = state_.viewportExt.y() / state_.windowExt.y();
      if (state_.mapMode == MapMode::Isotropic) {
        // One unit is as long across as down: the smaller scale wins, each keeps its sign.
        const double scale = std::min(std::abs(sx), std::abs(sy));
        // With a window of 100 x 100 and a viewport of 200 x -50, the scales 2 and -0.5 become 0.5
        // and -0.5.
        sx = std::copysign(scale, sx);
        sy = std::copysign(scale, sy);
      }
    } else {
      // The text mode matches no entry and keeps the scales of 1 set above. The minus on sy turns
      // an upward axis into the device's downward one.
      for (const FixedScale& fixed : kFixedScales) {
        if (fixed.mode == state_.mapMode) {
          sx = fixed.millimetresPerUnit * pixelsPerMmX_;
          sy = -fixed.millimetresPerUnit * pixelsPerMmY_;
        }
      }
    }
    // QTransform products apply from left to right: with a window origin of 100, a scale of 2 and
    // a viewport origin of 10, x = 130 becomes (130 - 100) * 2 + 10 = 70.
    return QTransform::fromTranslate(-state_.windowOrg.x(), -state_.windowOrg.y()) *
           QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(state_.viewportOrg.x(), state_.viewportOrg.y());
  }

  // Logical coordinates to the painter's, or false when the mapping draws nothing.
  bool logicalToTarget(QTransform& out) const {
    // Excludes base_, which callers append when they set the painter's transform. The result is
    // written even when the answer is false, and must not be used then.
    out = state_.world * pageTransform() * deviceToTarget_;
    if (!out.isInvertible()) return false;
    // Being invertible is not enough: infinite, undefined or enormous factors, which extreme
    // extents or world transforms can produce, are refused here.
    const qreal values[] = {out.m11(), out.m12(), out.m21(), out.m22(), out.dx(), out.dy()};
    return std::all_of(std::begin(values), std::end(values),
                       [](qreal v) { return std::isfinite(v) && std::abs(v) < 1e9; });
  }

  // Sets up the painter for a shape; false when it cannot be drawn.
  bool beginShape() {
    QTransform toTarget;
    if (!logicalToTarget(toTarget)) return false;
    // Set anew for each shape, because state records do not touch the painter and SetPixel and
    // TextOut leave transforms of their own behind.
    painter_.setTransform(toTarget * base_);
    painter_.setPen(qPen());
    painter_.setBrush(qBrush());
    return true;
  }

  QPen qPen() const {
    const Pen& pen = state_.pen;
    if (pen.style == PenStyle::Null) return QPen(Qt::NoPen);
    QPen q(toQColor(pen.color));
    if (pen.width <= 0) {
      q.setWidth(1);
      q.setCosmetic(true);  // one device pixel, whatever the scale
    } else {
      q.setWidthF(pen.width);
    }
    switch (pen.style) {
      case PenStyle::Dash:
        q.setStyle(Qt::DashLine);
        break;
      case PenStyle::Dot:
        q.setStyle(Qt::DotLine);
        break;
      case PenStyle::DashDot:
        q.setStyle(Qt::DashDotLine);
        break;
      case PenStyle::DashDotDot:
        q.setStyle(Qt::DashDotDotLine);
        break;
      // Other styles keep the solid line that QPen starts with.
      default:
        break;
    }
    q.setCapStyle(Qt::RoundCap);
    q.setJoinStyle(Qt::RoundJoin);
    return q;
  }

  QBrush qBrush() const {
    const Brush& brush = state_.brush;
    switch (brush.style) {
      case BrushStyle::Null:
        return QBrush(Qt::NoBrush);
      case BrushStyle::Solid:
        return QBrush(toQColor(brush.color));
      case BrushStyle::Hatched:
        break;
    }
    static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                  Qt::FDiagPattern, Qt::BDiagPattern,
                                                  Qt::CrossPattern, Qt::DiagCrossPattern};
    // The hatch's numeric value is the index, so the table must keep the order of that enum and
    // the value must lie between 0 and 5.
    return QBrush(toQColor(brush.color), kHatches[static_cast<int>(brush.hatch)]);
  }

  Qt::FillRule fillRule() const {
    return state_.fillMode == FillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill;
  }

  // Angle in degrees, counter-clockwise from 3 o'clock, of a point seen from the box's centre.
  static double angleOf(const QRectF& box, const QPointF& p) {
    // Dividing by the box's size turns the ellipse into a circle, as Qt measures arc angles. In a
    // 200 x 100 box centred on the origin, the point (100, -50) gives 0.5 and -0.5, hence 45
    // degrees rather than about 27. The lower bound avoids dividing by zero for a flat box.
    const double dx = (p.x() - box.center().x()) / std::max(box.width(), 1e-9);
    const double dy = (p.y() - box.center().y()) / std::max(box.height(), 1e-9);
    return std::atan2(-dy, dx) * 180 / std::numbers::pi;
  }

  // ---- state records
  void apply(const SelectPen& r) { state_.pen = r.pen; }
  void apply(const SelectBrush& r) { state_.brush = r.brush; }
  void apply(const SelectFont& r) {
    state_.font = r.font;
    state_.defaultFont = false;
  }
  void apply(const SetTextColor& r) { state_.textColor = r.color; }
  void apply(const SetBkColor& r) { state_.bkColor = r.color; }
  void apply(const SetBkMode& r) { state_.bkMode = r.mode; }
  void apply(const SetTextAlign& r) { state_.textAlign = r.flags; }
  void apply(const SetPolyFillMode& r) { state_.fillMode = r.mode; }
  void apply(const SetMapMode& r) { state_.mapMode = r.mode; }
  void apply(const SetWindowOrg& r) { state_.windowOrg = pointOf(r.origin); }
  void apply(const SetWindowExt& r) { state_.windowExt = pointOf(r.extent); }
  void apply(const SetViewportOrg& r) { state_.viewportOrg = pointOf(r.origin); }
  void apply(const SetViewportExt& r) { state_.viewportExt = pointOf(r.extent); }
  void apply(const OffsetWindowOrg& r) { state_.windowOrg += pointOf(r.delta); }
  void apply(const OffsetViewportOrg& r) { state_.viewportOrg += pointOf(r.delta); }
  void apply(const ModifyWorldTransform& r) {
    const XForm& f = r.form;
    const QTransform form(f.m11, f.m12, f.m21, f.m22, f.dx, f.dy);
    switch (r.change) {
      case WorldChange::Set:
        state_.world = form;
        break;
      case WorldChange::Identity:
        state_.world.reset();
        break;
      case WorldChange::LeftMultiply:
        // The left factor acts first, so the new form applies to points before the existing world
        // transform. With a world scale of 2 and a form that shifts by 10, x = 5 gives (5 + 10) *
        // 2 = 30 here, but 5 * 2 + 10 = 20 in the right-multiplying case.
        state_.world = form * state_.world;
        break;
      case WorldChange::RightMultiply:
        state_.world = state_.world * form;
        break;
    }
  }
  void apply(const SaveDC&) {
    // A file cannot make the stack grow without bound: it holds as many saves as records.
    saved_.push_back(state_);
  }
  void apply(const RestoreDC& r) {
    // A negative number counts back from the newest save, a positive one counts from the oldest,
    // starting at 1. With three saves, -1 and 3 both give keep = 2, while -3 and 1 give 0. Zero or
    // a number beyond the stack changes nothing.
    std::size_t keep = saved_.size();
    if (r.relative < 0) {
      // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
      // bits.
      const auto back = static_cast<std::size_t>(-static_cast<std::int64_t>(r.relative));
      if (back > saved_.size()) return;
      keep = saved_.size() - back;
    } else if (r.relative > 0) {
      if (static_cast<std::size_t>(r.relative) > saved_.size()) return;
      keep = static_cast<std::size_t>(r.relative) - 1;
    } else {
      return;
    }
    // Copied out before the stack shrinks, which drops this save and the newer ones.
    state_ = saved_[keep];
    saved_.resize(keep);
  }

  // ---- drawing records
  void apply(const MoveTo& r) { state_.position = pointOf(r.to); }
  void apply(const LineTo& r) {
    const QPointF to = pointOf(r.to);
    if (beginShape()) painter_.drawLine(state_.position, to);
    // Moves on even when the line could not be drawn, so that later lines start from the right
    // point.
    state_.position = to;
  }
  void apply(const Polyline& r) {
    if (beginShape()) painter_.drawPolyline(polygonOf(r.points));
  }
  void apply(const Polygon& r) {
    if (beginShape()) painter_.drawPolygon(polygonOf(r.points), fillRule());
  }
  void apply(const PolyPolygon& r) {
    // The polygons share one path so that the fill rule works across them: under the alternate
    // rule, a polygon inside another leaves a hole.
    QPainterPath path;
    path.setFillRule(fillRule());
    for (const auto& points : r.polygons) {
      if (points.empty()) continue;
      path.addPolygon(polygonOf(points));
      path.closeSubpath();
    }
    if (beginShape()) painter_.drawPath(path);
  }
  void bezier(const QPointF& from, const std::vector<Point>& points, std::size_t first) {
    QPainterPath path(from);
    // Three points make a curve: two control points and an end, which is where the next curve
    // starts. With first = 1, seven points give two curves; an eighth would be ignored.
    for (std::size_t i = first; i + 3 <= points.size(); i += 3) {
      path.cubicTo(pointOf(points[i]), pointOf(points[i + 1]), pointOf(points[i + 2]));
    }
    // Stroked rather than drawn as a path, so that the current brush does not fill the curve.
    if (beginShape()) painter_.strokePath(path, qPen());
  }
  void apply(const PolyBezier& r) {
    if (!r.points.empty()) bezier(pointOf(r.points.front()), r.points, 1);
  }
  void apply(const PolyBezierTo& r) {
    bezier(state_.position, r.points, 0);
    // Rounds down to whole curves: of seven points six are used, and the position becomes
    // points[5]. Fewer than three points leave it where it was.
    const std::size_t whole = r.points.size() / 3 * 3;
    if (whole > 0) state_.position = pointOf(r.points[whole - 1]);
  }
  void apply(const Rectangle& r) {
    if (beginShape()) painter_.drawRect(rectOf(r.box));
  }
  void apply(const RoundRect& r) {
    if (beginShape()) {
      // In double: a corner of -2^31 has no positive int.
      painter_.drawRoundedRect(rectOf(r.box), std::abs(static_cast<double>(r.corner.x)) / 2,
                               std::abs(static_cast<double>(r.corner.y)) / 2, Qt::AbsoluteSize);
    }
  }
  void apply(const Ellipse& r) {
    if (beginShape()) painter_.drawEllipse(rectOf(r.box));
  }
  void apply(const Arc& r) {
    const QRectF box = rectOf(r.box);
    const double from = angleOf(box, pointOf(r.start));
    double span = angleOf(box, pointOf(r.end)) - from;
    // From 90 to 0 degrees the difference is -90, which becomes a span of 270.
    if (span <= 0) span += 360;  // counter-clockwise; equal rays make a whole ellipse
    // Qt takes arc angles in sixteenths of a degree, so 90 degrees is passed as 1440.
    const int a = static_cast<int>(std::lround(from * 16));
    const int s = static_cast<int>(std::lround(span * 16));
    if (!beginShape()) return;
    switch (r.kind) {
      case ArcKind::Arc:
        painter_.drawArc(box, a, s);
        break;
      case ArcKind::Pie:
        painter_.drawPie(box, a, s);
        break;
      case ArcKind::Chord:
        painter_.drawChord(box, a, s);
        break;
    }
  }
  void apply(const FillRect& r) {
    if (!beginShape()) return;
    const QRectF box = rectOf(r.box);
    switch (r.source) {
      case FillSource::Brush:
        // Unlike drawRect, fillRect ignores the pen, so the box gets no outline.
        painter_.fillRect(box, qBrush());
        break;
      case FillSource::Black:
        painter_.fillRect(box, Qt::black);
        break;
      case FillSource::White:
        painter_.fillRect(box, Qt::white);
        break;
    }
  }
  void apply(const SetPixel& r) {
    QTransform toTarget;
    if (!logicalToTarget(toTarget)) return;
    // One device pixel at the point, however large it is on the target.
    const QPointF device = (state_.world * pageTransform()).map(pointOf(r.at));
    // A point at device (10.7, 3.2) fills the square from (10, 3) to (11, 4), enlarged or shrunk
    // with the frame. Rounding down with floor also keeps negative coordinates on the right pixel:
    // -0.5 belongs to -1, not 0.
    const QRectF pixel =
        deviceToTarget_.mapRect(QRectF(std::floor(device.x()), std::floor(device.y()), 1, 1));
    // The square is already in target coordinates, so only the painter's starting transform is
    // left to apply.
    painter_.setTransform(base_);
    painter_.fillRect(pixel, toQColor(r.color));
  }
  void apply(const TextOut& r);

  QPainter& painter_;
  QTransform base_;
  QTransform deviceToTarget_;
  double pixelsPerMmX_ = 96 / 25.4;
  double pixelsPerMmY_ = 96 / 25.4;
  DcState state_;
  std::vector<DcState> saved_;
};

// Text is laid out on the target itself, upright whatever the mapping's orientation: only its
// anchor point and its height go through the mapping.
void Player::apply(const TextOut& r) {
  QTransform toTarget;
  if (!logicalToTarget(toTarget)) return;
  const bool updatesPosition = (state_.textAlign & kTextAlignUpdatesPosition) != 0;
  // In the position-updating mode the record's own point is ignored and the text starts at the
  // current position.
  const QPointF logicalAnchor = updatesPosition ? state_.position : pointOf(r.at);
  const QPointF anchor = toTarget.map(logicalAnchor);
  const double pixels =
      fontPixels(state_.font, state_.defaultFont, toTarget, deviceToTarget_.m22());
  // Written as a negation so that an undefined height is rejected too, along with text under half
  // a pixel or above 100000.
  if (!(pixels >= 0.5) || pixels > 1e5) return;
  const TextLayout layout =
      layOutText(state_.font, state_.defaultFont, pixels, state_.textAlign, r.text);

  // Puts the origin at the anchor, so the layout's background and text origin are offsets from it
  // and the rotation below turns about it.
  painter_.setTransform(QTransform::fromTranslate(anchor.x(), anchor.y()) * base_);
  if (!state_.defaultFont && state_.font.escapement != 0) {
    // The escapement is in tenths of a degree counter-clockwise, while QPainter turns clockwise:
    // 900 becomes -90, and the text runs upwards.
    painter_.rotate(-state_.font.escapement / 10.0);
  }
  if (state_.bkMode == BkMode::Opaque) {
    painter_.fillRect(layout.background, toQColor(state_.bkColor));
  }
  // As outlines rather than through the glyph cache: a file's odd sizes, angles and long runs
  // of distinct characters can make the cache ask for images of many gigabytes.
  QPainterPath outline;
  outline.addText(layout.origin, layout.font, layout.text);
  // Smoothing is for the text's outlines alone; it is turned off again below because shapes are
  // drawn without it.
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.fillPath(outline, toQColor(state_.textColor));
  painter_.setRenderHint(QPainter::Antialiasing, false);

  if (updatesPosition) {
    // The position moves on by the text's advance, taken back into logical units.
    const QPointF end = toTarget.inverted().map(anchor + QPointF(layout.advance, 0));
    state_.position = QPointF(end.x(), logicalAnchor.y());
  }
}

}  // namespace

void playMetafile(QPainter& painter, const TMetafile& metafile, const QRect& target) {
  // A new Player for each call means that no state or saves carry over from one playing to the
  // next.
  Player(painter, metafile, target).play(metafile.records());
}

}  // namespace vorrelind

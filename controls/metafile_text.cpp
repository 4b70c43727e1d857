/*
 * Turns a metafile's font and string into text ready to draw with Qt. fontPixels works out a
 * height in target pixels; layOutText takes such a height, builds the QFont, measures the string
 * in it and places the baseline and background around an anchor at (0, 0). No state is kept
 * between calls.
 */
#include "controls/metafile_text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace vorrelind {
namespace {

// The font a device starts with, in device pixels (12 points at 96 dots per inch).
constexpr double kDefaultFontPixels = 16;
// The TA_ alignment flags.
constexpr std::uint32_t kHorizontalMask = 6;
constexpr std::uint32_t kRight = 2;
// Holds the kRight bit too, as kBaseline holds kBottom, so the masked flags are compared whole and
// not bit by bit.
constexpr std::uint32_t kCenter = 6;
constexpr std::uint32_t kVerticalMask = 24;
constexpr std::uint32_t kBottom = 8;
constexpr std::uint32_t kBaseline = 24;

QString toQString(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// QFont::setPixelSize refuses sizes below 1, so a tiny height such as 0.3 becomes 1.
int pixelSize(double pixels) {
  return std::max(1, static_cast<int>(std::lround(pixels)));
}

QFont qFont(const meta::Font& font, bool defaultFont, double pixels) {
  QFont qfont;
  if (!font.face.empty()) qfont.setFamily(toQString(font.face));
  qfont.setPixelSize(pixelSize(pixels));
  if (defaultFont) return qfont;
  qfont.setWeight(
      static_cast<QFont::Weight>(std::clamp(font.weight == 0 ? 400 : font.weight, 100, 900)));
  qfont.setItalic(font.italic);
  qfont.setUnderline(font.underline);
  qfont.setStrikeOut(font.strikeOut);
  if (font.height > 0) {
    // A positive height is the whole cell (ascent and descent), not the character's.
    const QFontMetricsF metrics(qfont);
    const double cell = metrics.ascent() + metrics.descent();
    // Scales the size by pixels / cell: for 20 pixels and a cell measured at 25, the font is set
    // to 16.
    if (cell > 0) qfont.setPixelSize(pixelSize(pixels * pixels / cell));
  }
  return qfont;
}

}  // namespace

double fontPixels(const meta::Font& font, bool defaultFont, const QTransform& logicalToTarget,
                  double deviceToTargetScaleY) {
  if (defaultFont || font.height == 0) return kDefaultFontPixels * std::abs(deviceToTargetScaleY);
  // Subtracting the mapped origin drops the translation, and hypot keeps the length under
  // rotation: height -10 at scale 2 gives 20.
  const QPointF up =
      logicalToTarget.map(QPointF(0, std::abs(font.height))) - logicalToTarget.map(QPointF(0, 0));
  return std::hypot(up.x(), up.y());
}

TextLayout layOutText(const meta::Font& font, bool defaultFont, double pixels,
                      std::uint32_t textAlign, const std::u16string& text) {
  TextLayout layout;
  layout.font = qFont(font, defaultFont, pixels);
  layout.text = toQString(text);
  const QFontMetricsF metrics(layout.font);
  layout.advance = metrics.horizontalAdvance(layout.text);

  double x = 0;
  switch (textAlign & kHorizontalMask) {
    case kRight:
      x = -layout.advance;
      break;
    case kCenter:
      x = -layout.advance / 2;
      break;
    default:
      break;
  }
  // y grows downwards: with ascent 12 and descent 4 the baseline lies at 12 for top, 0 for
  // baseline and -4 for bottom.
  double baseline = metrics.ascent();
  switch (textAlign & kVerticalMask) {
    case kBaseline:
      baseline = 0;
      break;
    case kBottom:
      baseline = -metrics.descent();
      break;
    default:
      break;
  }
  layout.origin = QPointF(x, baseline);
  layout.background = QRectF(x, baseline - metrics.ascent(), layout.advance, metrics.height());
  return layout;
}

}  // namespace vorrelind

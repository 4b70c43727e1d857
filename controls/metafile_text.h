#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <string>

#include "imaging/metafile/metafile_records.h"

namespace vorrelind {

// TA_UPDATECP: text starts at the current position and moves it on by its advance.
inline constexpr std::uint32_t kTextAlignUpdatesPosition = 1;

// A text record laid out on the target, upright: the font at its pixel size, and the places of
// the baseline's start and of the background box relative to the anchor point.
struct TextLayout {
  QFont font;
  QString text;
  QPointF origin;     // where the baseline starts
  QRectF background;  // the box an opaque background fills
  double advance = 0;
};

// The font's height in target pixels: a logical height through the mapping from logical to
// target coordinates, or the device's default font through the device-to-target scale.
double fontPixels(const meta::Font& font, bool defaultFont, const QTransform& logicalToTarget,
                  double deviceToTargetScaleY);

// Lays the text out in the font at `pixels` high, aligned to the anchor as the TA_ flags say.
// A device's default font keeps Qt's default weight and style.
TextLayout layOutText(const meta::Font& font, bool defaultFont, double pixels,
                      std::uint32_t textAlign, const std::u16string& text);

}  // namespace vorrelind

#pragma once

#include <QImage>
#include <QRect>

class QPainter;

namespace vorrelind {

class TIcon;

// The icon's image as a QImage with straight (not premultiplied) alpha.
QImage toQImage(const TIcon& icon);

// Draws the icon stretched to the target with no smoothing; its transparent pixels let what was
// drawn before (the control's black background) show through.
void paintIcon(QPainter& painter, const TIcon& icon, const QRect& target);

}  // namespace vorrelind

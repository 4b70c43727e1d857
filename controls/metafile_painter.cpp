/*
 * Clips the playing of a metafile to its target and puts the painter's state back afterwards.
 */
#include "controls/metafile_painter.h"

#include <QPainter>

#include "controls/metafile_player.h"
#include "imaging/metafile/metafile.h"

namespace vorrelind {

void paintMetafile(QPainter& painter, const TMetafile& metafile, const QRect& target) {
  if (target.isEmpty()) return;
  const meta::Rect& frame = metafile.playStart().deviceFrame;
  // The player divides by the frame's width and height, so neither may be zero.
  if (frame.left == frame.right || frame.top == frame.bottom) return;
  painter.save();
  painter.setClipRect(target, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, false);
  playMetafile(painter, metafile, target);
  painter.restore();
}

}  // namespace vorrelind

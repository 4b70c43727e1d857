#pragma once

#include <QRect>

class QPainter;

namespace vorrelind {

class TMetafile;

// Plays the metafile's records on the painter, its picture frame stretched to the target and
// clipped to it. Mapping modes, window and viewport, world transforms, pens, brushes, fonts,
// shapes and text are drawn; what a record leaves untouched keeps what was drawn before.
void paintMetafile(QPainter& painter, const TMetafile& metafile, const QRect& target);

}  // namespace vorrelind

#pragma once

#include <QRect>

class QPainter;

namespace vorrelind {

class TMetafile;

// Replays the metafile's records on the painter, the picture's device frame mapped onto target:
// the drawing state (mapping, world transform, objects, colours, modes, position) as each record
// sets it, and the shapes and text drawn in it. Leaves the painter's transform, pen, brush and
// hints as the last record set them; the caller saves and restores them.
// REQUIRES: target and the metafile's device frame are not empty.
void playMetafile(QPainter& painter, const TMetafile& metafile, const QRect& target);

}  // namespace vorrelind

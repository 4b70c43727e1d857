#pragma once

#include <memory>
#include <vector>

#include "batch/raw/raw_format.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind::batch {

// A raw frame as the stream holds it: one bitmap per plane, in the frame's order.
using RawFrame = std::vector<std::unique_ptr<TBitmap>>;

inline RawFrame makeRawFrame(const RawVideo& video) {
  RawFrame frame;
  for (int p = 0; p < video.format->planes; ++p)
    frame.push_back(std::make_unique<TBitmap>(video.planeWidth(p), video.planeHeight(p),
                                              video.format->samples));
  return frame;
}

}  // namespace vorrelind::batch

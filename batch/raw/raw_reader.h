#pragma once

#include <cstddef>

#include "batch/raw/raw_frame.h"
#include "batch/raw/stream_ring.h"

namespace vorrelind::batch {

// Reads one frame of `video` from the descriptor into its planes; returns the bytes read (the
// frame's size unless the stream ended). A read blocked on a quiet pipe gives up soon after the
// ring is stopped. Throws std::system_error for a failed read.
std::size_t readRawFrame(int fd, const RawVideo& video, RawFrame& frame, StreamRing& ring);

}  // namespace vorrelind::batch

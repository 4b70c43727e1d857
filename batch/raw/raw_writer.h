#pragma once

#include "batch/raw/raw_frame.h"

namespace vorrelind::batch {

// Writes every byte of the frame's planes to the descriptor, in the frame's order; false with
// errno set when the descriptor fails.
bool writeRawFrame(int fd, const RawVideo& video, RawFrame& frame);

}  // namespace vorrelind::batch

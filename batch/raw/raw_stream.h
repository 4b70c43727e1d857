#pragma once

#include <cstdint>
#include <string>

#include "batch/raw/frame_projector.h"
#include "batch/raw/raw_format.h"
#include "batch/sky_options.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind::batch {

// Projects a stream of raw frames of `video` read from `input` ("-": standard input; or a file
// or FIFO) into N x N frames (N x N / 2 for --to equirect) of the same format on standard output,
// each plane on its own with the mapping scaled to the plane's size. Reading, projecting and
// writing overlap through a ring of two frames each way; the tables are worked out once. Returns
// the exit status after reporting on standard error: 0 when the stream ended after a whole frame, 1
// when it ended inside one (every whole frame is written first), could not be read, or standard
// output was closed or failed. Nothing but frames is written to standard output.
int projectRawStream(const RawVideo& video, std::int32_t N, const Sampling& sampling,
                     const YCbCrCoding& coding, const SkyOptions& sky, const std::string& input);

}  // namespace vorrelind::batch

#pragma once

namespace vorrelind::batch {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that no file the tool
// opens later takes their place (an error message written into a result). False when that
// fails; nothing can then be reported.
bool openStandardStreams() noexcept;

}  // namespace vorrelind::batch

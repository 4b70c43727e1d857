#pragma once

namespace vorrelind::batch {

// The part of a texture a result shows: all of it, or one eye's half of a stereo texture.
enum class Eye { Whole, Left, Right };

}  // namespace vorrelind::batch

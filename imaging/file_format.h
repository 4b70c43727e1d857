#pragma once

namespace vorrelind {

struct PictureFormat;

// A file format that holds a bitmap's pixels, named by its one descriptor (picture_format.h).
using FileFormat = const PictureFormat*;

}  // namespace vorrelind

#pragma once

namespace vorrelind {

// The file formats that hold a bitmap's pixels.
enum class FileFormat { Bmp, Jpeg, Png, Tiff, Exr };

}  // namespace vorrelind

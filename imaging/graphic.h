#pragma once

#include <string>

namespace vorrelind {

class TBitmap;

enum class GraphicKind { Bitmap, Icon, Metafile };

// One picture held by a TPicture: a bitmap, an icon or a metafile.
class TGraphic {
 public:
  virtual ~TGraphic() = default;

  virtual GraphicKind Kind() const noexcept = 0;
  virtual int Width() const noexcept = 0;
  virtual int Height() const noexcept = 0;

  // Writes the graphic in its own file format. Throws FileError or ImagingError.
  virtual void SaveToFile(const std::string& fileName) const = 0;

 protected:
  TGraphic() = default;
  TGraphic(const TGraphic&) = default;
  TGraphic& operator=(const TGraphic&) = default;
};

}  // namespace vorrelind

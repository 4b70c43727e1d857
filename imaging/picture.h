#pragma once

#include <memory>
#include <string>

#include "imaging/graphic.h"

namespace vorrelind {

class TBitmap;

// Whether TPicture::LoadFromFile reads the file as a bitmap: its extension is "bmp", in any case.
bool IsBitmapFileName(const std::string& fileName);

// The content of an image: one graphic, or nothing.
class TPicture {
 public:
  // Reads the file with the reader its extension names, without regard to case: "bmp", "jpg",
  // "jpeg", "png", "tif", "tiff" and "exr" a bitmap, "ico" an icon, "wmf"/"emf" a metafile. Any
  // other extension is an error naming it. The new graphic is read completely before it replaces
  // the held one, so a failed load keeps the old picture untouched.
  void LoadFromFile(const std::string& fileName);

  // Writes the held graphic in its own file format (a bitmap in the format it was read from, a
  // new one as BMP), through a safe save. Does nothing when empty.
  void SaveToFile(const std::string& fileName) const;

  int Width() const noexcept;   // 0 when empty
  int Height() const noexcept;  // 0 when empty
  bool Empty() const noexcept { return !graphic_; }

  const TGraphic* Graphic() const noexcept { return graphic_.get(); }
  void Assign(std::unique_ptr<TGraphic> graphic) noexcept { graphic_ = std::move(graphic); }

  // Pixel access: the held bitmap. On an empty picture, first a white width x height 32-bit
  // bitmap is made and held. Throws NoPixelAccess ("... is not a bitmap") for an icon or a
  // metafile.
  TBitmap& BitmapForPixels(int width, int height);

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace vorrelind

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/graphic.h"

namespace vorrelind {

// A Windows icon, reduced to the one image it shows: the best image of its file (the largest,
// then the one with the most colours, then the first). The image is kept as straight RGBA, rows
// top first, with the AND mask (or the image's own alpha) as transparency. The image's bytes as
// they stood in the file are kept too, so that saving gives the same image back.
class TIcon final : public TGraphic {
 public:
  // How the chosen image was stored in the file.
  enum class Storage { Dib, Png };

  // REQUIRES: rgba holds width * height * 4 bytes; fileImage is a complete DIB (with its AND
  // mask) or PNG image of that size.
  TIcon(int width, int height, int bitCount, Storage storage, std::vector<std::uint8_t> rgba,
        std::vector<std::uint8_t> fileImage);

  GraphicKind Kind() const noexcept override { return GraphicKind::Icon; }
  int Width() const noexcept override { return width_; }
  int Height() const noexcept override { return height_; }
  // Written as an icon file holding only the shown image, in its original bytes.
  void SaveToFile(const std::string& fileName) const override;

  // Colour depth of the shown image in bits per pixel (a PNG image: its depth times channels).
  int bitCount() const noexcept { return bitCount_; }
  Storage storage() const noexcept { return storage_; }
  // width * height pixels of 4 bytes: red, green, blue, alpha (0 transparent, 255 opaque).
  const std::vector<std::uint8_t>& rgba() const noexcept { return rgba_; }
  const std::vector<std::uint8_t>& fileImage() const noexcept { return fileImage_; }

 private:
  int width_;
  int height_;
  int bitCount_;
  Storage storage_;
  std::vector<std::uint8_t> rgba_;
  std::vector<std::uint8_t> fileImage_;
};

// Decodes a whole .ico file held in memory; name is only used in messages. Throws InvalidImage
// ("<name> is not a valid icon: <reason>") for anything malformed; allocates no more than the
// file can justify.
std::unique_ptr<TIcon> decodeIcon(std::span<const std::uint8_t> file, const std::string& name);

// Reads and decodes an icon file. Throws FileError when it cannot be read.
std::unique_ptr<TIcon> readIconFile(const std::string& fileName);

// The one-image icon file SaveToFile writes.
std::vector<std::uint8_t> encodeIcon(const TIcon& icon);

}  // namespace vorrelind

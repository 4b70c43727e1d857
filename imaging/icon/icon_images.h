#pragma once

// The two kinds of image an icon file holds, read by icon.cpp. Private to the icon reader.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/icon/icon.h"

namespace vorrelind::icon_detail {

// Larger images are refused: icons are small, and the limit keeps a hostile file from asking
// for a huge allocation that its compressed data could never fill.
inline constexpr int kMaxIconSide = 4096;

// What the image header says, read before any pixel is decoded.
struct ImageInfo {
  int width = 0;
  int height = 0;
  int bitCount = 0;  // bits per pixel, used to rank the images
  TIcon::Storage storage = TIcon::Storage::Dib;
};

[[noreturn]] void fail(const std::string& name, const std::string& reason);

// Reads the image's header. what names the image in messages ("image 2").
// Throws InvalidImage when the header is malformed or the image is truncated.
ImageInfo probeDib(std::span<const std::uint8_t> image, const std::string& name,
                   const std::string& what);
ImageInfo probePng(std::span<const std::uint8_t> image, const std::string& name,
                   const std::string& what);

// Decodes a probed image to RGBA (see TIcon::rgba()).
std::vector<std::uint8_t> decodeDib(std::span<const std::uint8_t> image, const ImageInfo& info);
std::vector<std::uint8_t> decodePng(std::span<const std::uint8_t> image, const ImageInfo& info,
                                    const std::string& name, const std::string& what);

bool isPng(std::span<const std::uint8_t> image) noexcept;

}  // namespace vorrelind::icon_detail

/*
 * Recognises, measures and decodes icon images stored as PNG. probePng takes size and depth from
 * fixed positions in the first chunk without starting libpng, which keeps ranking the images
 * cheap. decodePng later has libpng expand the chosen image to RGBA, into a buffer sized from the
 * probe's result, so both must be given the same bytes.
 */
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "imaging/icon/icon_images.h"

namespace vorrelind::icon_detail {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate packs at most about 1032 bytes into one; a PNG claiming far more pixels than its data
// can hold is refused before anything is allocated. Small images are always allowed.
constexpr std::uint64_t kMaxInflation = 1100;
// 1 MiB of RGBA output, as much as a 512 x 512 image takes.
constexpr std::uint64_t kAlwaysAllowedBytes = 1 << 20;

// The caller must make sure that four bytes exist at this position. Each is widened before the
// shift, since a byte of 128 or more shifted by 24 would not fit a signed int.
std::uint32_t bigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

// Frees the reader's state on every exit path.
struct PngImage {
  png_image image{};
  // libpng refuses an image whose version is not set, and expects the other fields to be zero
  // before reading begins.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  // A copy would share libpng's internal state and free it a second time.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

bool isPng(std::span<const std::uint8_t> image) noexcept {
  return image.size() >= sizeof kPngSignature &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin());
}

ImageInfo probePng(std::span<const std::uint8_t> image, const std::string& name,
                   const std::string& what) {
  // Signature, then the IHDR chunk: length 13, type, width, height, depth, colour type.
  constexpr std::size_t kHeaderEnd = 8 + 8 + 13;
  // The length test comes first: it guarantees 29 bytes, which covers every position read in this
  // function.
  if (image.size() < kHeaderEnd || bigEndian32(image, 8) != 13 ||
      std::memcmp(image.data() + 12, "IHDR", 4) != 0) {
    fail(name, what + " is a PNG image without its header (IHDR) chunk");
  }
  const std::uint32_t width = bigEndian32(image, 16);
  const std::uint32_t height = bigEndian32(image, 20);
  // The upper limit also makes the later casts to int lossless.
  if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) {
    fail(name, what + " is a PNG image of " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels (an icon image has 1 to " +
                   std::to_string(kMaxIconSide) + " pixels a side)");
  }
  const int depth = image[24];
  int channels = 1;
  // Samples per pixel by colour type: 3 for RGB, 2 for grey with alpha, 4 for RGBA. An 8-bit RGBA
  // image thus ranks as 32 bits, and a 16-bit one as 64.
  switch (image[25]) {
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      break;  // grey or palette; libpng rejects unknown types when decoding
  }
  return ImageInfo{static_cast<int>(width), static_cast<int>(height), depth * channels,
                   TIcon::Storage::Png};
}

std::vector<std::uint8_t> decodePng(std::span<const std::uint8_t> image, const ImageInfo& info,
                                    const std::string& name, const std::string& what) {
  const std::uint64_t pixelBytes =
      static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) * 4;
  // A 4096 x 4096 image needs 67108864 bytes of RGBA, so it must come with at least 61009 bytes of
  // data.
  if (pixelBytes > std::max(kAlwaysAllowedBytes, image.size() * kMaxInflation)) {
    fail(name, what + " is a PNG image claiming " + std::to_string(info.width) + " x " +
                   std::to_string(info.height) + " pixels, more than its " +
                   std::to_string(image.size()) + " bytes can hold");
  }
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, image.data(), image.size()) == 0) {
    fail(name, what + " is a PNG image that cannot be decoded: " + png.image.message);
  }
  // The buffer below is sized from info, while libpng writes by the size it has read itself; a
  // difference could make it write past the end.
  if (png.image.width != static_cast<png_uint_32>(info.width) ||
      png.image.height != static_cast<png_uint_32>(info.height)) {
    fail(name, what + " is a PNG image whose size changed while it was read");
  }
  // Must be set between the two libpng calls. It makes libpng convert grey, palette and 16-bit
  // images to four 8-bit channels, with alpha 255 where the image has no transparency.
  png.image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixelBytes));
  // A stride of 0 means rows packed without padding, top row first, as TIcon expects. No
  // background is passed because the alpha channel is kept.
  if (png_image_finish_read(&png.image, nullptr, rgba.data(), 0, nullptr) == 0) {
    fail(name, what + " is a PNG image that cannot be decoded: " + png.image.message);
  }
  return rgba;
}

}  // namespace vorrelind::icon_detail

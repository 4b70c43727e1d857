#include "imaging/png/png_opening.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <span>

#include "imaging/errors.h"
#include "imaging/picture_formats.h"
#include "imaging/png/png_io.h"

namespace vorrelind::png_detail {
namespace {

// Deflate never shrinks data by more than about 1032:1, so a file whose pixels would take more
// than this many times its size (plus room for a small picture's headers) claims pixels it cannot
// hold.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kSmallPictureBytes = 64 * 1024;
// The largest ICC profile libpng may inflate. libpng compares every chunk's length with it too,
// but only warns, and would then still allocate what the chunk claims.
constexpr png_alloc_size_t kMaxChunkBytes = 16 * 1024 * 1024;

void readData(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (!source->fill(out, count)) png_error(png, "the file ends too early");
  // libpng reads each chunk header on its own, in one call.
  if (count == 8 && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR) {
    char reason[128];
    if (!source->chunkFits(out, reason, sizeof reason)) png_error(png, reason);
  }
}

}  // namespace

bool PngSource::fill(png_bytep out, std::size_t count) noexcept {
  try {
    const std::size_t got = file.readAt(offset, std::span(out, count));
    offset += got;
    if (got == count) return true;
    errors.keep("the file ends too early");
  } catch (...) {
    errors.thrown = std::current_exception();
  }
  return false;
}

// The chunk's data and CRC must fit. libpng allocates what a text, calibration or palette chunk
// claims before it reads a byte of it, so a short file claiming a gigabyte must end here.
// Critical chunks are never allocated for their length: libpng checks it against their fixed
// sizes, or streams them (the pixel data, of which a partial read of a cut file needs only the
// start).
bool PngSource::chunkFits(const png_byte* header, char* reason,
                          std::size_t reasonBytes) const noexcept {
  const std::uint32_t claimed = png_get_uint_32(header);
  const char* type = reinterpret_cast<const char*>(header + 4);
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Other bytes than letters are not a chunk type, which libpng refuses next.
  if (!std::all_of(type, type + 4, letter) || (type[0] >= 'A' && type[0] <= 'Z')) return true;
  const std::uint64_t left = file.size() - std::min(file.size(), offset);
  const std::uint64_t room = left - std::min<std::uint64_t>(left, 4);
  if (claimed <= room) return true;
  std::snprintf(reason, reasonBytes,
                "its %.4s chunk claims %" PRIu32 " bytes, more than the %" PRIu64
                " left for it in the file",
                type, claimed, room);
  return false;
}

PngReadStruct::PngReadStruct(PngErrors& errors) {
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
  if (info_ == nullptr) {
    png_destroy_read_struct(&png_, nullptr, nullptr);
    throw std::bad_alloc();
  }
}

PngReadStruct::~PngReadStruct() {
  png_destroy_read_struct(&png_, &info_, nullptr);
}

PngOpening::PngOpening(const std::string& fileName) : file_(fileName) {
  png_set_read_fn(png_, &source_, readData);
  // PNG's own limit on a side; the pixel count is ours to check.
  png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png_, kMaxChunkBytes);
  // Text and suggested-palette chunks are skipped unread (their CRCs still checked): nothing
  // here uses them, and libpng would keep every one, compressed text inflated, so that a
  // megabyte of small zTXt chunks took a gigabyte.
  png_set_chunk_cache_max(png_, 1);
  // A damaged ancillary chunk is as much a damaged file as a damaged critical one.
  png_set_crc_action(png_, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);

  const std::vector<std::uint8_t> signature = file_.readStart(8);
  if (signature.size() < 8 || png_sig_cmp(signature.data(), 0, 8) != 0) {
    failInvalidImage(fileName, "PNG file", "it does not start with the PNG signature");
  }
  source_.offset = 8;
  png_set_sig_bytes(png_, 8);
  if (!pngGuarded(png_, [&] { png_read_info(png_, info_); })) fail();

  const std::uint32_t width = png_get_image_width(png_, info_);
  const std::uint32_t height = png_get_image_height(png_, info_);
  checkPictureSize(fileName, &kPngFormat, width, height);
  checkClaim(width, height);
  samples_ = chooseSamples();
  if (!pngGuarded(png_, [&] { png_read_update_info(png_, info_); })) fail();
  rowBytes_ = png_get_rowbytes(png_, info_);
  if (rowBytes_ != std::size_t{width} * static_cast<std::size_t>(samples_.pixelBytes())) {
    failInvalidImage(fileName, "PNG file", "its rows do not decode to whole pixels");
  }
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
}

std::vector<std::uint8_t> PngOpening::iccProfile() const {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileBytes = 0;
  if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profileBytes) == 0) return {};
  return std::vector<std::uint8_t>(profile, profile + profileBytes);
}

void PngOpening::checkClaim(std::uint32_t width, std::uint32_t height) const {
  const std::uint64_t bits =
      std::uint64_t{png_get_bit_depth(png_, info_)} * png_get_channels(png_, info_) * width;
  const std::uint64_t claimed = ((bits + 7) / 8 + 1) * height;
  if (claimed > kMaxDeflateRatio * file_.size() + kSmallPictureBytes) {
    failInvalidImage(file_.name(), "PNG file",
                     "its " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels take " + std::to_string(claimed) +
                         " bytes, more than a file of " + std::to_string(file_.size()) +
                         " bytes can hold");
  }
}

SampleFormat PngOpening::chooseSamples() {
  const int colorType = png_get_color_type(png_, info_);
  const int depth = png_get_bit_depth(png_, info_);
  const bool transparent = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
  if (transparent) png_set_tRNS_to_alpha(png_);
  if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png_);
  const bool grey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparent;
  const SampleFormat samples{(grey ? 1 : 3) + (alpha ? 1 : 0),
                             depth == 16 ? SampleType::U16 : SampleType::U8};
  if (samples == kRgb8) png_set_bgr(png_);
  passes_ = png_set_interlace_handling(png_);
  return samples;
}

}  // namespace vorrelind::png_detail

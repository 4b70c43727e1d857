// The PNG row reader: libpng over an InputFile, every colour type and depth to the samples it
// holds (8-bit RGB as BGR), rows read top first and only as many as are wanted.

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "imaging/png/png_library.h"

namespace vorrelind {
namespace {

using png_detail::failPng;
using png_detail::PngErrors;
using png_detail::pngGuarded;

// Deflate never shrinks data by more than about 1032:1, so a file whose pixels would take more
// than this many times its size (plus room for a small picture's headers) claims pixels it cannot
// hold.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kSmallPictureBytes = 64 * 1024;
// The largest ICC profile libpng may inflate. libpng compares every chunk's length with it too,
// but only warns, and would then still allocate what the chunk claims.
constexpr png_alloc_size_t kMaxChunkBytes = 16 * 1024 * 1024;
// Rows read between two progress reports.
constexpr int kRowsPerReport = 16;

// The file as libpng reads it: sequentially, from our own offset.
struct PngSource {
  const InputFile& file;
  PngErrors& errors;
  std::uint64_t offset = 0;

  bool fill(png_bytep out, std::size_t count) noexcept {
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

  // Whether the ancillary chunk whose header was just read fits in what the file has left (its
  // data and CRC); else says why. libpng allocates what a text, calibration or palette chunk
  // claims before it reads a byte of it, so a short file claiming a gigabyte must end here.
  // Critical chunks are never allocated for their length: libpng checks it against their
  // fixed sizes, or streams them (the pixel data, of which a partial read of a cut file needs
  // only the start).
  bool chunkFits(const png_byte* header, std::span<char> reason) const noexcept {
    const std::uint32_t claimed = png_get_uint_32(header);
    const char* type = reinterpret_cast<const char*>(header + 4);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Other bytes than letters are not a chunk type, which libpng refuses next.
    if (!std::all_of(type, type + 4, letter) || (type[0] >= 'A' && type[0] <= 'Z')) return true;
    const std::uint64_t left = file.size() - std::min(file.size(), offset);
    const std::uint64_t room = left - std::min<std::uint64_t>(left, 4);
    if (claimed <= room) return true;
    std::snprintf(reason.data(), reason.size(),
                  "its %.4s chunk claims %" PRIu32 " bytes, more than the %" PRIu64
                  " left for it in the file",
                  type, claimed, room);
    return false;
  }
};

void readData(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (!source->fill(out, count)) png_error(png, "the file ends too early");
  // libpng reads each chunk header on its own, in one call.
  if (count == 8 && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR) {
    char reason[128];
    if (!source->chunkFits(out, reason)) png_error(png, reason);
  }
}

// libpng's reading state, freed however the opening ends.
class PngReadStruct {
 public:
  explicit PngReadStruct(PngErrors& errors) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, png_detail::pngError,
                                  png_detail::pngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::bad_alloc();
    }
  }
  ~PngReadStruct() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReadStruct(const PngReadStruct&) = delete;
  PngReadStruct& operator=(const PngReadStruct&) = delete;

  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

class PngReader final : public PictureRows {
 public:
  PngReader(const std::string& fileName, const RowsWanted& rowsWanted);

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }
  void readRows(const std::function<void(int first, int end)>& rowsRead) override;

 private:
  // Sets libpng's transformations from the header and gives the samples they make.
  SampleFormat chooseSamples();
  void checkClaim(std::uint32_t width, std::uint32_t height) const;
  void readProgressive(const std::function<void(int first, int end)>& rowsRead);
  void readInterlaced(const std::function<void(int first, int end)>& rowsRead);
  [[noreturn]] void fail() const { failPng(errors_, file_.name()); }

  InputFile file_;
  PngErrors errors_;
  PngSource source_{file_, errors_};
  PngReadStruct read_{errors_};
  png_structp png_ = read_.png();
  png_infop info_ = read_.info();
  std::unique_ptr<TBitmap> bitmap_;
  int height_ = 0;  // the file's
  int kept_ = 0;    // the bitmap's
  int passes_ = 1;
};

PngReader::PngReader(const std::string& fileName, const RowsWanted& rowsWanted) : file_(fileName) {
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
  const SampleFormat samples = chooseSamples();
  if (!pngGuarded(png_, [&] { png_read_update_info(png_, info_); })) fail();
  if (png_get_rowbytes(png_, info_) !=
      std::size_t{width} * static_cast<std::size_t>(samples.pixelBytes())) {
    failInvalidImage(fileName, "PNG file", "its rows do not decode to whole pixels");
  }

  height_ = static_cast<int>(height);
  kept_ = rowsWanted ? std::clamp(rowsWanted(static_cast<int>(width)), 0, height_) : height_;
  bitmap_ = std::make_unique<TBitmap>(static_cast<int>(width), kept_, samples);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileBytes = 0;
  if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profileBytes) != 0) {
    bitmap_->setIccProfile(std::vector<std::uint8_t>(profile, profile + profileBytes));
  }
}

void PngReader::checkClaim(std::uint32_t width, std::uint32_t height) const {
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

SampleFormat PngReader::chooseSamples() {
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

void PngReader::readRows(const std::function<void(int first, int end)>& rowsRead) {
  if (passes_ > 1) {
    readInterlaced(rowsRead);
  } else {
    readProgressive(rowsRead);
  }
  // A whole read also checks what follows the pixels (the last chunks' CRCs, IEND).
  if (kept_ == height_ && !pngGuarded(png_, [&] { png_read_end(png_, nullptr); })) fail();
}

void PngReader::readProgressive(const std::function<void(int first, int end)>& rowsRead) {
  std::vector<png_bytep> rows(kRowsPerReport);
  for (int first = 0; first < kept_; first += kRowsPerReport) {
    const int end = std::min(kept_, first + kRowsPerReport);
    for (int y = first; y < end; ++y)
      rows[static_cast<std::size_t>(y - first)] = bitmap_->scanLine(y);
    const auto count = static_cast<png_uint_32>(end - first);
    if (!pngGuarded(png_, [&] { png_read_rows(png_, rows.data(), nullptr, count); })) fail();
    if (rowsRead) rowsRead(first, end);
  }
}

void PngReader::readInterlaced(const std::function<void(int first, int end)>& rowsRead) {
  // Rows past the wanted ones still hold earlier passes' pixels the file sends before the last
  // pass reaches the wanted rows; they land here and are dropped.
  std::vector<std::uint8_t> scratch(png_get_rowbytes(png_, info_));
  for (int pass = 0; pass < passes_; ++pass) {
    const bool last = pass == passes_ - 1;
    const int end = last ? kept_ : height_;
    for (int first = 0; first < end; first += kRowsPerReport) {
      const int to = std::min(end, first + kRowsPerReport);
      const bool ok = pngGuarded(png_, [&] {
        for (int y = first; y < to; ++y) {
          png_read_row(png_, y < kept_ ? bitmap_->scanLine(y) : scratch.data(), nullptr);
        }
      });
      if (!ok) fail();
      if (last && rowsRead) rowsRead(first, to);
    }
  }
}

}  // namespace

std::unique_ptr<PictureRows> openPngRows(const std::string& fileName,
                                         const RowsWanted& rowsWanted) {
  return std::make_unique<PngReader>(fileName, rowsWanted);
}

}  // namespace vorrelind

// The PNG reduced reader: libpng decodes the rows one at a time into a row of our own, and only
// the kept rows' kept pixels stay. An interlaced file's passes each add pixels to a row, so the
// kept rows are held whole until the last pass has filled them.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_io.h"
#include "imaging/png/png_library.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using png_detail::failPng;
using png_detail::PngErrors;
using png_detail::pngGuarded;
using reduced_detail::checkKeepReading;
using reduced_detail::Picks;

// The whole read's bounds: deflate's largest ratio and the room a small picture's headers take,
// and the largest ancillary chunk libpng may hold.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kSmallPictureBytes = 64 * 1024;
constexpr png_alloc_size_t kMaxChunkBytes = 16 * 1024 * 1024;

struct PngSource {
  const InputFile& file;
  PngErrors& errors;
  std::uint64_t offset = 0;
};

void readData(png_structp png, png_bytep out, std::size_t count) {
  auto& source = *static_cast<PngSource*>(png_get_io_ptr(png));
  try {
    const std::size_t got = source.file.readAt(source.offset, std::span(out, count));
    source.offset += got;
    if (got == count) return;
    source.errors.keep("the file ends too early");
  } catch (...) {
    source.errors.thrown = std::current_exception();
  }
  png_error(png, "the file ends too early");
}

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

class ReducedPng final : public ReducedPictureRead {
 public:
  ReducedPng(const std::string& fileName, int boxWidth, int boxHeight) : file_(fileName) {
    png_set_read_fn(png_, &source_, readData);
    png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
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
    size_ = reducedSize(width_, height_, boxWidth, boxHeight);
  }

  int width() const noexcept override { return width_; }
  int height() const noexcept override { return height_; }
  std::uint64_t workBytes() const noexcept override {
    return file_.size() + rowBytes_ * static_cast<std::uint64_t>(height_);
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    const Picks picks(width_, height_, size_);
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, samples_);
    if (passes_ > 1) {
      readInterlaced(picks, *reduced, keepReading);
    } else {
      readProgressive(picks, *reduced, keepReading);
    }
    return reduced;
  }

 private:
  [[noreturn]] void fail() const { failPng(errors_, file_.name()); }

  void checkClaim(std::uint32_t width, std::uint32_t height) const {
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

  // The whole read's transformations and samples.
  SampleFormat chooseSamples() {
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

  // Rows up to the last kept one, each decoded into the same row.
  void readProgressive(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    std::vector<std::uint8_t> row(rowBytes_);
    for (int y = 0; y <= picks.rows().back(); ++y) {
      checkKeepReading(keepReading);
      if (!pngGuarded(png_, [&] { png_read_row(png_, row.data(), nullptr); })) fail();
      const int kept = picks.reducedRow(y);
      if (kept >= 0) picks.pickColumns(row.data(), samples_.pixelBytes(), reduced.scanLine(kept));
    }
  }

  void readInterlaced(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    std::vector<std::uint8_t> kept(rowBytes_ * picks.rows().size());
    std::vector<std::uint8_t> scratch(rowBytes_);
    for (int pass = 0; pass < passes_; ++pass) {
      for (int y = 0; y < height_; ++y) {
        if (y % 64 == 0) checkKeepReading(keepReading);
        const int at = picks.reducedRow(y);
        std::uint8_t* into =
            at >= 0 ? kept.data() + rowBytes_ * static_cast<std::size_t>(at) : scratch.data();
        if (!pngGuarded(png_, [&] { png_read_row(png_, into, nullptr); })) fail();
      }
    }
    for (int j = 0; j < size_.height; ++j) {
      picks.pickColumns(kept.data() + rowBytes_ * static_cast<std::size_t>(j),
                        samples_.pixelBytes(), reduced.scanLine(j));
    }
  }

  InputFile file_;
  PngErrors errors_;
  PngSource source_{file_, errors_};
  PngReadStruct read_{errors_};
  png_structp png_ = read_.png();
  png_infop info_ = read_.info();
  SampleFormat samples_;
  std::size_t rowBytes_ = 0;
  int width_ = 0;
  int height_ = 0;
  int passes_ = 1;
  ReducedSize size_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedPng(const std::string& fileName, int boxWidth,
                                                   int boxHeight) {
  return std::make_unique<ReducedPng>(fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind

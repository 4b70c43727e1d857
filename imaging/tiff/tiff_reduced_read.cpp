// The TIFF reduced reader: only the strips, or rows of tiles, that hold kept rows are decoded (a
// picture stored as one large strip row by row up to its last kept row), and each kept row is
// converted as the whole read converts it before its kept pixels are taken. Colours libtiff must
// convert itself (CMYK, Lab, YCbCr outside JPEG) are read whole and then reduced.

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/reduced_readers.h"
#include "imaging/tiff/tiff_io.h"
#include "imaging/tiff/tiff_library.h"
#include "imaging/tiff/tiff_samples.h"

namespace vorrelind {
namespace {

using reduced_detail::checkKeepReading;
using reduced_detail::Picks;
using tiff_detail::StoredSamples;

// As the whole read: a strip whose decoded rows take more than this is read a row at a time.
constexpr std::uint64_t kMaxStripBuffer = std::uint64_t{64} << 20;
// The most bytes of decoded rows a file's byte may hold under any compression but PackBits (128)
// or none (1).
constexpr std::uint64_t kMaxCompressionRatio = 4096;

enum class Layout { Strips, Scanlines, Tiles, ConvertedByLibtiff };

// REQUIRES: the whole reader accepted the file's headers, so only what they hold is read here.
class ReducedTiff final : public ReducedPictureRead {
 public:
  ReducedTiff(const std::string& fileName, int boxWidth, int boxHeight)
      : name_(fileName), file_(fileName) {
    stream_.input = &file_;
    tiff_ = tiff_detail::openTiffStream(stream_, name_, "r");
    if (!tiff_) fail("libtiff cannot open it");
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff(), TIFFTAG_IMAGELENGTH, &height);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    size_ = reducedSize(width_, height_, boxWidth, boxHeight);
    chooseSamples();
    if (layout_ == Layout::ConvertedByLibtiff) return;
    scanline_ = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff()));
    if (TIFFIsTiled(tiff())) {
      layout_ = Layout::Tiles;
      bandRows_ = static_cast<int>(field<std::uint32_t>(TIFFTAG_TILELENGTH));
    } else {
      bandRows_ = static_cast<int>(std::clamp<std::uint32_t>(
          field<std::uint32_t>(TIFFTAG_ROWSPERSTRIP), 1, static_cast<std::uint32_t>(height_)));
      const bool large =
          static_cast<std::uint64_t>(bandRows_) * scanline_ > kMaxStripBuffer && !stored_.separate;
      layout_ = large ? Layout::Scanlines : Layout::Strips;
    }
    if (bandRows_ <= 0 || scanline_ == 0) fail("its rows have no size");
    checkClaim();
  }

  // Whether libtiff's own conversion is needed, which reads pieces of rows, not rows.
  bool convertedByLibtiff() const noexcept { return layout_ == Layout::ConvertedByLibtiff; }

  int width() const noexcept override { return width_; }
  int height() const noexcept override { return height_; }
  std::uint64_t workBytes() const noexcept override {
    const std::vector<int> rows = reducedPicks(height_, size_.height);
    if (layout_ == Layout::Scanlines)
      return scanline_ * static_cast<std::uint64_t>(rows.back() + 1);
    std::uint64_t bands = 0;
    int last = -1;
    for (const int y : rows) {
      if (y / bandRows_ != last) ++bands;
      last = y / bandRows_;
    }
    return bands * static_cast<std::uint64_t>(bandRows_) * scanline_ * planes();
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    const Picks picks(width_, height_, size_);
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, stored_.out);
    converted_.resize(static_cast<std::size_t>(width_) *
                      static_cast<std::size_t>(stored_.out.pixelBytes()));
    if (layout_ == Layout::Scanlines) {
      readScanlines(picks, *reduced, keepReading);
    } else {
      readBands(picks, *reduced, keepReading);
    }
    return reduced;
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    tiff_detail::failTiffRead(stream_, name_, reason);
  }

  TIFF* tiff() const noexcept { return tiff_.get(); }

  template <typename T>
  T field(ttag_t tag) const {
    T value{};
    TIFFGetFieldDefaulted(tiff(), tag, &value);
    return value;
  }

  std::uint64_t planes() const noexcept {
    return stored_.separate ? static_cast<std::uint64_t>(stored_.samplesPerPixel) : 1;
  }

  // As the whole read: a file whose rows take more than its bytes can hold is refused, before
  // rows up to the last kept one are decoded.
  void checkClaim() const {
    const auto compression = field<std::uint16_t>(TIFFTAG_COMPRESSION);
    const std::uint64_t ratio = compression == COMPRESSION_NONE       ? 1
                                : compression == COMPRESSION_PACKBITS ? 128
                                                                      : kMaxCompressionRatio;
    const std::uint64_t claimed = scanline_ * planes() * static_cast<std::uint64_t>(height_);
    if (claimed / ratio > file_.size()) {
      failInvalidImage(name_, "TIFF file",
                       "it claims " + std::to_string(width_) + " x " + std::to_string(height_) +
                           " pixels, more than its " + std::to_string(file_.size()) +
                           " bytes can hold");
    }
  }

  // The samples as the whole read holds them.
  void chooseSamples() {
    const auto bits = field<std::uint16_t>(TIFFTAG_BITSPERSAMPLE);
    const auto format = field<std::uint16_t>(TIFFTAG_SAMPLEFORMAT);
    std::uint16_t photometric = 0;
    TIFFGetField(tiff(), TIFFTAG_PHOTOMETRIC, &photometric);
    stored_.width = width_;
    stored_.samplesPerPixel = field<std::uint16_t>(TIFFTAG_SAMPLESPERPIXEL);
    stored_.bits = bits;
    stored_.separate = field<std::uint16_t>(TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
        stored_.invert = true;
        [[fallthrough]];
      case PHOTOMETRIC_MINISBLACK:
        stored_.colours = 1;
        break;
      case PHOTOMETRIC_RGB:
        stored_.colours = 3;
        break;
      case PHOTOMETRIC_PALETTE:
        return choosePalette();
      case PHOTOMETRIC_YCBCR:
        if (field<std::uint16_t>(TIFFTAG_COMPRESSION) == COMPRESSION_JPEG) {
          TIFFSetField(tiff(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
          stored_.colours = 3;
          break;
        }
        layout_ = Layout::ConvertedByLibtiff;
        return;
      default:
        layout_ = Layout::ConvertedByLibtiff;
        return;
    }
    SampleType type = SampleType::U8;
    if (format == SAMPLEFORMAT_UINT && bits == 16) type = SampleType::U16;
    if (format == SAMPLEFORMAT_IEEEFP) type = bits == 16 ? SampleType::F16 : SampleType::F32;
    stored_.alpha = stored_.samplesPerPixel > stored_.colours && firstExtraIsAlpha();
    stored_.out = SampleFormat{stored_.colours + (stored_.alpha ? 1 : 0), type};
  }

  bool firstExtraIsAlpha() const {
    std::uint16_t count = 0;
    const std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff(), TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0) return true;
    return kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
  }

  void choosePalette() {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr) {
      fail("it has a palette picture without a colour map");
    }
    stored_.palette = true;
    stored_.colours = 1;
    stored_.map = {red, green, blue};
    const std::size_t entries = std::size_t{1} << stored_.bits;
    stored_.map8 = true;
    for (std::size_t i = 0; i < entries; ++i) {
      if (red[i] > 255 || green[i] > 255 || blue[i] > 255) stored_.map8 = false;
    }
    stored_.out = kRgb8;
  }

  // Converts a decoded row, whose planes lie planeBytes apart from `row`, and keeps its pixels.
  void keepRow(const Picks& picks, const std::uint8_t* row, std::uint64_t planeBytes, int kept,
               TBitmap& reduced) {
    std::vector<const std::uint8_t*> rowPlanes(planes());
    for (std::uint64_t p = 0; p < planes(); ++p) rowPlanes[p] = row + p * planeBytes;
    tiff_detail::convertStoredRow(stored_, rowPlanes.data(), converted_.data());
    picks.pickColumns(converted_.data(), stored_.out.pixelBytes(), reduced.scanLine(kept));
  }

  void readScanlines(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    std::vector<std::uint8_t> row(scanline_);
    // Compressed rows come one after the other: every row up to the last kept one is decoded.
    for (int y = 0; y <= picks.rows().back(); ++y) {
      checkKeepReading(keepReading);
      if (TIFFReadScanline(tiff(), row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
        fail("row " + std::to_string(y) + " cannot be decoded");
      }
      const int kept = picks.reducedRow(y);
      if (kept >= 0) keepRow(picks, row.data(), 0, kept, reduced);
    }
  }

  // Strips or rows of tiles, each decoded once up to its last kept row.
  void readBands(const Picks& picks, TBitmap& reduced, const KeepReading& keepReading) {
    const std::uint64_t planeBytes =
        static_cast<std::uint64_t>(std::min(bandRows_, height_)) * scanline_;
    std::vector<std::uint8_t> band(planeBytes * planes());
    const std::vector<int>& rows = picks.rows();
    for (std::size_t j = 0; j < rows.size();) {
      checkKeepReading(keepReading);
      const int first = rows[j] / bandRows_ * bandRows_;
      std::size_t end = j;
      while (end < rows.size() && rows[end] < first + bandRows_) ++end;
      const int count = rows[end - 1] - first + 1;
      for (std::uint64_t p = 0; p < planes(); ++p) {
        std::uint8_t* into = band.data() + p * planeBytes;
        if (layout_ == Layout::Tiles) {
          readTileRow(first, count, static_cast<std::uint16_t>(p), into);
        } else {
          readStrip(first, count, static_cast<std::uint16_t>(p), into);
        }
      }
      for (; j < end; ++j) {
        const std::uint64_t offset = static_cast<std::uint64_t>(rows[j] - first) * scanline_;
        keepRow(picks, band.data() + offset, planeBytes, static_cast<int>(j), reduced);
      }
    }
  }

  void readStrip(int first, int count, std::uint16_t plane, std::uint8_t* into) {
    const std::uint32_t strip = TIFFComputeStrip(tiff(), static_cast<std::uint32_t>(first), plane);
    if (TIFFReadEncodedStrip(tiff(), strip, into,
                             static_cast<tmsize_t>(static_cast<std::uint64_t>(count) * scanline_)) <
        0) {
      fail("strip " + std::to_string(strip) + " cannot be decoded");
    }
  }

  void readTileRow(int first, int count, std::uint16_t plane, std::uint8_t* into) {
    const auto tileWidth = field<std::uint32_t>(TIFFTAG_TILEWIDTH);
    if (tileWidth == 0) fail("its tiles have no size");
    const auto tileRowBytes = static_cast<std::uint64_t>(TIFFTileRowSize64(tiff()));
    tile_.resize(static_cast<std::size_t>(TIFFTileSize64(tiff())));
    const std::uint64_t pixelBits =
        static_cast<std::uint64_t>(stored_.bits) * (stored_.separate ? 1 : stored_.samplesPerPixel);
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width_); x += tileWidth) {
      const std::uint32_t index =
          TIFFComputeTile(tiff(), x, static_cast<std::uint32_t>(first), 0, plane);
      if (TIFFReadEncodedTile(tiff(), index, tile_.data(),
                              static_cast<tmsize_t>(tileRowBytes * count)) < 0) {
        fail("tile " + std::to_string(index) + " cannot be decoded");
      }
      // Tiles are 16 pixels wide or a multiple: each starts on a byte.
      const std::uint64_t at = x * pixelBits / 8;
      const std::uint64_t bytes = std::min(tileRowBytes, scanline_ - at);
      for (int r = 0; r < count; ++r) {
        std::memcpy(into + static_cast<std::uint64_t>(r) * scanline_ + at,
                    tile_.data() + static_cast<std::uint64_t>(r) * tileRowBytes, bytes);
      }
    }
  }

  std::string name_;
  InputFile file_;
  tiff_detail::TiffStream stream_;
  tiff_detail::TiffHandle tiff_;
  int width_ = 0;
  int height_ = 0;
  ReducedSize size_;
  StoredSamples stored_;
  Layout layout_ = Layout::Strips;
  int bandRows_ = 1;  // rows of a strip or of a row of tiles
  std::uint64_t scanline_ = 0;
  std::vector<std::uint8_t> converted_;
  std::vector<std::uint8_t> tile_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedTiff(const std::string& fileName, int boxWidth,
                                                    int boxHeight) {
  // The whole reader's checks of the headers, without reading a row.
  openTiffRows(fileName, [](int) { return 0; });
  auto reduced = std::make_unique<ReducedTiff>(fileName, boxWidth, boxHeight);
  if (reduced->convertedByLibtiff()) {
    return openReducedWhole(&kTiffFormat, fileName, boxWidth, boxHeight);
  }
  return reduced;
}

}  // namespace vorrelind

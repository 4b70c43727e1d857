// The TIFF row reader: the first directory's header, checked and turned into a bitmap, then only
// the strips or tiles that hold the rows wanted, decoded by libtiff a strip (or a row of tiles) at
// a time.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/pixel_memory.h"
#include "imaging/tiff/tiff_claims.h"
#include "imaging/tiff/tiff_io.h"
#include "imaging/tiff/tiff_library.h"
#include "imaging/tiff/tiff_samples.h"

namespace vorrelind {
namespace {

using tiff_detail::StoredSamples;
using tiff_detail::TiffHandle;
using tiff_detail::TiffStream;

// A strip whose decoded rows take more than this is read a row at a time instead, so that a
// picture stored as one large strip is not held twice.
constexpr std::uint64_t kMaxStripBuffer = std::uint64_t{64} << 20;
// A tile larger than this is refused: no writer makes them, and a forged one would cost its size.
constexpr std::uint64_t kMaxTileBytes = std::uint64_t{64} << 20;
// Rows of the bitmap between two progress reports.
constexpr std::uint64_t kReportBytes = 256 * 1024;
// The pixels libtiff converts to RGBA at a time.
constexpr std::uint64_t kRgbaPiecePixels = 256 * 1024;
// The most bytes of decoded rows a file's byte may hold: deflate reaches about 1000, LZW a little
// more, PackBits 128, and a file without compression holds its rows as they are.
constexpr std::uint64_t kMaxCompressionRatio = 4096;

std::uint64_t maxRatio(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 128;
    default:
      return kMaxCompressionRatio;
  }
}

enum class Path { Strips, Scanlines, Tiles, Rgba };

class TiffRows final : public PictureRows {
 public:
  TiffRows(const std::string& fileName, const RowsWanted& rowsWanted)
      : name_(fileName), file_(fileName) {
    stream_.input = &file_;
    tiff_detail::checkTagClaims(file_, name_);
    tiff_ = tiff_detail::openTiffStream(stream_, name_, "r");
    if (!tiff_) fail("libtiff cannot open it");
    readHeader(rowsWanted);
  }

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }

  void readRows(const std::function<void(int first, int end)>& rowsRead) override {
    rowsRead_ = rowsRead;
    reported_ = 0;
    switch (path_) {
      case Path::Strips:
        return readStrips();
      case Path::Scanlines:
        return readScanlines();
      case Path::Tiles:
        return readTiles();
      case Path::Rgba:
        return readRgba();
    }
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    tiff_detail::failTiffRead(stream_, name_, reason);
  }
  // Refuses with our own reason, whatever libtiff said before.
  [[noreturn]] void refuse(const std::string& reason) const {
    failInvalidImage(name_, "TIFF file", reason);
  }
  // Refuses a well-formed file in a form this program does not read.
  [[noreturn]] void unsupported(const std::string& what) const {
    tiff_detail::failUnsupported(name_, what);
  }

  TIFF* tiff() const noexcept { return tiff_.get(); }

  template <typename T>
  T field(ttag_t tag) const {
    T value{};
    TIFFGetFieldDefaulted(tiff(), tag, &value);
    return value;
  }

  void readHeader(const RowsWanted& rowsWanted) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tiff(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff(), TIFFTAG_IMAGELENGTH, &height) != 1) {
      fail("it gives no picture size");
    }
    checkPictureSize(name_, &kTiffFormat, width, height);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    rows_ = rowsWanted ? std::clamp(rowsWanted(width_), 0, height_) : height_;

    compression_ = field<std::uint16_t>(TIFFTAG_COMPRESSION);
    if (TIFFIsCODECConfigured(compression_) != 1) unsupported(compressionWords());
    chooseSamples();
    checkClaim();
    choosePath();
    checkBlocks();

    bitmap_ = std::make_unique<TBitmap>(width_, rows_, stored_.out);
    std::uint32_t iccSize = 0;
    const void* icc = nullptr;
    if (TIFFGetField(tiff(), TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && icc != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(icc);
      bitmap_->setIccProfile({bytes, bytes + iccSize});
    }
  }

  void chooseSamples() {
    const auto bits = field<std::uint16_t>(TIFFTAG_BITSPERSAMPLE);
    const auto samples = field<std::uint16_t>(TIFFTAG_SAMPLESPERPIXEL);
    const auto format = field<std::uint16_t>(TIFFTAG_SAMPLEFORMAT);
    std::uint16_t photometric = 0;
    if (TIFFGetField(tiff(), TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
      refuse("it does not say how its samples make colours (no photometric tag)");
    }
    stored_.width = width_;
    stored_.samplesPerPixel = samples;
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
        if (compression_ == COMPRESSION_JPEG) {
          // libjpeg turns it into RGB, upsampled.
          TIFFSetField(tiff(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
          stored_.colours = 3;
          break;
        }
        return chooseRgba();
      default:
        return chooseRgba();
    }
    if (samples < stored_.colours) {
      refuse("it has " + std::to_string(samples) + " samples a pixel, too few for its colours");
    }
    SampleType type = SampleType::U8;
    if (format == SAMPLEFORMAT_UINT && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
      type = SampleType::U8;
    } else if (format == SAMPLEFORMAT_UINT && bits == 16) {
      type = SampleType::U16;
    } else if (format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32 || bits == 64)) {
      // Doubles are held as floats: nothing this program makes of a picture needs more.
      type = bits == 16 ? SampleType::F16 : SampleType::F32;
    } else {
      unsupported(std::to_string(bits) + "-bit " + formatWords(format) + " samples");
    }
    if (stored_.invert && (type == SampleType::F16 || type == SampleType::F32)) {
      unsupported("float grey samples that have 0 as white");
    }
    const std::uint16_t extra = samples > stored_.colours ? firstExtraKind() : kNoExtra;
    stored_.alpha = extra == EXTRASAMPLE_ASSOCALPHA || extra == EXTRASAMPLE_UNASSALPHA;
    stored_.associated = extra == EXTRASAMPLE_ASSOCALPHA;
    stored_.out = SampleFormat{stored_.colours + (stored_.alpha ? 1 : 0), type};
  }

  static std::string formatWords(std::uint16_t format) {
    switch (format) {
      case SAMPLEFORMAT_UINT:
        return "unsigned integer";
      case SAMPLEFORMAT_INT:
        return "signed integer";
      case SAMPLEFORMAT_IEEEFP:
        return "float";
      case SAMPLEFORMAT_VOID:
        return "untyped";
      case SAMPLEFORMAT_COMPLEXINT:
        return "complex integer";
      case SAMPLEFORMAT_COMPLEXIEEEFP:
        return "complex float";
      default:
        return "sample format " + std::to_string(format);
    }
  }

  std::string compressionWords() const {
    const TIFFCodec* codec = TIFFFindCODEC(compression_);
    if (codec != nullptr && codec->name != nullptr)
      return std::string(codec->name) + " compression";
    return "compression " + std::to_string(compression_);
  }

  static constexpr std::uint16_t kNoExtra = 0xFFFF;

  // What the first sample past the colours is. A file that does not say has unassociated alpha
  // there.
  std::uint16_t firstExtraKind() const {
    std::uint16_t count = 0;
    const std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff(), TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0) {
      return EXTRASAMPLE_UNASSALPHA;
    }
    return kinds[0];
  }

  void choosePalette() {
    const int bits = stored_.bits;
    const auto format = field<std::uint16_t>(TIFFTAG_SAMPLEFORMAT);
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || format != SAMPLEFORMAT_UINT) {
      unsupported(std::to_string(bits) + "-bit " + formatWords(format) + " palette indexes");
    }
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff(), TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr) {
      fail("it has a palette picture without a colour map");
    }
    stored_.palette = true;
    stored_.colours = 1;
    stored_.map = {red, green, blue};
    // Some writers store 8-bit entries; a map with no entry past 255 is taken as one of those.
    const std::size_t entries = std::size_t{1} << bits;
    stored_.map8 = true;
    for (std::size_t i = 0; i < entries; ++i) {
      if (red[i] > 255 || green[i] > 255 || blue[i] > 255) stored_.map8 = false;
    }
    stored_.out = kRgb8;
  }

  // CMYK, CIE Lab, YCbCr outside JPEG and the like: libtiff's own conversion to 8-bit RGBA.
  void chooseRgba() {
    char reason[1024] = "";
    if (TIFFRGBAImageOK(tiff(), reason) != 1) {
      unsupported(std::string("colours libtiff cannot convert (") + reason + ")");
    }
    path_ = Path::Rgba;
    stored_.out = SampleFormat{4, SampleType::U8};
  }

  // The planes read: of a file with one plane per sample, only those of the samples kept (libtiff
  // picks its own for the RGBA conversion), however many extra samples it has.
  std::uint64_t planes() const noexcept {
    if (!stored_.separate) return 1;
    if (path_ == Path::Rgba) return static_cast<std::uint64_t>(stored_.samplesPerPixel);
    return stored_.palette ? 1 : static_cast<std::uint64_t>(stored_.out.channels);
  }

  // A file that claims more rows than its bytes could hold is refused before the bitmap is made.
  void checkClaim() {
    scanline_ = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff()));
    if (scanline_ == 0) fail("its rows have no size");
    const std::uint64_t claimed = scanline_ * planes() * static_cast<std::uint64_t>(rows_);
    const std::uint64_t size = file_.size();
    const std::uint64_t ratio = maxRatio(compression_);
    if (claimed / ratio > size) {
      refuse("it claims " + std::to_string(width_) + " x " + std::to_string(height_) +
             " pixels, more than its " + std::to_string(size) + " bytes can hold");
    }
  }

  // The compressed strips or tiles that hold the rows wanted must lie inside the file: libtiff
  // would find out only once the bitmap and its buffers are made. Uncompressed rows are read only
  // as far as they go, and checkClaim holds them to the file's size. Old-style JPEG reads its
  // stream through a small buffer of its own, and its writers' byte counts are often wrong.
  void checkBlocks() const {
    if (compression_ == COMPRESSION_NONE || compression_ == COMPRESSION_OJPEG || rows_ == 0) {
      return;
    }
    const bool tiled = TIFFIsTiled(tiff()) != 0;
    const auto lastRow = static_cast<std::uint32_t>(rows_ - 1);
    const std::uint32_t across =
        tiled ? TIFFComputeTile(tiff(), static_cast<std::uint32_t>(width_ - 1), 0, 0, 0) + 1 : 1;
    for (std::uint64_t p = 0; p < planes(); ++p) {
      const auto plane = static_cast<std::uint16_t>(p);
      const std::uint32_t first =
          tiled ? TIFFComputeTile(tiff(), 0, 0, 0, plane) : TIFFComputeStrip(tiff(), 0, plane);
      const std::uint32_t last = tiled ? TIFFComputeTile(tiff(), 0, lastRow, 0, plane) + across - 1
                                       : TIFFComputeStrip(tiff(), lastRow, plane);
      for (std::uint32_t block = first; block <= last; ++block) checkBlock(tiled, block);
    }
  }

  void checkBlock(bool tiled, std::uint32_t block) const {
    const std::uint64_t size = file_.size();
    const std::uint64_t offset = TIFFGetStrileOffset(tiff(), block);
    const std::uint64_t bytes = TIFFGetStrileByteCount(tiff(), block);
    if (offset > size || bytes > size - offset) {
      refuse(std::string(tiled ? "tile " : "strip ") + std::to_string(block) + " claims " +
             std::to_string(bytes) + " bytes at byte " + std::to_string(offset) +
             ", past the end of its " + std::to_string(size) + " bytes");
    }
  }

  void choosePath() {
    if (path_ == Path::Rgba) return;
    if (TIFFIsTiled(tiff())) {
      const std::uint64_t tileBytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff()));
      if (tileBytes == 0) fail("its tiles have no size");
      if (tileBytes > kMaxTileBytes) {
        unsupported("tiles of " + std::to_string(tileBytes) + " bytes (more than " +
                    std::to_string(kMaxTileBytes) + ")");
      }
      path_ = Path::Tiles;
      return;
    }
    const std::uint64_t stripRows = std::min<std::uint64_t>(rowsPerStrip(), rows_);
    path_ = stripRows * scanline_ > kMaxStripBuffer && !stored_.separate ? Path::Scanlines
                                                                         : Path::Strips;
  }

  std::uint32_t rowsPerStrip() const {
    const auto rows = field<std::uint32_t>(TIFFTAG_ROWSPERSTRIP);
    return std::clamp<std::uint32_t>(rows, 1, static_cast<std::uint32_t>(height_));
  }

  // Zeroed memory for decoded rows, strips or tiles; a large buffer is touched only as far as
  // libtiff decodes into it, so a file that claims more than it holds costs little of it.
  static PixelMemory buffer(std::uint64_t bytes) {
    if (bytes > SIZE_MAX) throw std::bad_alloc();
    return PixelMemory::required(static_cast<std::size_t>(bytes));
  }

  // Tells the caller rows [0, end) are read, every kReportBytes of rows and at the end.
  void rowsDone(int end) {
    if (!rowsRead_) return;
    const bool last = end == rows_;
    if (!last && static_cast<std::uint64_t>(end - reported_) * bitmap_->stride() < kReportBytes) {
      return;
    }
    reported_ = end;
    rowsRead_(0, end);
  }

  void convertBand(const PixelMemory& band, std::uint64_t planeBytes, int first, int count) {
    std::vector<const std::uint8_t*> rowPlanes(planes());
    for (int r = 0; r < count; ++r) {
      for (std::uint64_t p = 0; p < planes(); ++p) {
        rowPlanes[p] = band.get() + p * planeBytes + static_cast<std::uint64_t>(r) * scanline_;
      }
      tiff_detail::convertStoredRow(stored_, rowPlanes.data(), bitmap_->scanLine(first + r));
    }
    rowsDone(first + count);
  }

  void readStrips() {
    const int stripRows = static_cast<int>(rowsPerStrip());
    const std::uint64_t planeBytes =
        static_cast<std::uint64_t>(std::min(stripRows, rows_)) * scanline_;
    const PixelMemory band = buffer(planeBytes * planes());
    for (int first = 0; first < rows_; first += stripRows) {
      const int count = std::min(stripRows, rows_ - first);
      for (std::uint64_t p = 0; p < planes(); ++p) {
        const std::uint32_t strip = TIFFComputeStrip(tiff(), static_cast<std::uint32_t>(first),
                                                     static_cast<std::uint16_t>(p));
        // Only the rows wanted are decoded from the last strip.
        if (TIFFReadEncodedStrip(
                tiff(), strip, band.get() + p * planeBytes,
                static_cast<tmsize_t>(static_cast<std::uint64_t>(count) * scanline_)) < 0) {
          fail("strip " + std::to_string(strip) + " cannot be decoded");
        }
      }
      convertBand(band, planeBytes, first, count);
    }
  }

  void readScanlines() {
    const PixelMemory row = stored_.copiesRows() ? PixelMemory() : buffer(scanline_);
    for (int y = 0; y < rows_; ++y) {
      std::uint8_t* into = row.get() == nullptr ? bitmap_->scanLine(y) : row.get();
      if (TIFFReadScanline(tiff(), into, static_cast<std::uint32_t>(y), 0) < 0) {
        fail("row " + std::to_string(y) + " cannot be decoded");
      }
      if (row.get() != nullptr) {
        const std::uint8_t* planes[] = {row.get()};
        tiff_detail::convertStoredRow(stored_, planes, bitmap_->scanLine(y));
      }
      rowsDone(y + 1);
    }
  }

  void readTiles() {
    const auto tileWidth = field<std::uint32_t>(TIFFTAG_TILEWIDTH);
    const auto tileLength = field<std::uint32_t>(TIFFTAG_TILELENGTH);
    if (tileWidth == 0 || tileLength == 0) fail("its tiles have no size");
    const auto tileRowBytes = static_cast<std::uint64_t>(TIFFTileRowSize64(tiff()));
    const std::uint64_t tileBytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff()));
    const int bandRows = static_cast<int>(std::min<std::uint64_t>(tileLength, rows_));
    const std::uint64_t planeBytes = static_cast<std::uint64_t>(bandRows) * scanline_;
    const PixelMemory band = buffer(planeBytes * planes());
    const PixelMemory tile = buffer(tileBytes);
    const std::uint64_t pixelBits =
        static_cast<std::uint64_t>(stored_.bits) * (stored_.separate ? 1 : stored_.samplesPerPixel);
    for (int first = 0; first < rows_; first += bandRows) {
      const int count = std::min(bandRows, rows_ - first);
      for (std::uint64_t p = 0; p < planes(); ++p) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width_); x += tileWidth) {
          const std::uint32_t index = TIFFComputeTile(tiff(), x, static_cast<std::uint32_t>(first),
                                                      0, static_cast<std::uint16_t>(p));
          if (TIFFReadEncodedTile(tiff(), index, tile.get(),
                                  static_cast<tmsize_t>(tileRowBytes * count)) < 0) {
            fail("tile " + std::to_string(index) + " cannot be decoded");
          }
          // Tiles are 16 pixels wide or a multiple: each starts on a byte.
          const std::uint64_t at = x * pixelBits / 8;
          const std::uint64_t bytes = std::min(tileRowBytes, scanline_ - at);
          for (int r = 0; r < count; ++r) {
            std::memcpy(
                band.get() + p * planeBytes + static_cast<std::uint64_t>(r) * scanline_ + at,
                tile.get() + static_cast<std::uint64_t>(r) * tileRowBytes, bytes);
          }
        }
      }
      convertBand(band, planeBytes, first, count);
    }
  }

  void readRgba() {
    char reason[1024] = "";
    TIFFRGBAImage image{};
    if (TIFFRGBAImageBegin(&image, tiff(), 1, reason) != 1) {
      refuse(std::string("its colours cannot be converted (") + reason + ")");
    }
    struct End {
      TIFFRGBAImage* image;
      ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    image.req_orientation = ORIENTATION_TOPLEFT;
    const std::uint64_t rowPixels = static_cast<std::uint64_t>(width_);
    const int pieceRows = static_cast<int>(std::clamp<std::uint64_t>(
        kRgbaPiecePixels / rowPixels, 1, static_cast<std::uint64_t>(std::max(rows_, 1))));
    std::vector<std::uint32_t> raster(rowPixels * static_cast<std::uint64_t>(pieceRows));
    for (int first = 0; first < rows_; first += pieceRows) {
      const int count = std::min(pieceRows, rows_ - first);
      image.row_offset = first;
      image.col_offset = 0;
      if (TIFFRGBAImageGet(&image, raster.data(), static_cast<std::uint32_t>(width_),
                           static_cast<std::uint32_t>(count)) != 1) {
        fail("rows from " + std::to_string(first) + " cannot be decoded");
      }
      for (int r = 0; r < count; ++r) {
        std::uint8_t* out = bitmap_->scanLine(first + r);
        const std::uint32_t* in = raster.data() + static_cast<std::uint64_t>(r) * rowPixels;
        for (std::uint64_t x = 0; x < rowPixels; ++x, out += 4) {
          out[0] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
          out[1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
          out[2] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
          out[3] = static_cast<std::uint8_t>(TIFFGetA(in[x]));
        }
      }
      rowsDone(first + count);
    }
  }

  std::string name_;
  InputFile file_;
  TiffStream stream_;
  TiffHandle tiff_;
  int width_ = 0;
  int height_ = 0;
  int rows_ = 0;
  std::uint16_t compression_ = COMPRESSION_NONE;
  std::uint64_t scanline_ = 0;
  StoredSamples stored_;
  Path path_ = Path::Strips;
  std::unique_ptr<TBitmap> bitmap_;
  std::function<void(int, int)> rowsRead_;
  int reported_ = 0;
};

}  // namespace

std::unique_ptr<PictureRows> openTiffRows(const std::string& fileName,
                                          const RowsWanted& rowsWanted) {
  return std::make_unique<TiffRows>(fileName, rowsWanted);
}

}  // namespace vorrelind

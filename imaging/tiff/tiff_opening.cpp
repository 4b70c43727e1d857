#include "imaging/tiff/tiff_opening.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "imaging/errors.h"
#include "imaging/tiff/tiff_claims.h"
#include "imaging/tiff/tiff_io.h"

namespace vorrelind::tiff_detail {
namespace {

// A strip whose decoded rows take more than this is read a row at a time instead, so that a
// picture stored as one large strip is not held twice.
constexpr std::uint64_t kMaxStripBuffer = std::uint64_t{64} << 20;
// A tile larger than this is refused: no writer makes them, and a forged one would cost its size.
constexpr std::uint64_t kMaxTileBytes = std::uint64_t{64} << 20;
// The most bytes of decoded rows a file's byte may hold: deflate reaches about 1000, LZW a little
// more, PackBits 128, and a file without compression holds its rows as they are.
constexpr std::uint64_t kMaxCompressionRatio = 4096;

constexpr std::uint16_t kNoExtra = 0xFFFF;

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

std::string formatWords(std::uint16_t format) {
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

}  // namespace

TiffOpening::TiffOpening(const std::string& fileName, const RowsWanted& rowsWanted)
    : name_(fileName), file_(fileName) {
  stream_.input = &file_;
  checkTagClaims(file_, name_);
  tiff_ = openTiffStream(stream_, name_, "r");
  if (!tiff_) fail("libtiff cannot open it");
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
}

std::vector<std::uint8_t> TiffOpening::iccProfile() const {
  std::uint32_t iccSize = 0;
  const void* icc = nullptr;
  if (TIFFGetField(tiff(), TIFFTAG_ICCPROFILE, &iccSize, &icc) != 1 || icc == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(icc);
  return {bytes, bytes + iccSize};
}

void TiffOpening::fail(const std::string& reason) const {
  failTiffRead(stream_, name_, reason);
}

void TiffOpening::refuse(const std::string& reason) const {
  failInvalidImage(name_, "TIFF file", reason);
}

void TiffOpening::unsupported(const std::string& what) const {
  failUnsupportedImage(name_, "TIFF", what);
}

void TiffOpening::chooseSamples() {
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

std::string TiffOpening::compressionWords() const {
  const TIFFCodec* codec = TIFFFindCODEC(compression_);
  if (codec != nullptr && codec->name != nullptr) return std::string(codec->name) + " compression";
  return "compression " + std::to_string(compression_);
}

// What the first sample past the colours is. A file that does not say has unassociated alpha
// there.
std::uint16_t TiffOpening::firstExtraKind() const {
  std::uint16_t count = 0;
  const std::uint16_t* kinds = nullptr;
  if (TIFFGetField(tiff(), TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0) {
    return EXTRASAMPLE_UNASSALPHA;
  }
  return kinds[0];
}

void TiffOpening::choosePalette() {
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
void TiffOpening::chooseRgba() {
  char reason[1024] = "";
  if (TIFFRGBAImageOK(tiff(), reason) != 1) {
    unsupported(std::string("colours libtiff cannot convert (") + reason + ")");
  }
  path_ = TiffPath::Rgba;
  stored_.out = SampleFormat{4, SampleType::U8};
}

std::uint64_t TiffOpening::planes() const noexcept {
  if (!stored_.separate) return 1;
  if (path_ == TiffPath::Rgba) return static_cast<std::uint64_t>(stored_.samplesPerPixel);
  return stored_.palette ? 1 : static_cast<std::uint64_t>(stored_.out.channels);
}

// A file that claims more rows than its bytes could hold is refused before the bitmap is made.
void TiffOpening::checkClaim() {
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
void TiffOpening::checkBlocks() const {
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

void TiffOpening::checkBlock(bool tiled, std::uint32_t block) const {
  const std::uint64_t size = file_.size();
  const std::uint64_t offset = TIFFGetStrileOffset(tiff(), block);
  const std::uint64_t bytes = TIFFGetStrileByteCount(tiff(), block);
  if (offset > size || bytes > size - offset) {
    refuse(std::string(tiled ? "tile " : "strip ") + std::to_string(block) + " claims " +
           std::to_string(bytes) + " bytes at byte " + std::to_string(offset) +
           ", past the end of its " + std::to_string(size) + " bytes");
  }
}

void TiffOpening::choosePath() {
  if (path_ == TiffPath::Rgba) return;
  if (TIFFIsTiled(tiff())) {
    const std::uint64_t tileBytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff()));
    if (tileBytes == 0) fail("its tiles have no size");
    if (tileBytes > kMaxTileBytes) {
      unsupported("tiles of " + std::to_string(tileBytes) + " bytes (more than " +
                  std::to_string(kMaxTileBytes) + ")");
    }
    path_ = TiffPath::Tiles;
    return;
  }
  const std::uint64_t stripRows = std::min<std::uint64_t>(rowsPerStrip(), rows_);
  path_ = stripRows * scanline_ > kMaxStripBuffer && !stored_.separate ? TiffPath::Scanlines
                                                                       : TiffPath::Strips;
}

std::uint32_t TiffOpening::rowsPerStrip() const {
  const auto rows = field<std::uint32_t>(TIFFTAG_ROWSPERSTRIP);
  return std::clamp<std::uint32_t>(rows, 1, static_cast<std::uint32_t>(height_));
}

PixelMemory tiffBuffer(std::uint64_t bytes) {
  if (bytes > SIZE_MAX) throw std::bad_alloc();
  return PixelMemory::required(static_cast<std::size_t>(bytes));
}

int TiffOpening::tileLength() const {
  const auto length = field<std::uint32_t>(TIFFTAG_TILELENGTH);
  if (length == 0) fail("its tiles have no size");
  return static_cast<int>(std::min<std::uint32_t>(length, static_cast<std::uint32_t>(height_)));
}

void TiffOpening::decodeRow(int y, std::uint8_t* into) const {
  if (TIFFReadScanline(tiff(), into, static_cast<std::uint32_t>(y), 0) < 0) {
    fail("row " + std::to_string(y) + " cannot be decoded");
  }
}

void TiffOpening::decodeStrip(int first, int count, std::uint16_t plane, std::uint8_t* into) const {
  const std::uint32_t strip = TIFFComputeStrip(tiff(), static_cast<std::uint32_t>(first), plane);
  if (TIFFReadEncodedStrip(tiff(), strip, into,
                           static_cast<tmsize_t>(static_cast<std::uint64_t>(count) * scanline_)) <
      0) {
    fail("strip " + std::to_string(strip) + " cannot be decoded");
  }
}

void TiffOpening::decodeTileRow(int first, int count, std::uint16_t plane, std::uint8_t* tile,
                                std::uint8_t* into) const {
  const auto tileWidth = field<std::uint32_t>(TIFFTAG_TILEWIDTH);
  if (tileWidth == 0) fail("its tiles have no size");
  const auto tileRowBytes = static_cast<std::uint64_t>(TIFFTileRowSize64(tiff()));
  const std::uint64_t pixelBits =
      static_cast<std::uint64_t>(stored_.bits) * (stored_.separate ? 1 : stored_.samplesPerPixel);
  for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width_); x += tileWidth) {
    const std::uint32_t index =
        TIFFComputeTile(tiff(), x, static_cast<std::uint32_t>(first), 0, plane);
    if (TIFFReadEncodedTile(tiff(), index, tile, static_cast<tmsize_t>(tileRowBytes * count)) < 0) {
      fail("tile " + std::to_string(index) + " cannot be decoded");
    }
    // Tiles are 16 pixels wide or a multiple: each starts on a byte.
    const std::uint64_t at = x * pixelBits / 8;
    const std::uint64_t bytes = std::min(tileRowBytes, scanline_ - at);
    for (int r = 0; r < count; ++r) {
      std::memcpy(into + static_cast<std::uint64_t>(r) * scanline_ + at,
                  tile + static_cast<std::uint64_t>(r) * tileRowBytes, bytes);
    }
  }
}

}  // namespace vorrelind::tiff_detail

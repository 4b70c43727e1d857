// The TIFF writer: rows gathered into strips of about kStripBytes as the bands come, each strip
// compressed and written as soon as it is full: Deflate strips by our own workers, several at a
// time, and handed to libtiff raw; LZW and uncompressed strips by libtiff itself.

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "imaging/errors.h"
#include "imaging/files/safe_save.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/tiff/tiff_io.h"
#include "imaging/tiff/tiff_library.h"
#include "imaging/tiff/tiff_strip_deflate.h"

namespace vorrelind {
namespace {

using tiff_detail::TiffStream;

constexpr std::uint64_t kStripBytes = 256 * 1024;
// What a classic TIFF's 32-bit offsets reach.
constexpr std::uint64_t kClassicTiffBytes = 0xFFFFFFFFu;
// libdeflate's fastest level: on a 16-bit 4096 x 4096 RGB picture with noisy low bits it wrote
// 3.6 times as fast as zlib's fastest, and its files were 2 % larger than at level 6, which took
// 1.6 times as long. libtiff's Deflate codec writes the same bytes at this level.
constexpr int kDeflateLevel = 1;

std::uint16_t compressionTag(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::None:
      return COMPRESSION_NONE;
    case TiffCompression::Lzw:
      return COMPRESSION_LZW;
    case TiffCompression::Deflate:
      return COMPRESSION_ADOBE_DEFLATE;
  }
  return COMPRESSION_NONE;
}

// The most bytes the file could take, known before anything is written: the rows, what the
// compression may add to them (LZW's 12-bit codes may take 1.5 times incompressible bytes), the
// offset tables, the profile and the tags.
std::uint64_t largestFileBytes(std::uint64_t rowBytes, int height, std::uint64_t strips,
                               std::uint64_t iccBytes, TiffCompression compression) {
  const std::uint64_t raw = rowBytes * static_cast<std::uint64_t>(height);
  const std::uint64_t grown = compression == TiffCompression::Lzw       ? raw / 2
                              : compression == TiffCompression::Deflate ? raw / 64
                                                                        : 0;
  return raw + grown + strips * 16 + iccBytes + 64 * 1024;
}

class TiffWriter {
 public:
  TiffWriter(const TBitmap& layout, int height, const std::string& fileName,
             const SaveSettings& settings)
      : layout_(layout),
        height_(height),
        fileName_(fileName),
        compression_(tiffCompression(settings)),
        samples_(layout.isSampled() ? layout.sampleFormat() : kRgb8),
        rowBytes_(static_cast<std::uint64_t>(layout.Width()) * samples_.pixelBytes()),
        stripRows_(static_cast<int>(
            std::clamp<std::uint64_t>(kStripBytes / std::max<std::uint64_t>(rowBytes_, 1), 1,
                                      static_cast<std::uint64_t>(std::max(height, 1))))) {}

  void write(SeekableSink& sink, const RowBands& bands) {
    stream_.sink = &sink;
    const std::uint64_t strips =
        (static_cast<std::uint64_t>(height_) + stripRows_ - 1) / stripRows_;
    const bool big = largestFileBytes(rowBytes_, height_, strips, layout_.iccProfile().size(),
                                      compression_) > kClassicTiffBytes;
    tiff_ = tiff_detail::openTiffStream(stream_, fileName_, big ? "w8" : "w");
    if (!tiff_) fail("libtiff cannot start the file");
    setTags();
    writeRows(bands);
    if (TIFFWriteDirectory(tiff_.get()) != 1) fail("libtiff cannot finish the file");
    tiff_.reset();
    if (stream_.thrown) std::rethrow_exception(stream_.thrown);
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    tiff_detail::failTiffWrite(stream_, fileName_, reason);
  }

  void set(ttag_t tag, unsigned value) {
    if (TIFFSetField(tiff_.get(), tag, value) != 1)
      fail("libtiff refuses tag " + std::to_string(tag));
  }

  void setTags() {
    const bool isFloat = samples_.type == SampleType::F32;
    set(TIFFTAG_IMAGEWIDTH, static_cast<unsigned>(layout_.Width()));
    set(TIFFTAG_IMAGELENGTH, static_cast<unsigned>(height_));
    set(TIFFTAG_BITSPERSAMPLE, static_cast<unsigned>(8 * samples_.sampleBytes()));
    set(TIFFTAG_SAMPLESPERPIXEL, static_cast<unsigned>(samples_.channels));
    set(TIFFTAG_SAMPLEFORMAT, isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    set(TIFFTAG_PHOTOMETRIC, samples_.isGrey() ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    set(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    set(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    set(TIFFTAG_ROWSPERSTRIP, static_cast<unsigned>(stripRows_));
    if (samples_.hasAlpha()) {
      const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
      if (TIFFSetField(tiff_.get(), TIFFTAG_EXTRASAMPLES, 1, extra) != 1)
        fail("libtiff refuses alpha");
    }
    set(TIFFTAG_COMPRESSION, compressionTag(compression_));
    if (compression_ != TiffCompression::None) {
      // Differences of neighbours compress far better than the samples themselves.
      set(TIFFTAG_PREDICTOR, isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    }
    const std::vector<std::uint8_t>& icc = layout_.iccProfile();
    if (!icc.empty() && TIFFSetField(tiff_.get(), TIFFTAG_ICCPROFILE,
                                     static_cast<std::uint32_t>(icc.size()), icc.data()) != 1) {
      fail("libtiff refuses the colour profile");
    }
  }

  // Calls put(in) for each of the picture's rows, top first, as the bands bring them.
  template <typename Put>
  void forEachRow(const RowBands& bands, Put put) {
    for (int row = 0; row < height_;) {
      const RowBand band = bands();
      if (band.rows == nullptr || band.count <= 0) {
        throw ImagingError("Cannot write " + fileName_ + ": its rows ended at row " +
                           std::to_string(row) + " of " + std::to_string(height_));
      }
      for (int i = 0; i < band.count && row < height_; ++i, ++row) put(band.rows->scanLine(i));
    }
  }

  void writeRows(const RowBands& bands) {
    if (compression_ == TiffCompression::Deflate) {
      writeDeflatedRows(bands);
      return;
    }
    // libtiff's predictor works in place: the rows are copied, never handed over as they are.
    std::vector<std::uint8_t> strip(rowBytes_ * static_cast<std::uint64_t>(stripRows_));
    int filled = 0;
    std::uint32_t index = 0;
    int row = 0;
    forEachRow(bands, [&](const std::uint8_t* in) {
      copyRow(in, strip.data() + static_cast<std::uint64_t>(filled) * rowBytes_);
      ++row;
      if (++filled < stripRows_ && row < height_) return;
      if (TIFFWriteEncodedStrip(
              tiff_.get(), index++, strip.data(),
              static_cast<tmsize_t>(static_cast<std::uint64_t>(filled) * rowBytes_)) < 0) {
        fail("libtiff cannot write strip " + std::to_string(index - 1));
      }
      filled = 0;
    });
  }

  // Deflating is most of a large file's writing time: the strips are compressed on a few
  // threads while the next rows come, and libtiff only places them and writes the tags.
  void writeDeflatedRows(const RowBands& bands) {
    const tiff_detail::PredictedRows form{
        .rowBytes = static_cast<std::size_t>(rowBytes_),
        .samplesPerPixel = samples_.channels,
        .sampleBytes = static_cast<int>(samples_.sampleBytes()),
        .isFloat = samples_.type == SampleType::F32,
    };
    tiff_detail::StripDeflate deflate(
        form, stripRows_, kDeflateLevel,
        [this](std::uint32_t index, std::span<const std::uint8_t> bytes) {
          // libtiff only reads the strip's bytes.
          if (TIFFWriteRawStrip(tiff_.get(), index, const_cast<std::uint8_t*>(bytes.data()),
                                static_cast<tmsize_t>(bytes.size())) < 0) {
            fail("libtiff cannot write strip " + std::to_string(index));
          }
        });
    forEachRow(bands, [&](const std::uint8_t* in) { copyRow(in, deflate.nextRow()); });
    deflate.finish();
  }

  // 24-bit bitmaps keep B, G, R; the file holds R, G, B.
  void copyRow(const std::uint8_t* in, std::uint8_t* out) const noexcept {
    if (layout_.isSampled()) {
      std::memcpy(out, in, rowBytes_);
      return;
    }
    for (int x = 0; x < layout_.Width(); ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }

  const TBitmap& layout_;
  int height_;
  const std::string& fileName_;
  TiffCompression compression_;
  SampleFormat samples_;
  std::uint64_t rowBytes_;
  int stripRows_;
  TiffStream stream_;
  tiff_detail::TiffHandle tiff_;
};

}  // namespace

void writeTiffRows(const TBitmap& layout, int height, const RowBands& bands,
                   const std::string& fileName, const SaveSettings& settings) {
  saveFileSafelySeekable(fileName, [&](SeekableSink& sink) {
    TiffWriter(layout, height, fileName, settings).write(sink, bands);
  });
}

}  // namespace vorrelind

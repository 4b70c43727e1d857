// The PNG writer: libpng writes the signature, the header and the ICC profile; the pixels are
// filtered and deflated band by band on a few threads (png_deflate.h) and written as IDAT chunks
// as they come, so the picture is never held whole.

#include <bit>
#include <cstring>
#include <span>

#include "imaging/errors.h"
#include "imaging/files/safe_save.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/png/png_deflate.h"
#include "imaging/png/png_io.h"
#include "imaging/png/png_library.h"

namespace vorrelind {
namespace {

using png_detail::failPngWrite;
using png_detail::PngErrors;
using png_detail::pngGuarded;

// Four letters and the terminating zero; png_write_chunk takes the four letters as the chunk's
// type.
constexpr png_byte kIdat[5] = "IDAT";
constexpr png_byte kIend[5] = "IEND";

// What libpng's write callback gets as its io pointer. It owns neither member, so both must
// outlive the png struct.
struct PngTarget {
  ByteSink& sink;
  PngErrors& errors;

  // A C++ exception must not unwind through libpng's C frames, so it is parked in errors.thrown
  // and only false goes back.
  bool put(const png_byte* bytes, std::size_t count) noexcept {
    try {
      sink.write(std::span(bytes, count));
      return true;
    } catch (...) {
      errors.thrown = std::current_exception();
      return false;
    }
  }
};

// png_error does not return, so it is called here, once put has left its catch block.
void writeData(png_structp png, png_bytep bytes, std::size_t count) {
  if (!static_cast<PngTarget*>(png_get_io_ptr(png))->put(bytes, count)) {
    png_error(png, "the file could not be written");
  }
}

// Does nothing, but must be given: without a flush function libpng uses its default one, which
// takes the io pointer for a FILE*.
void flushData(png_structp) {}

// Owns the libpng write and info structs. It keeps the address of errors, which must therefore
// live longer.
class PngWriteStruct {
 public:
  explicit PngWriteStruct(PngErrors& errors) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, png_detail::pngError,
                                   png_detail::pngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    // info_ is null when either creation failed, so one test covers both. The destructor does not
    // run after a throwing constructor, hence the destroy call here.
    if (info_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
  }
  ~PngWriteStruct() { png_destroy_write_struct(&png_, &info_); }
  PngWriteStruct(const PngWriteStruct&) = delete;
  PngWriteStruct& operator=(const PngWriteStruct&) = delete;

  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

int colorTypeOf(SampleFormat samples) {
  switch (samples.channels) {
    case 1:
      return PNG_COLOR_TYPE_GRAY;
    case 2:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3:
      return PNG_COLOR_TYPE_RGB;
    default:
      return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

// Copies a bitmap row into a PNG row: 24-bit BGR to RGB, 16-bit samples to big-endian.
void toPngRow(const TBitmap& layout, const std::uint8_t* from, std::size_t rowBytes,
              std::uint8_t* to) {
  // Unsampled rows are 24-bit BGR: bytes 10 20 30 become 30 20 10.
  if (!layout.isSampled()) {
    for (std::size_t i = 0; i < rowBytes; i += 3) {
      to[i] = from[i + 2];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i];
    }
  } else if (layout.sampleFormat().type == SampleType::U16 &&
             std::endian::native == std::endian::little) {
    // The sample 0x1234 lies in memory as 34 12 and is written as 12 34.
    for (std::size_t i = 0; i < rowBytes; i += 2) {
      to[i] = from[i + 1];
      to[i + 1] = from[i];
    }
  } else {
    std::memcpy(to, from, rowBytes);
  }
}

}  // namespace

void writePngRows(const TBitmap& layout, int height, const RowBands& bands,
                  const std::string& fileName, const SaveSettings& settings) {
  // Checked before saveFileSafely is called, so an empty picture never starts a save.
  if (layout.Width() <= 0 || height <= 0) {
    throw ImagingError("Cannot write " + fileName + ": a PNG file holds at least one pixel, and " +
                       std::to_string(layout.Width()) + " x " + std::to_string(height) +
                       " pixels are none");
  }
  const SampleFormat samples = layout.sampleFormat();
  const auto width = static_cast<std::size_t>(layout.Width());
  const std::size_t pixelBytes = static_cast<std::size_t>(samples.pixelBytes());
  // Computed in size_t: 100 pixels of three 16-bit channels make 600 bytes.
  const std::size_t rowBytes = width * pixelBytes;
  saveFileSafely(fileName, [&](ByteSink& sink) {
    // The order of these three matters: they are destroyed in reverse, so the png struct goes
    // while the target and errors it points to still exist.
    PngErrors errors;
    PngTarget target{sink, errors};
    const PngWriteStruct png(errors);
    const std::vector<std::uint8_t>& profile = layout.iccProfile();
    const bool headed = pngGuarded(png.png(), [&] {
      png_set_write_fn(png.png(), &target, writeData, flushData);
      png_set_IHDR(png.png(), png.info(), static_cast<png_uint_32>(width),
                   static_cast<png_uint_32>(height), samples.sampleBytes() * 8,
                   colorTypeOf(samples), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      // A profile libpng finds malformed is left out (a warning), not the picture.
      png_set_benign_errors(png.png(), 1);
      if (!profile.empty()) {
        png_set_iCCP(png.png(), png.info(), "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     profile.data(), static_cast<png_uint_32>(profile.size()));
      }
      // Writes everything that must precede the first IDAT chunk.
      png_write_info(png.png(), png.info());
    });
    if (!headed) failPngWrite(errors, fileName);
    // Writes one whole chunk; libpng adds the length and the CRC.
    const auto writeChunk = [&](const png_byte* type, std::span<const std::uint8_t> bytes) {
      if (!pngGuarded(png.png(),
                      [&] { png_write_chunk(png.png(), type, bytes.data(), bytes.size()); })) {
        failPngWrite(errors, fileName);
      }
    };

    // Each piece becomes an IDAT chunk of its own; a PNG reader joins their contents into one
    // stream, so a piece may end anywhere in it.
    png_detail::ParallelDeflate deflate(
        rowBytes, pixelBytes, png_detail::deflateChoiceFor(settings.number(kPngCompression)),
        [&](std::span<const std::uint8_t> piece) { writeChunk(kIdat, piece); });
    for (int done = 0; done < height;) {
      // The caller decides how many rows a band has, so done advances by what was taken.
      const RowBand band = bands();
      if (band.rows == nullptr || band.count <= 0) {
        throw ImagingError("Cannot write " + fileName + ": the picture's rows ended after " +
                           std::to_string(done) + " of " + std::to_string(height));
      }
      // Cuts a band that runs past the picture: with 96 of 100 rows done, a band of 16 gives 4.
      const int count = std::min(band.count, height - done);
      // Pixels come from the band's bitmap but are read in layout's format, so both must have the
      // same width and samples. Each row is converted straight into the row deflate hands out.
      for (int y = 0; y < count; ++y)
        toPngRow(layout, band.rows->scanLine(y), rowBytes, deflate.row());
      done += count;
    }
    // Must come before IEND, as the last compressed data may still be waiting to go out as IDAT.
    deflate.finish();
    writeChunk(kIend, {});
  });
}

}  // namespace vorrelind

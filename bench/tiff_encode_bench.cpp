// A 16-bit 4096 x 4096 RGB dome master with grain saved as a Deflate TIFF: through our writer
// (strips predicted and deflated on a few threads) and through libtiff's own Deflate codec with
// the same settings and strips (libdeflate, level 1, one thread), which wrote the same bytes.
// Both wait for the disc, as saving does.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/tiff/tiff_io.h"

namespace vorrelind {
namespace {

constexpr int kSide = 4096;
constexpr int kBandRows = 64;
const SampleFormat kSamples{3, SampleType::U16};

// A smooth gradient with noisy low bits, compressing about as a photograph's samples do.
const TBitmap& band() {
  static const TBitmap rows = [] {
    TBitmap bitmap(kSide, kBandRows, kSamples);
    std::uint32_t seed = 1;
    for (int y = 0; y < bitmap.Height(); ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(bitmap.scanLine(y));
      for (int i = 0; i < 3 * kSide; ++i) {
        seed = seed * 1664525u + 1013904223u;
        row[i] = static_cast<std::uint16_t>(i * 5 + y * 40 + (seed >> 22));
      }
    }
    return bitmap;
  }();
  return rows;
}

std::string target(const char* name) {
  return "/tmp/vorrelind-tiff-bench-" + std::to_string(getpid()) + "-" + name + ".tif";
}

void BM_OurWriter(benchmark::State& state) {
  const std::string path = target("ours");
  for (auto _ : state) {
    writePictureRows(
        &kTiffFormat, band(), kSide,
        [] {
          return RowBand{&band(), kBandRows};
        },
        path, withTiffCompression(TiffCompression::Deflate));
  }
  unlink(path.c_str());
}

void BM_LibtiffCodec(benchmark::State& state) {
  const std::string path = target("libtiff");
  const std::size_t rowBytes = static_cast<std::size_t>(kSide) * kSamples.pixelBytes();
  const int stripRows = static_cast<int>((256 * 1024) / rowBytes);
  std::vector<std::uint8_t> strip(rowBytes * static_cast<std::size_t>(stripRows));
  for (auto _ : state) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_LIBDEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    for (int first = 0, index = 0; first < kSide; first += stripRows, ++index) {
      const int rows = std::min(stripRows, kSide - first);
      for (int i = 0; i < rows; ++i) {
        std::memcpy(strip.data() + rowBytes * static_cast<std::size_t>(i),
                    band().scanLine((first + i) % kBandRows), rowBytes);
      }
      TIFFWriteEncodedStrip(tiff, static_cast<std::uint32_t>(index), strip.data(),
                            static_cast<tmsize_t>(rowBytes * static_cast<std::size_t>(rows)));
    }
    // As a safe save does, the bytes reach the disc before the file counts as written.
    TIFFFlush(tiff);
    fsync(TIFFFileno(tiff));
    TIFFClose(tiff);
  }
  unlink(path.c_str());
}

BENCHMARK(BM_OurWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibtiffCodec)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorrelind

BENCHMARK_MAIN();

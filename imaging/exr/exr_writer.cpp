/*
 * Writes half or float rows to an OpenEXR file band by band, so the whole picture need not be in
 * memory at once. The layout bitmap gives only the width and sample format, from which the header
 * is built. The library's file is then opened over the sink of a safe save, and bands are asked
 * for until height rows are written. Each band gets its own frame buffer, set before its rows are
 * written, because the bands' memory may differ.
 */
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "imaging/errors.h"
#include "imaging/exr/exr_errors.h"
#include "imaging/exr/exr_io.h"
#include "imaging/exr/exr_streams.h"
#include "imaging/exr/exr_threads.h"
#include "imaging/files/safe_save.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

Imf::Compression libraryCompression(ExrCompression compression) noexcept {
  switch (compression) {
    case ExrCompression::None:
      return Imf::NO_COMPRESSION;
    case ExrCompression::Zip:
      return Imf::ZIP_COMPRESSION;
    case ExrCompression::Piz:
      return Imf::PIZ_COMPRESSION;
    case ExrCompression::Dwaa:
      return Imf::DWAA_COMPRESSION;
  }
  // Reached only by a value outside the enumerators; without it the function could end with no
  // return value.
  return Imf::ZIP_COMPRESSION;
}

// The channels of a bitmap's samples, in their order.
std::vector<const char*> channelNames(SampleFormat samples) {
  std::vector<const char*> names;
  if (samples.isGrey()) {
    names = {"Y"};
  } else {
    names = {"R", "G", "B"};
  }
  if (samples.hasAlpha()) names.push_back("A");
  return names;
}

// Slices over a band whose row 0 is file row `row`; the origin lies before the band, and the
// library only adds the row back.
Imf::FrameBuffer bandFrame(const TBitmap& rows, int row, const std::vector<const char*>& names,
                           Imf::PixelType type) {
  const SampleFormat samples = rows.sampleFormat();
  const std::size_t stride = rows.stride();
  const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(rows.scanLine(0)) -
                                static_cast<std::uintptr_t>(row) * stride;
  Imf::FrameBuffer frame;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Samples are interleaved, so channel i starts i samples into the pixel: in half RGBA, A
    // starts at byte 6 and the next pixel at byte 8.
    char* base =
        reinterpret_cast<char*>(origin + i * static_cast<std::size_t>(samples.sampleBytes()));
    frame.insert(names[i],
                 Imf::Slice(type, base, static_cast<std::size_t>(samples.pixelBytes()), stride));
  }
  return frame;
}

}  // namespace

void writeExrRows(const TBitmap& layout, int height, const RowBands& bands,
                  const std::string& fileName, const SaveSettings& settings) {
  const SampleFormat samples = layout.sampleFormat();
  // The choice of type below only tells F16 from everything else, so an integer format let through
  // here would be described to the library as float.
  if (!layout.isSampled() || !samples.isFloat()) {
    throw std::logic_error("OpenEXR files are written from half or float samples only");
  }
  const Imf::PixelType type = samples.type == SampleType::F16 ? Imf::HALF : Imf::FLOAT;
  const std::vector<const char*> names = channelNames(samples);
  Imf::Header header = writingExr(fileName, [&] {
    Imf::Header made(layout.Width(), height);
    made.compression() = libraryCompression(exrCompression(settings));
    for (const char* name : names) made.channels().insert(name, Imf::Channel(type));
    return made;
  });
  saveFileSafelySeekable(fileName, [&](SeekableSink& sink) {
    ExrOutputStream stream(sink, fileName);
    // Declared after the stream so that it is destroyed first: the library's file goes back
    // through the stream to fill in its offset table when it is destroyed.
    const auto file = writingExr(fileName, [&] {
      return std::make_unique<Imf::OutputFile>(stream, header, exrThreadsPerFile());
    });
    for (int written = 0; written < height;) {
      const RowBand band = bands();
      // Without this check a band of no rows would keep the loop from advancing. The exception
      // leaves from inside the save's callback, before the file is complete.
      if (band.rows == nullptr || band.count <= 0) {
        throw ImagingError("Cannot write " + fileName + ": the picture's rows ended after " +
                           std::to_string(written) + " of " + std::to_string(height));
      }
      // The last band may hold more rows than are left: with a height of 1000, 960 rows written
      // and a band of 64, only 40 are taken.
      const int count = std::min(band.count, height - written);
      writingExr(fileName, [&] {
        // writePixels carries on from the row after the last one written, so the frame must be
        // placed at `written` for the band's row 0 to be the one it fetches.
        file->setFrameBuffer(bandFrame(*band.rows, written, names, type));
        file->writePixels(count);
      });
      written += count;
    }
  });
}

}  // namespace vorrelind

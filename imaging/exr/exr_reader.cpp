#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTileDescription.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/errors.h"
#include "imaging/exr/exr_chunk_check.h"
#include "imaging/exr/exr_errors.h"
#include "imaging/exr/exr_header_check.h"
#include "imaging/exr/exr_io.h"
#include "imaging/exr/exr_streams.h"
#include "imaging/exr/exr_threads.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {
namespace {

// Rows read between two progress reports, at least; a piece is whole chunks, so that every
// thread has a chunk to decompress.
constexpr int kPieceRows = 128;
// Luminance and chroma are converted through a buffer of RGBA halves of about this size.
constexpr std::size_t kRgbaPieceBytes = std::size_t{16} << 20;
// The RGBA interface reads rows this far around the ones asked for, to filter the chroma.
constexpr int kChromaFilterRows = 32;

[[noreturn]] void failExr(const std::string& fileName, const std::string& reason) {
  failInvalidImage(fileName, "OpenEXR file", reason);
}

// How the picture's channels are read.
enum class ExrColours {
  Channels,         // the named channels straight into the bitmap
  LuminanceChroma,  // Y, RY, BY [, A] as RGB [A] through the library's RGBA interface
};

// The channels read, in the bitmap's sample order, and the samples they are held as.
struct ChannelChoice {
  std::vector<const char*> names;
  SampleType type = SampleType::F16;
  ExrColours colours = ExrColours::Channels;
};

ChannelChoice chooseChannels(const std::string& fileName, const Imf::ChannelList& channels) {
  ChannelChoice choice;
  const auto has = [&](const char* name) { return channels.findChannel(name) != nullptr; };
  if (has("R") && has("G") && has("B")) {
    choice.names = {"R", "G", "B"};
  } else if (has("Y") && (has("RY") || has("BY"))) {
    // The library's RGBA interface turns these into RGB, in halves.
    choice.names = {"R", "G", "B"};
    if (has("A")) choice.names.push_back("A");
    choice.colours = ExrColours::LuminanceChroma;
    return choice;
  } else if (has("Y")) {
    choice.names = {"Y"};
  } else if (has("R") || has("G") || has("B")) {
    // The library fills the channels the file lacks with 0, as its RGBA interface does.
    choice.names = {"R", "G", "B"};
  } else {
    std::string names;
    for (auto it = channels.begin(); it != channels.end(); ++it) {
      names += std::string(names.empty() ? "" : ", ") + it.name();
    }
    failExr(fileName, "it has no R, G, B or Y channel, one of which a picture needs (it has: " +
                          (names.empty() ? std::string("none") : names) + ")");
  }
  if (has("A")) choice.names.push_back("A");
  bool allHalf = true;
  for (const char* name : choice.names) {
    const Imf::Channel* channel = channels.findChannel(name);
    if (channel == nullptr) continue;
    if (channel->xSampling != 1 || channel->ySampling != 1) {
      failExr(fileName, std::string("its channel ") + name + " is subsampled");
    }
    allHalf = allHalf && channel->type == Imf::HALF;
  }
  choice.type = allHalf ? SampleType::F16 : SampleType::F32;
  return choice;
}

class ExrRows final : public PictureRows {
 public:
  ExrRows(const std::string& fileName, const RowsWanted& rowsWanted)
      : file_(fileName), facts_(checkExrHeaders(file_)), stream_(file_) {
    const int threads = exrReadThreads(facts_.chunkBytes);
    exr_ = readingExr(fileName, [&] { return std::make_unique<Imf::InputFile>(stream_, threads); });
    const Imf::Header& header = exr_->header();
    const Imath::Box2i window = header.dataWindow();
    if (window.min.x != facts_.left || window.min.y != facts_.top ||
        window.max.x - facts_.left + 1 != facts_.width ||
        window.max.y - facts_.top + 1 != facts_.height) {
      failExr(fileName, "its data window is given twice, differently");
    }
    const ChannelChoice choice = chooseChannels(fileName, header.channels());
    const int width = static_cast<int>(facts_.width);
    const int height = static_cast<int>(facts_.height);
    const int rows = rowsWanted ? std::clamp(rowsWanted(width), 0, height) : height;
    const SampleFormat samples{static_cast<int>(choice.names.size()), choice.type};
    bitmap_ = std::make_unique<TBitmap>(width, rows, samples);
    unitRows_ = header.hasTileDescription() ? static_cast<int>(header.tileDescription().ySize)
                                            : exrLinesPerChunk(header.compression());
    chunks_ = std::make_unique<ExrChunkCheck>(file_);
    if (choice.colours == ExrColours::LuminanceChroma) {
      exr_.reset();
      stream_.seekg(0);
      rgba_ = readingExr(fileName,
                         [&] { return std::make_unique<Imf::RgbaInputFile>(stream_, threads); });
      return;
    }
    setFrameBuffer(choice.names, samples);
  }

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }

  void readRows(const std::function<void(int first, int end)>& rowsRead) override {
    const int rows = bitmap_->Height();
    const int unit = std::max(unitRows_, 1);
    const int piece = rgba_ ? rgbaPieceRows() : (kPieceRows + unit - 1) / unit * unit;
    for (int first = 0; first < rows;) {
      const int end = std::min(rows, first + piece);
      const int firstRow = static_cast<int>(facts_.top + first);
      const int lastRow = static_cast<int>(facts_.top + end - 1);
      if (rgba_) {
        chunks_->checkRows(firstRow - kChromaFilterRows, lastRow + kChromaFilterRows);
        readRgbaRows(first, end);
      } else {
        chunks_->checkRows(firstRow, lastRow);
        readingExr(file_.name(), [&] { exr_->readPixels(firstRow, lastRow); });
      }
      if (rowsRead) rowsRead(first, end);
      first = end;
    }
  }

 private:
  // Points the library's slices at the bitmap, so that data window row top + y lands in bitmap
  // row y. The origin lies outside the bitmap; the library only adds it back, and unsigned
  // arithmetic keeps that well defined whatever the window's position.
  void setFrameBuffer(const std::vector<const char*>& names, SampleFormat samples) {
    if (bitmap_->Height() == 0) return;
    const std::size_t stride = bitmap_->stride();
    const auto pixelBytes = static_cast<std::size_t>(samples.pixelBytes());
    const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(bitmap_->scanLine(0)) -
                                  static_cast<std::uintptr_t>(facts_.top) * stride -
                                  static_cast<std::uintptr_t>(facts_.left) * pixelBytes;
    const Imf::PixelType type = samples.type == SampleType::F16 ? Imf::HALF : Imf::FLOAT;
    Imf::FrameBuffer frame;
    for (std::size_t i = 0; i < names.size(); ++i) {
      char* base =
          reinterpret_cast<char*>(origin + i * static_cast<std::size_t>(samples.sampleBytes()));
      frame.insert(names[i], Imf::Slice(type, base, pixelBytes, stride));
    }
    readingExr(file_.name(), [&] { exr_->setFrameBuffer(frame); });
  }

  int rgbaPieceRows() const noexcept {
    const std::size_t rowBytes = static_cast<std::size_t>(facts_.width) * sizeof(Imf::Rgba);
    return static_cast<int>(std::clamp<std::size_t>(kRgbaPieceBytes / rowBytes, 1, kPieceRows));
  }

  // Bitmap rows [first, end) through the RGBA interface, via a buffer of its pixels.
  void readRgbaRows(int first, int end) {
    const auto width = static_cast<std::size_t>(facts_.width);
    rgbaRows_.resize(width * static_cast<std::size_t>(end - first));
    // Data window row top + first lands in buffer row 0, as in setFrameBuffer.
    const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(rgbaRows_.data()) -
                                  (static_cast<std::uintptr_t>(facts_.top + first) * width +
                                   static_cast<std::uintptr_t>(facts_.left)) *
                                      sizeof(Imf::Rgba);
    readingExr(file_.name(), [&] {
      rgba_->setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, width);
      rgba_->readPixels(static_cast<int>(facts_.top + first),
                        static_cast<int>(facts_.top + end - 1));
    });
    const int channels = bitmap_->sampleFormat().channels;
    for (int y = first; y < end; ++y) {
      auto* out = reinterpret_cast<std::uint16_t*>(bitmap_->scanLine(y));
      const Imf::Rgba* in = rgbaRows_.data() + static_cast<std::size_t>(y - first) * width;
      for (std::size_t x = 0; x < width; ++x, out += channels) {
        out[0] = in[x].r.bits();
        out[1] = in[x].g.bits();
        out[2] = in[x].b.bits();
        if (channels == 4) out[3] = in[x].a.bits();
      }
    }
  }

  InputFile file_;
  ExrHeaderFacts facts_;
  ExrInputStream stream_;
  std::unique_ptr<Imf::InputFile> exr_;
  std::unique_ptr<Imf::RgbaInputFile> rgba_;
  std::unique_ptr<ExrChunkCheck> chunks_;
  std::vector<Imf::Rgba> rgbaRows_;
  std::unique_ptr<TBitmap> bitmap_;
  int unitRows_ = 1;
};

}  // namespace

std::unique_ptr<PictureRows> openExrRows(const std::string& fileName,
                                         const RowsWanted& rowsWanted) {
  return std::make_unique<ExrRows>(fileName, rowsWanted);
}

}  // namespace vorrelind

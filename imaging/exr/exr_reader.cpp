#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfTileDescription.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/errors.h"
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

[[noreturn]] void failExr(const std::string& fileName, const std::string& reason) {
  failInvalidImage(fileName, "OpenEXR file", reason);
}

// The channels read, in the bitmap's sample order, and the samples they are held as.
struct ChannelChoice {
  std::vector<const char*> names;
  SampleType type = SampleType::F16;
};

ChannelChoice chooseChannels(const std::string& fileName, const Imf::ChannelList& channels) {
  ChannelChoice choice;
  const auto has = [&](const char* name) { return channels.findChannel(name) != nullptr; };
  if (has("R") && has("G") && has("B")) {
    choice.names = {"R", "G", "B"};
  } else if (has("Y")) {
    if (has("RY") || has("BY")) {
      failExr(fileName,
              "its colours are luminance and subsampled chroma (Y, RY, BY), which "
              "this program does not read");
    }
    choice.names = {"Y"};
  } else {
    std::string names;
    for (auto it = channels.begin(); it != channels.end(); ++it) {
      names += std::string(names.empty() ? "" : ", ") + it.name();
    }
    failExr(fileName, "it has neither R, G, B nor Y channels (it has: " +
                          (names.empty() ? std::string("none") : names) + ")");
  }
  if (has("A")) choice.names.push_back("A");
  bool allHalf = true;
  for (const char* name : choice.names) {
    const Imf::Channel& channel = *channels.findChannel(name);
    if (channel.xSampling != 1 || channel.ySampling != 1) {
      failExr(fileName, std::string("its channel ") + name + " is subsampled");
    }
    allHalf = allHalf && channel.type == Imf::HALF;
  }
  choice.type = allHalf ? SampleType::F16 : SampleType::F32;
  return choice;
}

class ExrRows final : public PictureRows {
 public:
  ExrRows(const std::string& fileName, const RowsWanted& rowsWanted)
      : file_(fileName), facts_(checkExrHeaders(file_)), stream_(file_) {
    exr_ = readingExr(
        fileName, [&] { return std::make_unique<Imf::InputFile>(stream_, exrThreadsPerFile()); });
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
    setFrameBuffer(choice.names, samples);
  }

  TBitmap& bitmap() noexcept override { return *bitmap_; }
  std::unique_ptr<TBitmap> take() noexcept override { return std::move(bitmap_); }
  bool bottomUp() const noexcept override { return false; }

  void readRows(const std::function<void(int first, int end)>& rowsRead) override {
    const int rows = bitmap_->Height();
    const int unit = std::max(unitRows_, 1);
    const int piece = (kPieceRows + unit - 1) / unit * unit;
    for (int first = 0; first < rows;) {
      const int end = std::min(rows, first + piece);
      readingExr(file_.name(), [&] {
        exr_->readPixels(static_cast<int>(facts_.top + first),
                         static_cast<int>(facts_.top + end - 1));
      });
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

  InputFile file_;
  ExrHeaderFacts facts_;
  ExrInputStream stream_;
  std::unique_ptr<Imf::InputFile> exr_;
  std::unique_ptr<TBitmap> bitmap_;
  int unitRows_ = 1;
};

}  // namespace

std::unique_ptr<PictureRows> openExrRows(const std::string& fileName,
                                         const RowsWanted& rowsWanted) {
  return std::make_unique<ExrRows>(fileName, rowsWanted);
}

}  // namespace vorrelind

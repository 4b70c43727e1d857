// The OpenEXR reduced reader: only the scanlines kept are read, each into the same row of our
// own, so only the chunks (or rows of tiles) that hold them are decompressed.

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
#include "imaging/exr/exr_streams.h"
#include "imaging/exr/exr_threads.h"
#include "imaging/files/input_file.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

using reduced_detail::Picks;

[[noreturn]] void failExr(const std::string& fileName, const std::string& reason) {
  failInvalidImage(fileName, "OpenEXR file", reason);
}

// The channels a whole read takes, in the bitmap's sample order, and their samples.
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

class ReducedExr final : public ReducedPictureRead {
 public:
  ReducedExr(const std::string& fileName, int boxWidth, int boxHeight)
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
    samples_ = SampleFormat{static_cast<int>(choice.names.size()), choice.type};
    size_ = reducedSize(width(), height(), boxWidth, boxHeight);
    unitRows_ =
        std::max(1, header.hasTileDescription() ? static_cast<int>(header.tileDescription().ySize)
                                                : exrLinesPerChunk(header.compression()));
    row_.resize(static_cast<std::size_t>(facts_.width) *
                static_cast<std::size_t>(samples_.pixelBytes()));
    setFrameBuffer(choice.names);
  }

  int width() const noexcept override { return static_cast<int>(facts_.width); }
  int height() const noexcept override { return static_cast<int>(facts_.height); }
  std::uint64_t workBytes() const noexcept override {
    // Each kept row decompresses its chunk, once.
    std::uint64_t chunks = 0;
    int last = -1;
    for (const int y : reducedPicks(height(), size_.height)) {
      if (y / unitRows_ != last) ++chunks;
      last = y / unitRows_;
    }
    return chunks * static_cast<std::uint64_t>(unitRows_) * row_.size();
  }

  std::unique_ptr<TBitmap> read(const KeepReading& keepReading) override {
    const Picks picks(width(), height(), size_);
    auto reduced = std::make_unique<TBitmap>(size_.width, size_.height, samples_);
    for (int j = 0; j < size_.height; ++j) {
      reduced_detail::checkKeepReading(keepReading);
      const auto y = static_cast<int>(facts_.top + picks.rows()[static_cast<std::size_t>(j)]);
      readingExr(file_.name(), [&] { exr_->readPixels(y, y); });
      picks.pickColumns(row_.data(), samples_.pixelBytes(), reduced->scanLine(j));
    }
    return reduced;
  }

 private:
  // Every scanline lands in row_: no stride from one to the next. The origin lies left of row_
  // by the data window's first column; the library only adds it back, in unsigned arithmetic.
  void setFrameBuffer(const std::vector<const char*>& names) {
    const auto pixelBytes = static_cast<std::size_t>(samples_.pixelBytes());
    const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(row_.data()) -
                                  static_cast<std::uintptr_t>(facts_.left) * pixelBytes;
    const Imf::PixelType type = samples_.type == SampleType::F16 ? Imf::HALF : Imf::FLOAT;
    Imf::FrameBuffer frame;
    for (std::size_t i = 0; i < names.size(); ++i) {
      char* base =
          reinterpret_cast<char*>(origin + i * static_cast<std::size_t>(samples_.sampleBytes()));
      frame.insert(names[i], Imf::Slice(type, base, pixelBytes, 0));
    }
    readingExr(file_.name(), [&] { exr_->setFrameBuffer(frame); });
  }

  InputFile file_;
  ExrHeaderFacts facts_;
  ExrInputStream stream_;
  std::unique_ptr<Imf::InputFile> exr_;
  SampleFormat samples_;
  ReducedSize size_;
  int unitRows_ = 1;
  std::vector<std::uint8_t> row_;
};

}  // namespace

std::unique_ptr<ReducedPictureRead> openReducedExr(const std::string& fileName, int boxWidth,
                                                   int boxHeight) {
  return std::make_unique<ReducedExr>(fileName, boxWidth, boxHeight);
}

}  // namespace vorrelind

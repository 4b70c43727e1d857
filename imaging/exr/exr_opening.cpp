#include "imaging/exr/exr_opening.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfTileDescription.h>

#include <algorithm>

#include "imaging/errors.h"
#include "imaging/exr/exr_errors.h"
#include "imaging/exr/exr_threads.h"

namespace vorrelind::exr_detail {
namespace {

// Rows read at once, at least; a piece is whole chunks, so that every thread has a chunk to
// decompress.
constexpr int kPieceRows = 128;
// Luminance and chroma are converted through a buffer of RGBA halves of about this size.
constexpr std::size_t kRgbaPieceBytes = std::size_t{16} << 20;
// The RGBA interface reads rows this far around the ones asked for, to filter the chroma.
constexpr int kChromaFilterRows = 32;

[[noreturn]] void failExr(const std::string& fileName, const std::string& reason) {
  failInvalidImage(fileName, "OpenEXR file", reason);
}

// The channels read, in the rows' sample order, and the samples they are held as.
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

}  // namespace

ExrOpening::ExrOpening(const std::string& fileName)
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
  ChannelChoice choice = chooseChannels(fileName, header.channels());
  names_ = std::move(choice.names);
  samples_ = SampleFormat{static_cast<int>(names_.size()), choice.type};
  colours_ = choice.colours;
  unitRows_ =
      std::max(1, header.hasTileDescription() ? static_cast<int>(header.tileDescription().ySize)
                                              : exrLinesPerChunk(header.compression()));
  chunks_ = std::make_unique<ExrChunkCheck>(file_);
  if (colours_ == ExrColours::LuminanceChroma) {
    exr_.reset();
    stream_.seekg(0);
    rgba_ = readingExr(fileName,
                       [&] { return std::make_unique<Imf::RgbaInputFile>(stream_, threads); });
  }
}

ExrOpening::~ExrOpening() = default;

int ExrOpening::pieceRows() const noexcept {
  if (colours_ == ExrColours::LuminanceChroma) {
    const std::size_t rowBytes = static_cast<std::size_t>(facts_.width) * sizeof(Imf::Rgba);
    return static_cast<int>(std::clamp<std::size_t>(kRgbaPieceBytes / rowBytes, 1, kPieceRows));
  }
  return (kPieceRows + unitRows_ - 1) / unitRows_ * unitRows_;
}

void ExrOpening::readRows(int first, int end, std::uint8_t* out, std::size_t stride) {
  if (first >= end) return;
  const int firstRow = static_cast<int>(facts_.top + first);
  const int lastRow = static_cast<int>(facts_.top + end - 1);
  if (colours_ == ExrColours::LuminanceChroma) {
    chunks_->checkRows(firstRow - kChromaFilterRows, lastRow + kChromaFilterRows);
    readRgbaRows(first, end, out, stride);
  } else {
    chunks_->checkRows(firstRow, lastRow);
    readChannelRows(first, end, out, stride);
  }
}

// Points the library's slices at the rows, so that data window row top + first lands at out.
// The origin lies outside the rows; the library only adds it back, and unsigned arithmetic keeps
// that well defined whatever the window's position.
void ExrOpening::readChannelRows(int first, int end, std::uint8_t* out, std::size_t stride) {
  const auto pixelBytes = static_cast<std::size_t>(samples_.pixelBytes());
  const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(out) -
                                static_cast<std::uintptr_t>(facts_.top + first) * stride -
                                static_cast<std::uintptr_t>(facts_.left) * pixelBytes;
  const Imf::PixelType type = samples_.type == SampleType::F16 ? Imf::HALF : Imf::FLOAT;
  Imf::FrameBuffer frame;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    char* base =
        reinterpret_cast<char*>(origin + i * static_cast<std::size_t>(samples_.sampleBytes()));
    frame.insert(names_[i], Imf::Slice(type, base, pixelBytes, stride));
  }
  readingExr(file_.name(), [&] {
    exr_->setFrameBuffer(frame);
    exr_->readPixels(static_cast<int>(facts_.top + first), static_cast<int>(facts_.top + end - 1));
  });
}

// The rows through the RGBA interface, via a buffer of its pixels.
void ExrOpening::readRgbaRows(int first, int end, std::uint8_t* out, std::size_t stride) {
  const auto width = static_cast<std::size_t>(facts_.width);
  rgbaRows_.resize(width * static_cast<std::size_t>(end - first));
  // Data window row top + first lands in buffer row 0, as in readChannelRows.
  const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(rgbaRows_.data()) -
                                (static_cast<std::uintptr_t>(facts_.top + first) * width +
                                 static_cast<std::uintptr_t>(facts_.left)) *
                                    sizeof(Imf::Rgba);
  readingExr(file_.name(), [&] {
    rgba_->setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, width);
    rgba_->readPixels(static_cast<int>(facts_.top + first), static_cast<int>(facts_.top + end - 1));
  });
  const int channels = samples_.channels;
  for (int y = first; y < end; ++y) {
    auto* row =
        reinterpret_cast<std::uint16_t*>(out + static_cast<std::size_t>(y - first) * stride);
    const Imf::Rgba* in = rgbaRows_.data() + static_cast<std::size_t>(y - first) * width;
    for (std::size_t x = 0; x < width; ++x, row += channels) {
      row[0] = in[x].r.bits();
      row[1] = in[x].g.bits();
      row[2] = in[x].b.bits();
      if (channels == 4) row[3] = in[x].a.bits();
    }
  }
}

}  // namespace vorrelind::exr_detail

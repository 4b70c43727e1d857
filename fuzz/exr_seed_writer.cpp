// Writes small OpenEXR files of every layout the reader takes, with the library itself, as the
// seed corpus of the OpenEXR fuzz target.
//   exr_seed_writer FOLDER

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills a gradient picture for each of several channel layouts and writes every layout in every
// listed compression, once as scan lines and once as mipmapped tiles. A Channels value gives the
// names and sample type to both header() and Pixels, so a file's channel list and its frame buffer
// agree. Luminance and chroma pictures and a two-part file follow, put together directly in main.
// The library completes each file when its object is destroyed, so the scopes in main decide when
// a file is finished.
constexpr int kWidth = 19;
constexpr int kHeight = 13;

struct Channels {
  std::vector<const char*> names;
  Imf::PixelType type;
};

// A gradient in every channel, 4 bytes a sample whatever the type (a half in the low two).
struct Pixels {
  // Each slice points into the heap storage of its plane, which stays put when planes grows,
  // because moving a vector keeps its buffer. The object must outlive every write that uses frame,
  // and a copy's frame would still point at the original's planes.
  explicit Pixels(const Channels& channels) {
    for (std::size_t c = 0; c < channels.names.size(); ++c) {
      std::vector<std::uint32_t>& plane = planes.emplace_back(kWidth * kHeight);
      for (int i = 0; i < kWidth * kHeight; ++i) {
        // Values run from 0 to 96 / 50 = 1.92, so some samples lie above 1.0. The channel index
        // shifts the ramp: pixel 0 holds 0 in channel 0, 0.62 in channel 1 and 1.24 in channel 2.
        const float value = float((i * 7 + int(c) * 31) % 97) / 50.0f;
        if (channels.type == Imf::FLOAT) {
          std::memcpy(&plane[std::size_t(i)], &value, 4);
        } else if (channels.type == Imf::HALF) {
          plane[std::size_t(i)] = half(value).bits();
        } else {
          // Integer samples go past 16 bits: the last pixel, i = 246, holds 246000 plus the
          // channel index.
          plane[std::size_t(i)] = std::uint32_t(i * 1000 + int(c));
        }
      }
      // The strides are 4 bytes to the next sample and 4 * 19 = 76 to the next row for every type,
      // so a half channel uses two bytes and skips two.
      frame.insert(channels.names[c],
                   Imf::Slice(channels.type, reinterpret_cast<char*>(plane.data()), 4, 4 * kWidth));
    }
  }
  std::vector<std::vector<std::uint32_t>> planes;
  Imf::FrameBuffer frame;
};

// The channel list is keyed by name, so the order of names does not set the order in the file.
// Channels keep the default sampling of 1, which the full-size planes rely on.
Imf::Header header(const Channels& channels, Imf::Compression compression) {
  Imf::Header made(kWidth, kHeight);
  made.compression() = compression;
  for (const char* name : channels.names) made.channels().insert(name, Imf::Channel(channels.type));
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const Channels rgba{{"R", "G", "B", "A"}, Imf::HALF};
  const Channels rgb{{"R", "G", "B"}, Imf::FLOAT};
  const Channels grey{{"Y"}, Imf::HALF};
  const Channels greyAlpha{{"Y", "A"}, Imf::FLOAT};
  const Channels uintRgb{{"R", "G", "B"}, Imf::UINT};
  const Channels green{{"G"}, Imf::HALF};
  const Channels redBlue{{"R", "B", "A"}, Imf::FLOAT};
  const Channels* const layouts[] = {&rgba, &rgb, &grey, &greyAlpha, &uintRgb, &green, &redBlue};
  // Matched to layouts by position, so a new layout needs an entry at the same index in both
  // arrays.
  const char* const layoutNames[] = {"rgba-half", "rgb-float", "y-half",   "ya-float",
                                     "rgb-uint",  "g-half",    "rba-float"};
  const Imf::Compression compressions[] = {
      Imf::NO_COMPRESSION,   Imf::RLE_COMPRESSION,   Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,
      Imf::PIZ_COMPRESSION,  Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION,  Imf::B44A_COMPRESSION,
      Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION};
  for (std::size_t l = 0; l < std::size(layouts); ++l) {
    const Pixels pixels(*layouts[l]);
    for (const Imf::Compression compression : compressions) {
      const std::string stem =
          folder + "/" + layoutNames[l] + "-" + std::to_string(int(compression));
      {
        Imf::OutputFile file((stem + "-lines.exr").c_str(), header(*layouts[l], compression));
        file.setFrameBuffer(pixels.frame);
        file.writePixels(kHeight);
      }
      Imf::Header tiled = header(*layouts[l], compression);
      // Tiles of 8 by 8 leave partial ones at the right and bottom of 19 by 13. Sides are halved
      // and rounded down, giving five levels: 19x13, 9x6, 4x3, 2x1 and 1x1.
      tiled.setTileDescription(Imf::TileDescription(8, 8, Imf::MIPMAP_LEVELS));
      Imf::TiledOutputFile file((stem + "-tiles.exr").c_str(), tiled);
      file.setFrameBuffer(pixels.frame);
      // Every level reads the same full-size planes, so level 1 holds the top left 9 by 6 samples,
      // not a reduced picture.
      for (int level = 0; level < file.numLevels(); ++level) {
        file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
      }
    }
  }
  // Luminance and chroma, as the library's RGBA interface writes them: the chroma is sampled
  // every second pixel and row, so the picture's sides are even.
  std::vector<Imf::Rgba> colours(20 * 14);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = Imf::Rgba(float(i % 7) / 4.0f, float(i % 11) / 8.0f, float(i % 5) / 2.0f,
                           float(i % 3) / 2.0f);
  }
  for (const Imf::Compression compression : compressions) {
    for (const Imf::RgbaChannels channels : {Imf::WRITE_YC, Imf::WRITE_YCA}) {
      Imf::Header made(20, 14);
      made.compression() = compression;
      const std::string name = folder + "/" + (channels == Imf::WRITE_YC ? "yc-" : "yca-") +
                               std::to_string(int(compression)) + ".exr";
      Imf::RgbaOutputFile file(name.c_str(), made, channels);
      // These strides count pixels, not bytes: 1 to the next column and 20 to the next row.
      file.setFrameBuffer(colours.data(), 1, 20);
      file.writePixels(14);
    }
  }
  // Two parts, the reader taking the first.
  Imf::Header first = header(rgba, Imf::ZIP_COMPRESSION);
  // The library wants a type and a distinct name in the header of every part of a multi-part file.
  first.setName("first");
  first.setType(Imf::SCANLINEIMAGE);
  Imf::Header second = header(grey, Imf::PIZ_COMPRESSION);
  second.setName("second");
  second.setType(Imf::SCANLINEIMAGE);
  const Pixels firstPixels(rgba);
  const Pixels secondPixels(grey);
  const Imf::Header headers[] = {first, second};
  Imf::MultiPartOutputFile file((folder + "/two-parts.exr").c_str(), headers, 2);
  Imf::OutputPart part0(file, 0);
  part0.setFrameBuffer(firstPixels.frame);
  part0.writePixels(kHeight);
  Imf::OutputPart part1(file, 1);
  part1.setFrameBuffer(secondPixels.frame);
  part1.writePixels(kHeight);
  return 0;
}

// Writes small TIFF files of the forms the reader takes into a folder, as the TIFF fuzzer's seed
// corpus: strips and tiles, interleaved and planar, 1 to 32-bit samples, palettes, CMYK, each
// compression.
//   tiff_seed_writer FOLDER

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes one 24 by 20 TIFF for each table entry with libtiff. write() sets the tags that describe
// the layout first, because the library's codecs and size functions depend on them, then sends a
// byte pattern as strips or tiles, plane by plane. A seed that fails is reported and counted while
// the rest are still written, and the exit status is then 1.
struct Seed {
  const char* name;
  int bits;
  int samples;
  int photometric;
  int planar;
  int compression;
  int sampleFormat;
  int tile;   // 0 for strips
  int extra;  // -1 for none
};

const Seed kSeeds[] = {
    {"grey1", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1, 0, -1},
    {"grey4-packbits", 4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 1,
     0, -1},
    {"palette8-lzw", 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 1, 0, -1},
    {"rgb8-tiles", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 16,
     -1},
    {"rgb8-planar", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_LZW, 1, 0, -1},
    {"greyalpha8", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1, 0,
     EXTRASAMPLE_ASSOCALPHA},
    {"rgba16-deflate", 16, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 1, 0,
     EXTRASAMPLE_UNASSALPHA},
    {"rgb16-planar-tiles", 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 1, 16,
     -1},
    {"half", 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_NONE,
     SAMPLEFORMAT_IEEEFP, 0, -1},
    {"float-rgb", 32, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE,
     SAMPLEFORMAT_IEEEFP, 0, -1},
    {"cmyk", 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1, 0, -1},
    {"ycbcr-jpeg", 8, 3, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG, COMPRESSION_JPEG, 1, 0, -1},
};

// Neither side is a multiple of 16, so the last strip has only 4 rows and the right and bottom
// tiles reach past the picture.
constexpr int kWidth = 24;
constexpr int kHeight = 20;

// Returns false if the file cannot be opened or a strip or tile is refused. After a refusal ok
// stops further writes, but the loops run out and the file is still closed.
bool write(const std::string& path, const Seed& seed) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, seed.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, seed.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, seed.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, seed.planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, seed.compression);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, seed.sampleFormat);
  if (seed.compression == COMPRESSION_JPEG) {
    // This tag belongs to the JPEG codec, so it can be set only after the compression tag has
    // selected that codec. The rows are then handed over as RGB, 72 bytes each, and converted to
    // YCbCr on the way in.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (seed.extra >= 0) {
    const std::uint16_t kinds[] = {static_cast<std::uint16_t>(seed.extra)};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  if (seed.photometric == PHOTOMETRIC_PALETTE) {
    // One 16-bit entry for each index, 256 at 8 bits. The products wrap: entry 16 is 65584, stored
    // as 48. The same map serves red, green and blue, so the palette is all greys.
    std::vector<std::uint16_t> map(std::size_t{1} << seed.bits);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 4099);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  const std::uint8_t profile[] = {0, 0, 0, 16, 'a', 'p', 'p', 'l', 2, 16, 0, 0, 'm', 'n', 't', 'r'};
  // The count goes through a variable argument list, where libtiff expects exactly 32 bits, hence
  // the explicit type.
  TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t{sizeof profile}, profile);
  // Separate planes are written one after another, each holding a single sample per pixel;
  // interleaved data takes one pass.
  const int planes = seed.planar == PLANARCONFIG_SEPARATE ? seed.samples : 1;
  bool ok = true;
  if (seed.tile == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);  // JPEG takes multiples of 16
    // The size follows from the tags above: 3 bytes for grey1, 72 for interleaved 8-bit RGB, 24
    // for one plane of rgb8-planar.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (int p = 0; p < planes; ++p) {
      for (int y = 0; y < kHeight; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
          row[i] = static_cast<std::uint8_t>(i * 13 + y * 7);
        ok = ok && TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                     static_cast<std::uint16_t>(p)) == 1;
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, seed.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, seed.tile);
    // A full tile even at the edges: 16 * 16 * 3 = 768 bytes for rgb8-tiles, and 512 a plane for
    // rgb16-planar-tiles.
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
    for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<std::uint8_t>(i * 5);
    for (int p = 0; p < planes; ++p) {
      // Tiles start at 0 and 16 in both directions, four to a plane, so the planar seed writes
      // twelve.
      for (int y = 0; y < kHeight; y += seed.tile) {
        for (int x = 0; x < kWidth; x += seed.tile) {
          ok = ok &&
               TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(x),
                             static_cast<std::uint32_t>(y), 0, static_cast<std::uint16_t>(p)) >= 0;
        }
      }
    }
  }
  // Closing also writes out pending data and the directory.
  TIFFClose(tiff);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  int failed = 0;
  for (const Seed& seed : kSeeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name + ".tif";
    if (!write(path, seed)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

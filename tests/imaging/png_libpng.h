#pragma once

// PNG files made and checked with libpng's own API, for the PNG reader's and writer's tests and
// the fuzzer's seeds: samples as a file holds them, written by libpng, and a strict decoder that
// refuses anything libpng only warns about.

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vorrelind::testing_util {

// A picture's samples as a PNG file holds them: per pixel `channels` values below 2^depth (the
// palette indices for a palette picture), rows top first.
struct PngPicture {
  int width = 0;
  int height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> values;
  std::vector<png_color> palette;
  // tRNS: the alpha of the first palette entries, or the one transparent grey or RGB colour.
  bool transparent = false;
  std::vector<std::uint8_t> paletteAlpha;
  png_color_16 transparentColour{};
  std::vector<std::uint8_t> icc;

  int channels() const {
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_PALETTE:
        return 1;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
      case PNG_COLOR_TYPE_RGB:
        return 3;
      default:
        return 4;
    }
  }
};

// A small but well-formed ICC profile libpng accepts for the colour space (grey or RGB), with a
// description tag whose text makes it distinct. libpng skips an iCCP chunk under 92 bytes, so
// the text is padded with bytes that do not compress.
inline std::vector<std::uint8_t> testIccProfile(bool grey, std::string text) {
  std::uint32_t noise = 2463534242u;
  for (int i = 0; i < 160; ++i) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    text += static_cast<char>('!' + noise % 90);
  }
  const std::uint32_t tagOffset = 128 + 4 + 12;
  const auto size = static_cast<std::uint32_t>(tagOffset + 12 + text.size());
  std::vector<std::uint8_t> p(size, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  auto put4 = [&](std::size_t at, const char* s) { std::memcpy(&p[at], s, 4); };
  put32(0, size);
  put32(8, 0x02100000);  // version 2.1
  put4(12, "mntr");
  put4(16, grey ? "GRAY" : "RGB ");
  put4(20, "XYZ ");
  put4(36, "acsp");
  // The D50 illuminant.
  put32(68, 0x0000F6D6);
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  put32(128, 1);
  put4(132, "desc");
  put32(136, tagOffset);
  put32(140, static_cast<std::uint32_t>(12 + text.size()));
  put4(tagOffset, "desc");
  put32(tagOffset + 8, static_cast<std::uint32_t>(text.size()));
  std::memcpy(&p[tagOffset + 12], text.data(), text.size());
  return p;
}

namespace png_test_detail {

inline void append(png_structp png, png_bytep data, std::size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
inline void noFlush(png_structp) {}

// Kept free of C++ objects with destructors: libpng reports errors by longjmp.
inline bool encode(const PngPicture& picture, std::vector<png_bytep>& rows,
                   std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), picture.depth, picture.colorType,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!picture.palette.empty()) {
    png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
  }
  if (picture.transparent) {
    png_set_tRNS(png, info, picture.paletteAlpha.data(),
                 static_cast<int>(picture.paletteAlpha.size()), &picture.transparentColour);
  }
  if (!picture.icc.empty()) {
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, picture.icc.data(),
                 static_cast<png_uint_32>(picture.icc.size()));
  }
  png_write_info(png, info);
  if (picture.depth < 8) png_set_packing(png);
  if (picture.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct Strict {
  char reason[256] = {};
};
inline void strictFailure(png_structp png, png_const_charp message) {
  auto* strict = static_cast<Strict*>(png_get_error_ptr(png));
  if (strict->reason[0] == '\0') std::strncpy(strict->reason, message, sizeof strict->reason - 1);
  png_longjmp(png, 1);
}
struct Source {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at;
};
inline void readSource(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->at + count > source->bytes->size()) png_error(png, "file ends early");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// Decodes every row to the file's own samples (16 bits native, low depths one byte a sample),
// refusing warnings and benign errors too, and reading up to IEND.
inline bool decode(Source& source, Strict& strict, PngPicture& picture,
                   std::vector<std::uint8_t>& pixels, std::vector<png_bytep>& rows) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &strict, strictFailure, strictFailure);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, readSource);
  png_set_benign_errors(png, 0);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  picture.width = static_cast<int>(png_get_image_width(png, info));
  picture.height = static_cast<int>(png_get_image_height(png, info));
  picture.colorType = png_get_color_type(png, info);
  picture.depth = png_get_bit_depth(png, info);
  picture.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileBytes = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) != 0) {
    picture.icc.assign(profile, profile + profileBytes);
  }
  if (picture.depth < 8) png_set_packing(png);
  if (picture.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  pixels.resize(rowBytes * static_cast<std::size_t>(picture.height));
  rows.resize(static_cast<std::size_t>(picture.height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace png_test_detail

// The file libpng writes for the picture; empty when libpng refuses it.
inline std::vector<std::uint8_t> encodeWithLibpng(const PngPicture& picture) {
  const int perRow = picture.width * picture.channels();
  const std::size_t sampleBytes = picture.depth == 16 ? 2 : 1;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(perRow) * picture.height * sampleBytes);
  for (std::size_t i = 0; i < picture.values.size(); ++i) {
    if (sampleBytes == 2) {
      std::memcpy(&pixels[2 * i], &picture.values[i], 2);
    } else {
      pixels[i] = static_cast<std::uint8_t>(picture.values[i]);
    }
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = pixels.data() + y * static_cast<std::size_t>(perRow) * sampleBytes;
  }
  std::vector<std::uint8_t> out;
  if (!png_test_detail::encode(picture, rows, out)) out.clear();
  return out;
}

// The file's samples (palette indices as they are) as libpng reads them strictly; the reason
// libpng refuses it otherwise, in *reason.
inline bool decodeStrictly(const std::vector<std::uint8_t>& file, PngPicture& picture,
                           std::string* reason = nullptr) {
  png_test_detail::Source source{&file, 0};
  png_test_detail::Strict strict;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (!png_test_detail::decode(source, strict, picture, pixels, rows)) {
    if (reason != nullptr) *reason = strict.reason;
    return false;
  }
  const std::size_t count =
      static_cast<std::size_t>(picture.width) * picture.height * picture.channels();
  picture.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (picture.depth == 16) {
      std::memcpy(&picture.values[i], &pixels[2 * i], 2);
    } else {
      picture.values[i] = pixels[i];
    }
  }
  return true;
}

}  // namespace vorrelind::testing_util

#pragma once

// Writers of small icon and metafile files, built field by field, for the tests and for the
// fuzzers' seed corpus. They share no code with the readers they feed.

#include <png.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorrelind::fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void put8(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put16(Bytes& out, std::uint32_t v) {
  put8(out, v & 0xFF);
  put8(out, (v >> 8) & 0xFF);
}
inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void set32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ---------------------------------------------------------------------------------------------
// Icons. Every test image has the same content, so that tests can say what each pixel must be:
// - palette images: palette entry i is rgb(i * 17 % 256, 255 - i, i * 3 % 256); pixel (x, y)
//   uses index (x + 2y) mod palette size;
// - 24/32-bit images: pixel (x, y) is rgb(x * 8, y * 8, 128);
// - 32-bit images: alpha (x * 16) mod 256, with the AND mask all clear;
// - other images: the AND mask marks the diagonal x == y transparent.

struct Rgba {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline Rgba paletteColour(int i) {
  return {static_cast<std::uint8_t>(i * 17 % 256), static_cast<std::uint8_t>(255 - i),
          static_cast<std::uint8_t>(i * 3 % 256), 255};
}

inline Rgba expectedIconPixel(int x, int y, int bits) {
  Rgba c{};
  if (bits <= 8) {
    c = paletteColour((x + 2 * y) % (1 << bits));
  } else {
    c = {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 128, 255};
  }
  c.a = static_cast<std::uint8_t>(bits == 32 ? x * 16 % 256 : (x == y ? 0 : 255));
  return c;
}

// The image of an icon entry: BITMAPINFOHEADER, palette, XOR rows and AND rows, bottom-up.
inline Bytes dibIconImage(int width, int height, int bits) {
  Bytes out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height * 2));
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(bits));
  for (int i = 0; i < 6; ++i) put32(out, 0);  // compression ... important colours
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) {
      const Rgba c = paletteColour(i);
      put8(out, c.b);
      put8(out, c.g);
      put8(out, c.r);
      put8(out, 0);
    }
  }
  const std::size_t xorStride = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
  const std::size_t andStride = static_cast<std::size_t>((width + 31) / 32 * 4);
  for (int row = height - 1; row >= 0; --row) {
    Bytes line(xorStride, 0);
    for (int x = 0; x < width; ++x) {
      if (bits <= 8) {
        const int index = (x + 2 * row) % (1 << bits);
        const int bit = x * bits;
        line[static_cast<std::size_t>(bit / 8)] |=
            static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
      } else {
        const Rgba c = expectedIconPixel(x, row, bits);
        const std::size_t at = static_cast<std::size_t>(x * bits / 8);
        line[at] = c.b;
        line[at + 1] = c.g;
        line[at + 2] = c.r;
        if (bits == 32) line[at + 3] = c.a;
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  for (int row = height - 1; row >= 0; --row) {
    Bytes line(andStride, 0);
    if (bits != 32 && row < width)
      line[static_cast<std::size_t>(row / 8)] |= static_cast<std::uint8_t>(0x80 >> (row % 8));
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// A PNG image whose pixel (x, y) is rgb(x * 5, y * 5, 200) with alpha 255 on even columns and
// 0 on odd ones.
inline Rgba expectedPngPixel(int x, int y) {
  return {static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 5), 200,
          static_cast<std::uint8_t>(x % 2 == 0 ? 255 : 0)};
}

inline Bytes pngImage(int width, int height) {
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = expectedPngPixel(x, y);
      pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error("cannot size the test PNG");
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write the test PNG");
  }
  out.resize(size);
  return out;
}

// A whole .ico file around the images, in the order given.
inline Bytes iconFile(const std::vector<Bytes>& images) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Bytes& image : images) {
    // The width, height and colour bytes of an entry are left 0; readers use the image's own.
    put32(out, 0);
    put16(out, 1);
    put16(out, 0);
    put32(out, static_cast<std::uint32_t>(image.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Windows metafiles.

class WmfWriter {
 public:
  // A record of 16-bit parameter words.
  WmfWriter& record(std::uint16_t function, std::initializer_list<int> words) {
    Bytes params;
    for (int w : words) put16(params, static_cast<std::uint32_t>(w) & 0xFFFF);
    return raw(function, params);
  }
  // A record with its parameters given as bytes (padded to a whole word).
  WmfWriter& raw(std::uint16_t function, Bytes params) {
    if (params.size() % 2) params.push_back(0);
    put32(body_, static_cast<std::uint32_t>(3 + params.size() / 2));
    put16(body_, function);
    body_.insert(body_.end(), params.begin(), params.end());
    ++records_;
    return *this;
  }
  WmfWriter& textOut(int x, int y, const std::string& text) {
    Bytes params;
    put16(params, static_cast<std::uint32_t>(text.size()));
    params.insert(params.end(), text.begin(), text.end());
    if (params.size() % 2) params.push_back(0);
    put16(params, static_cast<std::uint32_t>(y));
    put16(params, static_cast<std::uint32_t>(x));
    return raw(0x0521, params);
  }
  WmfWriter& font(int height, const std::string& face) {
    Bytes params;
    put16(params, static_cast<std::uint32_t>(height) & 0xFFFF);
    for (int i = 0; i < 3; ++i) put16(params, 0);  // width, escapement, orientation
    put16(params, 400);
    for (int i = 0; i < 8; ++i) put8(params, 0);
    params.insert(params.end(), face.begin(), face.end());
    params.resize(18 + 32, 0);
    return raw(0x02FB, params);
  }
  WmfWriter& eof() { return record(0x0000, {}); }

  // The file: an optional placeable header with the bounding box (left, top, right, bottom)
  // and units per inch, then the metafile header and the records.
  Bytes file(bool placeable, std::initializer_list<int> bbox = {}, int unitsPerInch = 0) const {
    Bytes out;
    if (placeable) {
      put32(out, 0x9AC6CDD7);
      put16(out, 0);
      for (int v : bbox) put16(out, static_cast<std::uint32_t>(v) & 0xFFFF);
      put16(out, static_cast<std::uint32_t>(unitsPerInch));
      put32(out, 0);
      std::uint16_t checksum = 0;
      for (std::size_t i = 0; i < 20; i += 2) {
        checksum ^= static_cast<std::uint16_t>(out[i] | out[i + 1] << 8);
      }
      put16(out, checksum);
    }
    put16(out, 1);
    put16(out, 9);
    put16(out, 0x0300);
    put32(out, static_cast<std::uint32_t>((18 + body_.size()) / 2));
    put16(out, 16);  // objects
    put32(out, 0);   // largest record
    put16(out, 0);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  Bytes body_;
  int records_ = 0;
};

// The drawing both the tests and the seed corpus use, on a 200 x 100 picture: a red square
// (10, 10)-(90, 90) without outline, a blue ellipse in (110, 10)-(190, 90), a 3-unit yellow
// line from (0, 99) to (199, 99), and "Hi" in green at (100, 40).
inline WmfWriter sampleWmfDrawing() {
  WmfWriter w;
  w.record(0x0103, {8})                   // anisotropic mapping
      .record(0x020B, {0, 0})             // window origin
      .record(0x020C, {100, 200})         // window extent (y, x)
      .record(0x02FC, {0, 0x00FF, 0, 0})  // solid red brush: slot 0
      .record(0x02FA, {5, 0, 0, 0, 0})    // null pen: slot 1
      .record(0x012D, {0})
      .record(0x012D, {1})
      .record(0x041B, {90, 90, 10, 10})   // rectangle: bottom, right, top, left
      .record(0x01F0, {0})                // delete the red brush: slot 0 is free again
      .record(0x02FC, {0, 0, 0x00FF, 0})  // solid blue brush: into slot 0
      .record(0x012D, {0})
      .record(0x0418, {90, 190, 10, 110})    // ellipse
      .record(0x02FA, {0, 3, 0, 0xFFFF, 0})  // solid yellow pen 3 wide: slot 2
      .record(0x012D, {2})
      .record(0x0214, {99, 0})    // move to (0, 99)
      .record(0x0213, {99, 199})  // line to (199, 99)
      .record(0x0626, {1, 2, 3})  // an escape: not drawn, skipped
      .font(-20, "Arial")         // slot 3
      .record(0x012D, {3})
      .record(0x0209, {0xFF00, 0})  // text colour green
      .record(0x0102, {1})          // transparent background
      .textOut(100, 40, "Hi")
      .eof();
  return w;
}

// ---------------------------------------------------------------------------------------------
// Enhanced metafiles.

class EmfWriter {
 public:
  EmfWriter& record(std::uint32_t type, std::initializer_list<std::uint32_t> params) {
    Bytes p;
    for (std::uint32_t v : params) put32(p, v);
    return raw(type, p);
  }
  EmfWriter& raw(std::uint32_t type, Bytes params) {
    while (params.size() % 4) params.push_back(0);
    put32(body_, type);
    put32(body_, static_cast<std::uint32_t>(8 + params.size()));
    body_.insert(body_.end(), params.begin(), params.end());
    ++records_;
    return *this;
  }
  EmfWriter& font(std::uint32_t handle, int height, const std::u16string& face) {
    Bytes p;
    put32(p, handle);
    put32(p, static_cast<std::uint32_t>(height));
    for (int i = 0; i < 3; ++i) put32(p, 0);
    put32(p, 700);  // bold
    for (int i = 0; i < 8; ++i) put8(p, 0);
    for (std::size_t i = 0; i < 32; ++i) put16(p, i < face.size() ? face[i] : 0);
    return raw(82, p);
  }
  EmfWriter& textOut(int x, int y, const std::u16string& text) {
    Bytes p;
    for (int i = 0; i < 4; ++i) put32(p, 0);  // bounds
    put32(p, 1);                              // graphics mode
    put32(p, 0);
    put32(p, 0);  // scales
    put32(p, static_cast<std::uint32_t>(x));
    put32(p, static_cast<std::uint32_t>(y));
    put32(p, static_cast<std::uint32_t>(text.size()));
    put32(p, 76);                             // the string follows the fixed part of the record
    put32(p, 0);                              // options
    for (int i = 0; i < 4; ++i) put32(p, 0);  // clipping rectangle
    put32(p, 0);                              // no spacing array
    for (char16_t c : text) put16(p, c);
    return raw(84, p);
  }
  EmfWriter& eof() { return record(14, {0, 16, 20}); }

  // bounds in device pixels and frame in hundredths of a millimetre, both inclusive
  // (left, top, right, bottom); the reference device is 1920 x 1080 pixels on 508 x 286 mm.
  Bytes file(std::initializer_list<std::int32_t> bounds, std::initializer_list<std::int32_t> frame,
             std::uint16_t handles = 8) const {
    Bytes out;
    put32(out, 1);
    put32(out, 88);
    for (std::int32_t v : bounds) put32(out, static_cast<std::uint32_t>(v));
    for (std::int32_t v : frame) put32(out, static_cast<std::uint32_t>(v));
    put32(out, 0x464D4520);
    put32(out, 0x10000);
    put32(out, static_cast<std::uint32_t>(88 + body_.size()));
    put32(out, static_cast<std::uint32_t>(records_ + 1));
    put16(out, handles);
    put16(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 1920);
    put32(out, 1080);
    put32(out, 508);
    put32(out, 286);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  Bytes body_;
  int records_ = 0;
};

// A 200 x 100 pixel picture (frame 5292 x 2646 hundredths of a millimetre) in the text mode: a
// green square (0, 0)-(100, 100) without outline, a yellow triangle (120, 10), (190, 10),
// (155, 90) with a 1-pixel black outline, and "EMF" at (20, 40).
inline EmfWriter sampleEmfDrawing() {
  EmfWriter e;
  e.record(39, {1, 0, 0x00FF00, 0})  // brush 1: solid green
      .record(37, {1})
      .record(37, {0x80000008})  // stock null pen
      .record(43, {0, 0, 100, 100})
      .record(39, {2, 0, 0x00FFFF, 0})  // brush 2: solid yellow
      .record(37, {2})
      .record(37, {0x80000007})  // stock black pen
      .record(86, {0, 0, 0, 0, 3, (10u << 16) | 120, (10u << 16) | 190, (90u << 16) | 155})
      .record(70, {4, 0x11223344})  // a comment: not drawn, skipped
      .font(3, -16, u"Arial")
      .record(37, {3})
      .record(24, {0xFF0000})  // text colour blue
      .record(18, {1})         // transparent background
      .textOut(20, 40, u"EMF")
      .eof();
  return e;
}

}  // namespace vorrelind::fixtures

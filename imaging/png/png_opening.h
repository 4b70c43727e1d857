#pragma once

// A PNG file opened for reading, by the whole reader and the reduced one alike: libpng set up
// with every bound this program keeps (ancillary chunks held to the file's size, text and
// suggested palettes skipped unread, the profile capped, damaged CRCs refused), the headers read
// and checked, and the transformations to the samples a read gives chosen.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/files/input_file.h"
#include "imaging/pixels/sample_format.h"
#include "imaging/png/png_library.h"

namespace vorrelind::png_detail {

// The file as libpng reads it: sequentially, from our own offset.
struct PngSource {
  const InputFile& file;
  PngErrors& errors;
  std::uint64_t offset = 0;

  bool fill(png_bytep out, std::size_t count) noexcept;
  // Whether the ancillary chunk whose header was just read fits in what the file has left; else
  // says why.
  bool chunkFits(const png_byte* header, char* reason, std::size_t reasonBytes) const noexcept;
};

// libpng's reading state, freed however the opening ends.
class PngReadStruct {
 public:
  explicit PngReadStruct(PngErrors& errors);
  ~PngReadStruct();
  PngReadStruct(const PngReadStruct&) = delete;
  PngReadStruct& operator=(const PngReadStruct&) = delete;

  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Throws InvalidImage (or the reading's FileError) for a file whose headers are refused. Stays
// where it is: libpng holds its address.
class PngOpening {
 public:
  explicit PngOpening(const std::string& fileName);
  PngOpening(const PngOpening&) = delete;
  PngOpening& operator=(const PngOpening&) = delete;

  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }
  const InputFile& file() const noexcept { return file_; }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  // The samples each decoded row holds (8-bit RGB as BGR), rowBytes bytes of them.
  SampleFormat samples() const noexcept { return samples_; }
  std::size_t rowBytes() const noexcept { return rowBytes_; }
  // 7 for an interlaced file, else 1.
  int passes() const noexcept { return passes_; }
  // The file's ICC profile, empty when it has none.
  std::vector<std::uint8_t> iccProfile() const;

  // Throws what a failed guarded libpng call means.
  [[noreturn]] void fail() const { failPng(errors_, file_.name()); }

 private:
  void checkClaim(std::uint32_t width, std::uint32_t height) const;
  SampleFormat chooseSamples();

  InputFile file_;
  PngErrors errors_;
  PngSource source_{file_, errors_};
  PngReadStruct read_{errors_};
  png_structp png_ = read_.png();
  png_infop info_ = read_.info();
  int width_ = 0;
  int height_ = 0;
  SampleFormat samples_;
  std::size_t rowBytes_ = 0;
  int passes_ = 1;
};

}  // namespace vorrelind::png_detail

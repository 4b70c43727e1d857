#pragma once

// A Windows metafile that fills most of its object table and then frees and creates objects
// over and over, for the test and the benchmark of object-slot allocation. Built byte by byte,
// sharing nothing with the reader.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorrelind::testing_util {

struct ObjectChurn {
  int filled = 65000;  // slots 0 .. filled - 1 taken by palettes first
  int cycles = 2000;   // at most filled / 2
};

// After the palettes, cycle c frees slots c and filled - 1 - c (in turn one or the other
// first), creates the pens of colours 2c and 2c + 1 and selects both slots: a table that
// gives the lowest free slot selects 2c then 2c + 1. Then one pen (colour 0xAAAAAA) goes to
// slot `filled`, the first never used, and is selected; slots 5 and 10 are freed, one pen
// (0xBBBBBB) created, and slots 5 and 10 selected: only slot 5 holds a pen. The picture is
// 100 x 100 pixels.
inline std::vector<std::uint8_t> objectChurnWmf(const ObjectChurn& shape) {
  std::vector<std::uint8_t> body;
  const auto word = [&body](std::uint32_t v) {
    body.push_back(static_cast<std::uint8_t>(v));
    body.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto record = [&](std::uint16_t function, std::vector<std::uint32_t> words) {
    const auto size = static_cast<std::uint32_t>(3 + words.size());
    word(size & 0xFFFF);
    word(size >> 16);
    word(function);
    for (const std::uint32_t w : words) word(w);
  };
  constexpr std::uint16_t kSetWindowExt = 0x020C;
  constexpr std::uint16_t kCreatePalette = 0x00F7;
  constexpr std::uint16_t kCreatePen = 0x02FA;
  constexpr std::uint16_t kSelectObject = 0x012D;
  constexpr std::uint16_t kDeleteObject = 0x01F0;
  const auto pen = [&](std::uint32_t color) {
    record(kCreatePen, {0, 1, 0, color & 0xFFFF, color >> 16});
  };
  const auto slot = [](int index) { return static_cast<std::uint32_t>(index); };

  record(kSetWindowExt, {100, 100});
  for (int i = 0; i < shape.filled; ++i) record(kCreatePalette, {});
  for (int c = 0; c < shape.cycles; ++c) {
    const int low = c;
    const int high = shape.filled - 1 - c;
    const bool lowFirst = c % 2 == 0;
    record(kDeleteObject, {slot(lowFirst ? low : high)});
    record(kDeleteObject, {slot(lowFirst ? high : low)});
    pen(static_cast<std::uint32_t>(2 * c));
    pen(static_cast<std::uint32_t>(2 * c + 1));
    record(kSelectObject, {slot(low)});
    record(kSelectObject, {slot(high)});
  }
  pen(0xAAAAAA);
  record(kSelectObject, {slot(shape.filled)});
  record(kDeleteObject, {5});
  record(kDeleteObject, {10});
  pen(0xBBBBBB);
  record(kSelectObject, {5});
  record(kSelectObject, {10});
  record(0x0000, {});

  std::vector<std::uint8_t> file;
  const auto put16 = [&file](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto words = static_cast<std::uint32_t>((18 + body.size()) / 2);
  put16(1);       // in memory
  put16(9);       // header words
  put16(0x0300);  // version
  put16(words & 0xFFFF);
  put16(words >> 16);
  put16(static_cast<std::uint32_t>(shape.filled + 1));  // objects
  put16(8);                                             // largest record in words, low then high
  put16(0);
  put16(0);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace vorrelind::testing_util

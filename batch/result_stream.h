#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/file_format.h"
#include "imaging/picture_formats.h"

namespace vorrelind {
class EncodeCache;
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::batch {

// The result file of one texture, described without its pixels.
struct ResultShape {
  const TBitmap* layout = nullptr;      // width, pixel format, palette and header form
  int height = 0;                       // rows of the result
  const TBitmap* background = nullptr;  // what rows start as (the canvas file); null: nothing
  int madeRows = 0;                     // rows [0, madeRows) are then (partly) made by `make`
  FileFormat format = defaultFormat();  // REQUIRES: holdsLayout(format, *layout)
  SaveSettings settings{};
};

// Makes square row Y into row `row` of band, a bitmap of the layout's format; thread-safe, each
// thread with its own cache.
using RowMaker = std::function<void(int Y, TBitmap& band, int row, EncodeCache& cache)>;

// Makes square rows [Y, end) into band: row Y into row `row`, each next one `step` (1 or -1) rows
// further; thread-safe, each thread with its own cache.
using BandMaker =
    std::function<void(int Y, int end, TBitmap& band, int row, int step, EncodeCache& cache)>;

// A BandMaker that makes the rows one after another.
BandMaker rowByRow(RowMaker make);

// Saves the result, in its format, through the imaging core's safe save while its rows are still
// being made:
// `workers` threads make bands of rows ahead, in the order the file holds them, into a small
// ring of buffers, and the calling thread writes each band as soon as it is done. The result is
// never held whole, and the projection overlaps the writing. progress gets the percentage of
// rows written. beforeBand, when given, runs on the calling thread before each band goes to the
// file, told whether it is the last; what it or `make` throws abandons the save. Throws what the
// save throws (or the first failure of `make`); the workers are stopped first.
void saveStreamed(const ResultShape& shape, const BandMaker& make, int workers,
                  const std::function<void(std::int64_t)>& progress, const std::string& fileName,
                  const std::function<void(bool last)>& beforeBand = {});

// The memory saveStreamed holds for a result of this row length (bytes) and height.
std::uint64_t streamBytes(std::uint64_t stride, int height, int workers);

}  // namespace vorrelind::batch

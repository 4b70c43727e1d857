#pragma once

// Deflate strips of a TIFF file made on a few threads: rows are gathered into strips, each strip
// is run through the horizontal predictor and deflated (zlib-wrapped, as libtiff's Deflate codec
// writes it) by a worker, and the finished strips are handed back in order on the caller's
// thread, where libtiff writes them raw. Memory stays bounded: a few strips per worker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "imaging/files/ordered_workers.h"

namespace vorrelind::tiff_detail {

// How the samples of a row are laid out, which decides the predictor: integers are replaced by
// their difference to the same sample of the pixel before (predictor 2); floats have their bytes
// split into planes, most significant first, and each byte replaced by its difference to the
// byte one pixel before (predictor 3).
struct PredictedRows {
  std::size_t rowBytes = 0;
  int samplesPerPixel = 1;
  int sampleBytes = 1;  // 1 or 2 for integers, 4 for floats
  bool isFloat = false;
};

// Writes row's bytes as libtiff's predictor leaves them (native byte order) into out. row and
// out must not overlap.
void predictRow(const PredictedRows& form, const std::uint8_t* row, std::uint8_t* out);

class StripDeflate {
 public:
  // Gets strip index's compressed bytes, in order, on the thread that calls nextRow() and
  // finish(); what it throws leaves through them.
  using Emit = std::function<void(std::uint32_t index, std::span<const std::uint8_t>)>;

  // level is libdeflate's (1 ... 12). workers 0 means the machine's cores.
  StripDeflate(PredictedRows form, int stripRows, int level, Emit emit, int workers = 0);
  ~StripDeflate();
  StripDeflate(const StripDeflate&) = delete;
  StripDeflate& operator=(const StripDeflate&) = delete;

  // Where the next row's bytes go (form.rowBytes of them); valid until the next call.
  std::uint8_t* nextRow();
  // Deflates the rows left and emits every strip not yet emitted.
  void finish();

 private:
  struct Strip;
  struct Worker;
  void submit();
  void emitOldest();
  void deflate(Strip& strip, Worker& worker) const;

  PredictedRows form_;
  int stripRows_;
  int level_;
  Emit emit_;
  std::unique_ptr<Strip> filling_;
  std::uint32_t nextIndex_ = 0;
  std::vector<std::unique_ptr<Strip>> spare_;
  std::size_t maxInFlight_ = 1;
  // Last: its workers stop before anything they read goes.
  OrderedWorkers<Strip, Worker> workers_;
};

}  // namespace vorrelind::tiff_detail

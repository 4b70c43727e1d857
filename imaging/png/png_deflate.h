#pragma once

// The pixels of a PNG file (its IDAT data) filtered and deflated on a few threads: rows are
// gathered into pieces of about a megabyte, each piece is filtered and deflated on its own by a
// worker into raw deflate data ending on a byte boundary (a sync flush, the last one a finish),
// and the pieces are handed back in order with the zlib header and the combined Adler-32 around
// them, which makes one valid zlib stream. Memory stays bounded: a few pieces per worker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "imaging/files/ordered_workers.h"

namespace vorrelind::png_detail {

// The PNG filter put before every row, or Adaptive: per row, the filter whose output has the
// smallest sum of absolute values (libpng's heuristic).
enum class RowFilter : std::uint8_t { None, Sub, Up, Average, Paeth, Adaptive };

struct DeflateChoice {
  int level = 3;     // zlib's 0 ... 9
  int strategy = 0;  // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE
  RowFilter filter = RowFilter::Paeth;
  // A piece this choice shrinks more than denseRatio times is deflated again at zlib's level 6
  // without filters, and the smaller kept: flat, drawn pictures compress far better with long
  // matches, and cost little to search. 0: never.
  std::size_t denseRatio = 0;
};

class Deflater;

// What a PNG compression level means for our encoder: 0 stores, 1 codes runs only (zlib's RLE
// strategy, fastest), 2 ... 9 are zlib's levels, the highest with libpng's per-row filter choice.
DeflateChoice deflateChoiceFor(int pngLevel);

// Filters one row: out gets the filter type byte and then row's filtered bytes. prior is the
// row above (all zero for the first row). bytesPerPixel is at least 1.
void filterRow(RowFilter filter, const std::uint8_t* row, const std::uint8_t* prior,
               std::size_t rowBytes, std::size_t bytesPerPixel, std::uint8_t* out);

class ParallelDeflate {
 public:
  using Emit = std::function<void(std::span<const std::uint8_t>)>;

  // Rows of rowBytes bytes (PNG byte order, no filter byte); emit gets the zlib stream piece by
  // piece, on the thread that calls row() and finish(). workers 0 means the machine's cores.
  ParallelDeflate(std::size_t rowBytes, std::size_t bytesPerPixel, DeflateChoice choice, Emit emit,
                  int workers = 0);
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // Where the next row's bytes go; valid until the next call.
  std::uint8_t* row();
  // Deflates what is left and emits the end of the stream. REQUIRES: at least one row.
  void finish();

 private:
  struct Piece;
  struct Worker;
  struct Encoded {
    std::size_t bytes;
    std::uint32_t adler;
  };
  // Filters the piece's rows into filtered and deflates them into out (after the zlib header
  // for the first piece).
  Encoded encode(const Piece& piece, RowFilter filter, Deflater& deflater,
                 std::vector<std::uint8_t>& filtered, std::vector<std::uint8_t>& out) const;
  void submit(bool last);
  void emitOldest();
  void deflate(Piece& piece, Worker& worker) const;

  std::size_t rowBytes_;
  std::size_t bytesPerPixel_;
  std::size_t rowsPerPiece_;
  DeflateChoice choice_;
  Emit emit_;
  std::unique_ptr<Piece> filling_;
  std::vector<std::unique_ptr<Piece>> spare_;
  std::size_t maxInFlight_ = 1;
  std::uint32_t adler_ = 1;
  bool started_ = false;
  // Last: its workers stop before anything they read goes.
  OrderedWorkers<Piece, Worker> workers_;
};

}  // namespace vorrelind::png_detail

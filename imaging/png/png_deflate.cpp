#include "imaging/png/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vorrelind::png_detail {
namespace {

// Large enough that restarting the deflate window costs little, small enough that both cores
// get many pieces of a large picture and the first one leaves early.
constexpr std::size_t kPieceBytes = 1 << 20;
// zlib's in and out counts are 32-bit.
constexpr std::size_t kMaxZlibStep = std::size_t{1} << 30;

int absolute(int v) {
  return v < 0 ? -v : v;
}

std::uint8_t paeth(int a, int b, int c) {
  const int pa = absolute(b - c);
  const int pb = absolute(a - c);
  const int pc = absolute(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void filterPlain(RowFilter filter, const std::uint8_t* row, const std::uint8_t* prior,
                 std::size_t n, std::size_t bpp, std::uint8_t* out) {
  const std::size_t lead = std::min(bpp, n);
  switch (filter) {
    case RowFilter::None:
    case RowFilter::Adaptive:
      std::memcpy(out, row, n);
      return;
    case RowFilter::Sub:
      std::memcpy(out, row, lead);
      for (std::size_t i = lead; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      return;
    case RowFilter::Up:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      return;
    case RowFilter::Average:
      for (std::size_t i = 0; i < lead; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - prior[i] / 2);
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] + prior[i]) / 2);
      }
      return;
    case RowFilter::Paeth:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prior[i], prior[i - bpp]));
      }
      return;
  }
}

// The sum of the filtered bytes taken as signed, libpng's measure of how well a row will
// compress.
std::uint64_t cost(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += static_cast<std::uint64_t>(absolute(static_cast<std::int8_t>(bytes[i])));
  return sum;
}

// The two bytes before the deflate data: a 32 KiB window and the level's hint.
void putZlibHeader(int level, std::uint8_t* out) {
  const int hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const int cmf = 0x78;
  int flg = hint << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  out[0] = static_cast<std::uint8_t>(cmf);
  out[1] = static_cast<std::uint8_t>(flg);
}

}  // namespace

// One worker's deflate state, reset for each piece.
class Deflater {
 public:
  explicit Deflater(const DeflateChoice& choice) {
    if (deflateInit2(&z_, choice.level, Z_DEFLATED, -15, 8, choice.strategy) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends in's deflated bytes to out from out[used] on, ending with a sync flush or, for the
  // last piece, the end of the deflate stream; gives the new used count.
  std::size_t deflatePiece(const std::uint8_t* in, std::size_t size, bool last,
                           std::vector<std::uint8_t>& out, std::size_t used) {
    if (deflateReset(&z_) != Z_OK) throw std::runtime_error("zlib refused to start a piece");
    const std::size_t needed = used + deflateBound(&z_, static_cast<uLong>(size)) + 64;
    if (out.size() < needed) out.resize(needed);
    std::size_t left = size;
    do {
      const std::size_t step = std::min(left, kMaxZlibStep);
      z_.next_in = const_cast<Bytef*>(in);
      z_.avail_in = static_cast<uInt>(step);
      in += step;
      left -= step;
      const int flush = left > 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      for (;;) {
        if (out.size() - used < 64) out.resize(out.size() + out.size() / 2 + 4096);
        z_.next_out = out.data() + used;
        z_.avail_out = static_cast<uInt>(std::min(out.size() - used, kMaxZlibStep));
        const int result = deflate(&z_, flush);
        used = static_cast<std::size_t>(z_.next_out - out.data());
        if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib failed to deflate");
        if (flush == Z_FINISH ? result == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) {
          break;
        }
      }
    } while (left > 0);
    return used;
  }

 private:
  z_stream z_{};
};

namespace {

// The second try for pieces that compress very well (see DeflateChoice::denseRatio).
constexpr DeflateChoice kDense{6, Z_DEFAULT_STRATEGY, RowFilter::None};

}  // namespace

DeflateChoice deflateChoiceFor(int pngLevel) {
  const int level = std::clamp(pngLevel, 0, 9);
  if (level == 0) return {0, Z_DEFAULT_STRATEGY, RowFilter::None};
  // Measured on a 4096 x 4096 dome master of a photographic texture (bench/png_encode_bench):
  // runs only, after the Up filter, is both the fastest and the smallest there, since the
  // texture's fine noise leaves little for longer matches to find.
  if (level == 1) return {1, Z_RLE, RowFilter::Up, 8};
  return {level, Z_DEFAULT_STRATEGY, level < 6 ? RowFilter::Up : RowFilter::Adaptive};
}

void filterRow(RowFilter filter, const std::uint8_t* row, const std::uint8_t* prior,
               std::size_t rowBytes, std::size_t bytesPerPixel, std::uint8_t* out) {
  if (filter != RowFilter::Adaptive) {
    out[0] = static_cast<std::uint8_t>(filter);
    filterPlain(filter, row, prior, rowBytes, bytesPerPixel, out + 1);
    return;
  }
  thread_local std::vector<std::uint8_t> trial;
  trial.resize(rowBytes);
  std::uint64_t best = cost(row, rowBytes);
  out[0] = static_cast<std::uint8_t>(RowFilter::None);
  std::memcpy(out + 1, row, rowBytes);
  for (const RowFilter candidate :
       {RowFilter::Sub, RowFilter::Up, RowFilter::Average, RowFilter::Paeth}) {
    filterPlain(candidate, row, prior, rowBytes, bytesPerPixel, trial.data());
    const std::uint64_t c = cost(trial.data(), rowBytes);
    if (c < best) {
      best = c;
      out[0] = static_cast<std::uint8_t>(candidate);
      std::memcpy(out + 1, trial.data(), rowBytes);
    }
  }
}

struct ParallelDeflate::Piece {
  std::vector<std::uint8_t> raw;  // the row above, then the piece's rows
  std::size_t rows = 0;
  bool first = false;
  bool last = false;
  std::vector<std::uint8_t> out;
  std::size_t outBytes = 0;
  std::uint32_t adler = 1;
  std::size_t filteredBytes = 0;
};

// What each worker keeps from piece to piece: its deflaters, made on first use, and buffers.
struct ParallelDeflate::Worker {
  std::unique_ptr<Deflater> deflater;
  std::unique_ptr<Deflater> dense;
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> second;
};

ParallelDeflate::ParallelDeflate(std::size_t rowBytes, std::size_t bytesPerPixel,
                                 DeflateChoice choice, Emit emit, int workers)
    : rowBytes_(rowBytes),
      bytesPerPixel_(std::max<std::size_t>(1, bytesPerPixel)),
      rowsPerPiece_(std::max<std::size_t>(1, kPieceBytes / std::max<std::size_t>(1, rowBytes))),
      choice_(choice),
      emit_(std::move(emit)),
      workers_(workers, [this](Piece& piece, Worker& worker) { deflate(piece, worker); }) {
  maxInFlight_ = 2 * workers_.workers() + 1;
  filling_ = std::make_unique<Piece>();
  filling_->raw.assign((rowsPerPiece_ + 1) * rowBytes_, 0);
}

ParallelDeflate::~ParallelDeflate() = default;

std::uint8_t* ParallelDeflate::row() {
  if (filling_->rows == rowsPerPiece_) submit(false);
  std::uint8_t* at = filling_->raw.data() + (filling_->rows + 1) * rowBytes_;
  ++filling_->rows;
  return at;
}

void ParallelDeflate::finish() {
  submit(true);
  while (workers_.inFlight() > 0) emitOldest();
}

void ParallelDeflate::submit(bool last) {
  std::unique_ptr<Piece> next;
  if (!last) {
    // A piece already written out lends its buffers.
    if (spare_.empty()) {
      next = std::make_unique<Piece>();
    } else {
      next = std::move(spare_.back());
      spare_.pop_back();
      Piece fresh;
      fresh.raw.swap(next->raw);
      fresh.out.swap(next->out);
      *next = std::move(fresh);
    }
    next->raw.resize((rowsPerPiece_ + 1) * rowBytes_);
    std::memcpy(next->raw.data(), filling_->raw.data() + filling_->rows * rowBytes_, rowBytes_);
  }
  filling_->first = !started_;
  filling_->last = last;
  started_ = true;
  workers_.submit(std::move(filling_));
  filling_ = std::move(next);
  while (workers_.inFlight() >= maxInFlight_) emitOldest();
  // Pass on what is already done, so the file grows while the next rows are made.
  while (workers_.inFlight() > 0 && workers_.oldestDone()) emitOldest();
}

void ParallelDeflate::emitOldest() {
  std::unique_ptr<Piece> piece = workers_.takeOldest();
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, piece->adler, static_cast<z_off_t>(piece->filteredBytes)));
  if (piece->last) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      piece->out[piece->outBytes++] = static_cast<std::uint8_t>(adler_ >> shift);
    }
  }
  emit_(std::span(piece->out.data(), piece->outBytes));
  spare_.push_back(std::move(piece));
}

void ParallelDeflate::deflate(Piece& piece, Worker& worker) const {
  if (!worker.deflater) worker.deflater = std::make_unique<Deflater>(choice_);
  const Encoded first = encode(piece, choice_.filter, *worker.deflater, worker.filtered, piece.out);
  piece.outBytes = first.bytes;
  piece.adler = first.adler;
  if (choice_.denseRatio > 0 && first.bytes * choice_.denseRatio < worker.filtered.size()) {
    if (!worker.dense) worker.dense = std::make_unique<Deflater>(kDense);
    const Encoded again =
        encode(piece, kDense.filter, *worker.dense, worker.filtered, worker.second);
    if (again.bytes < first.bytes) {
      piece.out.swap(worker.second);
      piece.outBytes = again.bytes;
      piece.adler = again.adler;
    }
  }
  piece.filteredBytes = worker.filtered.size();
}

ParallelDeflate::Encoded ParallelDeflate::encode(const Piece& piece, RowFilter filter,
                                                 Deflater& deflater,
                                                 std::vector<std::uint8_t>& filtered,
                                                 std::vector<std::uint8_t>& out) const {
  const std::size_t stride = rowBytes_ + 1;
  filtered.resize(piece.rows * stride);
  for (std::size_t r = 0; r < piece.rows; ++r) {
    filterRow(filter, piece.raw.data() + (r + 1) * rowBytes_, piece.raw.data() + r * rowBytes_,
              rowBytes_, bytesPerPixel_, filtered.data() + r * stride);
  }
  std::size_t used = 0;
  if (piece.first) {
    if (out.size() < 2) out.resize(2);
    putZlibHeader(choice_.level, out.data());
    used = 2;
  }
  used = deflater.deflatePiece(filtered.data(), filtered.size(), piece.last, out, used);
  // Room for the Adler-32 the last piece ends with.
  if (out.size() < used + 4) out.resize(used + 4);
  return {used, static_cast<std::uint32_t>(adler32_z(1, filtered.data(), filtered.size()))};
}

}  // namespace vorrelind::png_detail

/*
 * Gathers rows into strips, predicts and compresses them on worker threads, and passes the results
 * to emit_ in index order on the caller's thread. nextRow lends out a row's place and submits a
 * full strip only on the following call, when its last row has been written. submit first emits
 * the oldest strips while too many are in flight, which bounds memory, and emitted strips are
 * reused through spare_. finish must follow the last row, as the destructor does not call it.
 */
#include "imaging/tiff/tiff_strip_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace vorrelind::tiff_detail {
namespace {

// Differences wrap around: in 8 bits, 5 after 10 is stored as 251, and adding 10 modulo 256
// restores 5. Each one is taken from row, not from out, so the neighbour is still the original
// value.
template <typename T>
void differences(const std::uint8_t* row, std::uint8_t* out, std::size_t rowBytes,
                 std::size_t stride) noexcept {
  const std::size_t n = rowBytes / sizeof(T);
  const std::size_t lead = std::min(stride, n);
  // The first pixel has no neighbour to its left and is stored as it is.
  std::memcpy(out, row, lead * sizeof(T));
  for (std::size_t i = lead; i < n; ++i) {
    T now;
    T before;
    std::memcpy(&now, row + i * sizeof(T), sizeof(T));
    std::memcpy(&before, row + (i - stride) * sizeof(T), sizeof(T));
    const T difference = static_cast<T>(now - before);
    std::memcpy(out + i * sizeof(T), &difference, sizeof(T));
  }
}

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const noexcept {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

void predictRow(const PredictedRows& form, const std::uint8_t* row, std::uint8_t* out) {
  const auto stride = static_cast<std::size_t>(form.samplesPerPixel);
  if (!form.isFloat) {
    if (form.sampleBytes == 2) {
      differences<std::uint16_t>(row, out, form.rowBytes, stride);
    } else {
      differences<std::uint8_t>(row, out, form.rowBytes, stride);
    }
    return;
  }
  // The bytes of every sample spread over sampleBytes planes, the most significant plane first;
  // then each byte less the byte one pixel before, across the planes' joins as libtiff does.
  thread_local std::vector<std::uint8_t> planes;
  planes.resize(form.rowBytes);
  const auto bytes = static_cast<std::size_t>(form.sampleBytes);
  const std::size_t samples = form.rowBytes / bytes;
  for (std::size_t b = 0; b < bytes; ++b) {
    // On a little-endian machine a sample's last byte is its most significant: 1.0f lies in memory
    // as 00 00 80 3F, so b = 3 goes to plane 0.
    const std::size_t plane = std::endian::native == std::endian::little ? bytes - 1 - b : b;
    std::uint8_t* to = planes.data() + plane * samples;
    const std::uint8_t* from = row + b;
    for (std::size_t s = 0; s < samples; ++s) to[s] = from[s * bytes];
  }
  differences<std::uint8_t>(planes.data(), out, form.rowBytes, stride);
}

// rows has room for a full strip, but only the first count rows are valid; likewise packed is
// sized to the worst case and only its first packedBytes bytes are output.
struct StripDeflate::Strip {
  std::vector<std::uint8_t> rows;
  int count = 0;
  std::uint32_t index = 0;
  std::vector<std::uint8_t> packed;
  std::size_t packedBytes = 0;
};

// What each worker keeps: its compressor (made on first use) and the predicted rows.
struct StripDeflate::Worker {
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  std::vector<std::uint8_t> predicted;
};

// workers_ is initialised last, so form_ and level_, which deflate reads on the worker threads,
// are already set. maxInFlight_ needs the actual number of workers: 4 give 9.
StripDeflate::StripDeflate(PredictedRows form, int stripRows, int level, Emit emit, int workers)
    : form_(form),
      stripRows_(std::max(stripRows, 1)),
      level_(level),
      emit_(std::move(emit)),
      workers_(workers, [this](Strip& strip, Worker& worker) { deflate(strip, worker); }) {
  // Enough that every worker has the next strip waiting while the oldest is written.
  maxInFlight_ = 2 * workers_.workers() + 1;
}

// Defined here because Strip and Worker are incomplete types in the header.
StripDeflate::~StripDeflate() = default;

std::uint8_t* StripDeflate::nextRow() {
  if (filling_ && filling_->count == stripRows_) submit();
  if (!filling_) {
    if (spare_.empty()) {
      filling_ = std::make_unique<Strip>();
      filling_->rows.resize(form_.rowBytes * static_cast<std::size_t>(stripRows_));
    } else {
      // A reused strip keeps its buffers and old bytes, so the caller must fill the whole row.
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    filling_->count = 0;
  }
  // The row is counted before the caller writes it, so each place handed out must be filled before
  // the next call.
  return filling_->rows.data() + form_.rowBytes * static_cast<std::size_t>(filling_->count++);
}

void StripDeflate::finish() {
  // The last strip may be short: 10 rows in strips of 4 give 4, 4 and 2.
  if (filling_ && filling_->count > 0) submit();
  while (workers_.inFlight() > 0) emitOldest();
}

void StripDeflate::submit() {
  while (workers_.inFlight() >= maxInFlight_) emitOldest();
  filling_->index = nextIndex_++;
  // The move must leave filling_ empty, because nextRow and finish test it to see whether a strip
  // is open.
  workers_.submit(std::move(filling_));
}

void StripDeflate::emitOldest() {
  std::unique_ptr<Strip> strip = workers_.takeOldest();
  // The span is valid only during this call, since the strip's buffers are then reused. If emit_
  // throws, the strip is freed instead of going to spare_.
  emit_(strip->index, std::span(strip->packed.data(), strip->packedBytes));
  spare_.push_back(std::move(strip));
}

void StripDeflate::deflate(Strip& strip, Worker& worker) const {
  // A libdeflate compressor must not be used by two threads at once, so each worker has its own.
  if (!worker.compressor) worker.compressor.reset(libdeflate_alloc_compressor(level_));
  if (!worker.compressor) throw std::bad_alloc();
  const std::size_t bytes = form_.rowBytes * static_cast<std::size_t>(strip.count);
  worker.predicted.resize(bytes);
  for (int row = 0; row < strip.count; ++row) {
    const std::size_t at = form_.rowBytes * static_cast<std::size_t>(row);
    predictRow(form_, strip.rows.data() + at, worker.predicted.data() + at);
  }
  // With room for the worst case, a result of 0 means failure and not a buffer that was merely too
  // small.
  strip.packed.resize(libdeflate_zlib_compress_bound(worker.compressor.get(), bytes));
  strip.packedBytes = libdeflate_zlib_compress(worker.compressor.get(), worker.predicted.data(),
                                               bytes, strip.packed.data(), strip.packed.size());
  if (strip.packedBytes == 0) throw std::runtime_error("libdeflate cannot compress a strip");
}

}  // namespace vorrelind::tiff_detail

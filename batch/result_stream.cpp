#include "batch/result_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/bitmap_convert.h"
#include "projection/exact/texel_gather.h"

namespace vorrelind::batch {
namespace {

// A band is about this many bytes: small enough that the writer reads it back from the cache
// it was made in, large enough that handing bands over costs nothing measurable.
constexpr std::uint64_t kBandBytes = 256 * 1024;

int bandRowsFor(std::uint64_t stride, int height) {
  const std::uint64_t rows =
      std::max<std::uint64_t>(1, kBandBytes / std::max<std::uint64_t>(stride, 1));
  return static_cast<int>(
      std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(std::max(height, 1))));
}

// Room for every worker to be a band ahead while the writer holds one.
int slotsFor(int workers) {
  return 2 * workers + 2;
}

class BandRing {
 public:
  BandRing(const ResultShape& shape, const BandMaker& make, int workers)
      : shape_(shape),
        make_(make),
        topDown_(bandOrder(shape.format, *shape.layout) == BandOrder::TopFirst),
        bandRows_(bandRowsFor(shape.layout->stride(), shape.height)),
        bands_((shape.height + bandRows_ - 1) / bandRows_),
        ready_(static_cast<std::size_t>(std::min(slotsFor(workers), std::max(bands_, 1))), -1) {
    const TBitmap& layout = *shape.layout;
    for (std::size_t i = 0; i < ready_.size(); ++i)
      slots_.push_back(blankLike(layout, layout.Width(), bandRows_));
    const int threads = std::clamp(workers, 1, std::max(bands_, 1));
    for (int t = 0; t < threads; ++t) caches_.push_back(std::make_unique<EncodeCache>());
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([this, t] { work(*caches_[static_cast<std::size_t>(t)]); });
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;
        break;  // the workers already running make every band between them
      }
    }
  }

  BandRing(const BandRing&) = delete;
  BandRing& operator=(const BandRing&) = delete;

  ~BandRing() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    threads_.clear();  // joins
  }

  // Whether the band being written is the file's last.
  bool writingLast() const noexcept { return current_ == bands_ - 1; }

  // The next band, once it is made: its rows in the file's order, from row 0 of the bitmap; the
  // band before it is then written.
  RowBand nextBand() {
    const int band = current_ + 1;
    {
      std::unique_lock lock(mutex_);
      written_ = band;
      changed_.notify_all();
      changed_.wait(lock, [&] { return failure_ || ready_[slotOf(band)] == band; });
      if (failure_) std::rethrow_exception(failure_);
    }
    current_ = band;
    return {slots_[slotOf(band)].get(), endRow(band) - firstRow(band)};
  }

  // The percentage of the file's rows written before the band being written.
  std::int64_t percentBefore() const noexcept { return std::int64_t{100} * current_ / bands_; }

 private:
  std::size_t slotOf(int band) const noexcept {
    return static_cast<std::size_t>(band) % ready_.size();
  }
  // Band k is the k-th in the file's order.
  int firstRow(int band) const noexcept {
    return topDown_ ? band * bandRows_ : std::max(0, shape_.height - (band + 1) * bandRows_);
  }
  int endRow(int band) const noexcept {
    return topDown_ ? std::min(shape_.height, (band + 1) * bandRows_)
                    : shape_.height - band * bandRows_;
  }

  void work(EncodeCache& cache) {
    for (;;) {
      int band = 0;
      {
        std::unique_lock lock(mutex_);
        // A band may go into its slot once the band that used it before is written.
        changed_.wait(lock, [&] {
          return stopped_ || claimed_ >= bands_ ||
                 claimed_ - written_ < static_cast<int>(ready_.size());
        });
        if (stopped_ || claimed_ >= bands_) return;
        band = claimed_++;
      }
      try {
        make(band, cache);
      } catch (...) {
        // The writer takes the failure over: this result is abandoned, the program goes on.
        {
          const std::lock_guard lock(mutex_);
          if (!failure_) failure_ = std::current_exception();
          stopped_ = true;
        }
        changed_.notify_all();
        return;
      }
      {
        const std::lock_guard lock(mutex_);
        ready_[slotOf(band)] = band;
      }
      changed_.notify_all();
    }
  }

  // The slot holds the band's rows in the file's order, so that it goes to the file in one piece.
  void make(int band, EncodeCache& cache) {
    TBitmap& slot = *slots_[slotOf(band)];
    const std::size_t stride = slot.stride();
    const int first = firstRow(band);
    const int end = endRow(band);
    const auto rowOf = [&](int y) { return topDown_ ? y - first : end - 1 - y; };
    if (shape_.background != nullptr)
      for (int y = first; y < end; ++y)
        std::memcpy(slot.scanLine(rowOf(y)), shape_.background->scanLine(y), stride);
    const int made = std::min(end, shape_.madeRows);
    if (first < made) make_(first, made, slot, rowOf(first), topDown_ ? 1 : -1, cache);
  }

  const ResultShape& shape_;
  const BandMaker& make_;
  const bool topDown_;
  const int bandRows_;
  const int bands_;
  std::vector<std::unique_ptr<TBitmap>> slots_;
  std::vector<std::unique_ptr<EncodeCache>> caches_;  // one per worker
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> ready_;  // the band each slot holds, once made; -1 before
  int claimed_ = 0;         // bands handed to workers
  int written_ = 0;         // bands whose every row is in the file
  int current_ = -1;        // the band being written
  bool stopped_ = false;
  std::exception_ptr failure_;         // the first row that could not be made
  std::vector<std::jthread> threads_;  // last: started after, and joined before, all else
};

}  // namespace

BandMaker rowByRow(RowMaker make) {
  return [make = std::move(make)](int Y, int end, TBitmap& band, int row, int step,
                                  EncodeCache& cache) {
    for (int y = Y; y < end; ++y, row += step) make(y, band, row, cache);
  };
}

void saveStreamed(const ResultShape& shape, const BandMaker& make, int workers,
                  const std::function<void(std::int64_t)>& progress, const std::string& fileName,
                  const std::function<void(bool last)>& beforeBand) {
  BandRing ring(shape, make, workers);
  std::int64_t shown = -1;
  const auto next = [&] {
    const RowBand band = ring.nextBand();
    if (beforeBand) beforeBand(ring.writingLast());
    const std::int64_t percent = ring.percentBefore();
    if (percent != shown && progress) progress(shown = percent);
    return band;
  };
  writePictureRows(shape.format, *shape.layout, shape.height, next, fileName, shape.settings);
  if (progress && shown != 100) progress(100);
}

std::uint64_t streamBytes(std::uint64_t stride, int height, int workers) {
  const auto bandRows = static_cast<std::uint64_t>(bandRowsFor(stride, height));
  return static_cast<std::uint64_t>(slotsFor(workers)) * bandRows * stride;
}

}  // namespace vorrelind::batch

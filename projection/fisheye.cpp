#include "projection/fisheye.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/bitmap.h"
#include "projection/fisheye_math.h"
#include "projection/fisheye_trace.h"
#include "projection/row_team.h"
#include "projection/texel_gather.h"
#include "runtime/errors.h"

namespace vorrelind {
namespace {

// Columns handled between two rounds of progress calls. The calls for a band come before any of
// its pixels, on the calling thread, while no pixel is being written.
constexpr int kBandColumns = 256;
constexpr int kBlockRows = 16;
// Below this many pixels the helper threads cost more than they save.
constexpr long long kThreadedPixels = 1 << 16;

class FisheyeRun {
 public:
  FisheyeRun(const BitmapAccess& texture, const BitmapAccess& canvas, std::int32_t N,
             std::int32_t W, const ProgressFn& progress)
      : texture_(texture), canvas_(canvas), N_(N), W_(W), progress_(progress) {}

  void execute() {
    // Up to the column where the texture is first read, pixel by pixel: that is where a missing
    // texture (W = 0, a picture without pixels) fails, with exactly the pixels before written.
    std::int32_t X = 0;
    while (X < N_ && source_ == nullptr) literalColumn(X++);
    if (X == N_) return;
    if (source_ == target_) {
      while (X < N_) literalColumn(X++);  // reads its own writes: only the literal order will do
      return;
    }
    fastColumns(X);
  }

 private:
  void report(std::int32_t X) const {
    if (progress_) progress_(progressPercent(X, N_));
  }

  void literalColumn(std::int32_t X) {
    report(X);
    if (target_ == nullptr) {
      target_ = &canvas_();
      width_ = std::min(N_, target_->Width());
      height_ = std::min(N_, target_->Height());
    }
    // Writes beyond the canvas would be dropped: skip them, but not the texture's first read.
    if (X < width_) {
      const double xn = normalizedPosition(X, N_);
      for (std::int32_t Y = 0; Y < height_; ++Y) literalPixel(X, Y, xn);
    }
    if (source_ == nullptr && firstInsideRow(X, N_) >= 0) {
      source_ = &texture_();
      wrapColumn(0, W_);  // fails for W = 0, as the first texel read would
    }
  }

  void literalPixel(std::int32_t X, std::int32_t Y, double xn) {
    const double yn = normalizedPosition(Y, N_);
    TColor color = clBlack;
    if (!(fisheyeRadius(xn, yn) > 1)) {
      if (source_ == nullptr) source_ = &texture_();
      const TexelChoice texel = exactTexel(xn, yn, W_);
      color = source_->Canvas().Pixels(texel.u, texel.v);
    }
    target_->Canvas().Pixels(X, Y, color);
  }

  void fastColumns(std::int32_t first) {
    const std::int32_t end = std::max(first, width_);
    if (first < end && height_ > 0) {
      xn_.resize(static_cast<std::size_t>(end));
      for (std::int32_t X = first; X < end; ++X) xn_[X] = normalizedPosition(X, N_);
      yn_.resize(static_cast<std::size_t>(height_));
      for (std::int32_t Y = 0; Y < height_; ++Y) yn_[Y] = normalizedPosition(Y, N_);
      texels_ = std::make_unique<TexelSource>(*source_, W_);
      const long long pixels = static_cast<long long>(end - first) * height_;
      team_ = std::make_unique<RowTeam>(pixels >= kThreadedPixels ? RowTeam::machineThreads() : 1);
      caches_.resize(static_cast<std::size_t>(team_->size()));
      for (std::int32_t band = first; band < end; band += kBandColumns) {
        const std::int32_t bandEnd = std::min(end, band + kBandColumns);
        for (std::int32_t X = band; X < bandEnd; ++X) {
          try {
            report(X);
          } catch (...) {
            // The columns before X are written before their progress failure leaves.
            fillBand(band, X, 1);
            throw;
          }
        }
        fillBand(band, bandEnd, team_->size());
      }
    }
    for (std::int32_t X = std::max(first, width_); X < N_; ++X) report(X);
  }

  // Columns [x0, x1) of every canvas row of the square.
  void fillBand(std::int32_t x0, std::int32_t x1, int threads) {
    if (x0 >= x1) return;
    const RowTeam::Job job = [this, x0, x1](int worker, int rowBegin, int rowEnd) {
      std::int32_t u[kBandColumns];
      std::int32_t v[kBandColumns];
      EncodeCache& cache = caches_[static_cast<std::size_t>(worker)];
      const int count = x1 - x0;
      for (int Y = rowBegin; Y < rowEnd; ++Y) {
        traceRow(xn_.data() + x0, count, yn_[Y], W_, u, v);
        gatherRow(*texels_, *target_, cache, Y, x0, count, u, v);
      }
    };
    if (threads > 1) {
      team_->run(height_, kBlockRows, job);
    } else {
      job(0, 0, height_);
    }
  }

  const BitmapAccess& texture_;
  const BitmapAccess& canvas_;
  const std::int32_t N_;
  const std::int32_t W_;
  const ProgressFn& progress_;
  TBitmap* source_ = nullptr;  // asked for at the first pixel inside the disc
  TBitmap* target_ = nullptr;  // asked for at the first pixel written
  std::int32_t width_ = 0;     // the square's columns and rows that the canvas holds
  std::int32_t height_ = 0;
  std::vector<double> xn_;
  std::vector<double> yn_;
  std::unique_ptr<TexelSource> texels_;
  std::unique_ptr<RowTeam> team_;
  std::vector<EncodeCache> caches_;
};

}  // namespace

void ProjectFisheye(const BitmapAccess& texture, const BitmapAccess& canvas, std::int32_t N,
                    std::int32_t W, const ProgressFn& progress) {
  if (N <= 0) return;
  FisheyeRun(texture, canvas, N, W, progress).execute();
}

}  // namespace vorrelind

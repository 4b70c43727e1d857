#include "projection/exact/fisheye.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_trace.h"
#include "projection/exact/texel_gather.h"
#include "projection/row_team.h"

namespace vorrelind {
namespace {

// Columns handled between two rounds of progress calls. The calls for a band come before any of
// its pixels, on the calling thread, while no pixel is being written.
constexpr int kBandColumns = 512;
constexpr int kBlockRows = 32;
// Below this many pixels the helper threads cost more than they save.
constexpr long long kThreadedPixels = 1 << 16;

class FisheyeRun {
 public:
  FisheyeRun(const BitmapAccess& texture, const BitmapAccess& canvas, std::int32_t N,
             std::int32_t W, const ProgressFn& progress)
      : texture_(texture), canvas_(canvas), N_(N), W_(W), progress_(progress) {}

  void execute() {
    // Up to the first pixel inside the disc every pixel is black, and there the texture is asked
    // for: that is where a missing texture (W = 0, a picture without pixels) fails, with exactly
    // the pixels before it written.
    std::int32_t X = 0;
    std::int32_t Y = -1;
    for (; X < N_; ++X) {
      report(X);
      if (target_ == nullptr) {
        target_ = &canvas_();
        width_ = std::min(N_, target_->Width());
        height_ = std::min(N_, target_->Height());
      }
      Y = firstInsideRow(X, N_);
      blacken(X, Y < 0 ? N_ : Y);
      if (Y >= 0) break;
    }
    if (X == N_) return;
    source_ = &texture_();
    wrapColumn(0, W_);  // fails for W = 0, as the first texel read would
    if (source_ == target_) {
      // The texture is the canvas: a pixel may read what an earlier one wrote, so only the
      // literal order will do.
      literalRows(X, Y);
      while (++X < N_) {
        report(X);
        literalRows(X, 0);
      }
      return;
    }
    fastColumns(X);
  }

 private:
  void report(std::int32_t X) const {
    if (progress_) progress_(progressPercent(X, N_));
  }

  // Rows [0, end) of column X, as far as the canvas holds them.
  void blacken(std::int32_t X, std::int32_t end) {
    if (X >= width_) return;
    TCanvas canvas = target_->Canvas();
    for (std::int32_t Y = 0; Y < std::min(end, height_); ++Y) canvas.Pixels(X, Y, clBlack);
  }

  // Rows [from, N) of column X, pixel by pixel, as far as the canvas holds them.
  void literalRows(std::int32_t X, std::int32_t from) {
    if (X >= width_) return;
    const double xn = normalizedPosition(X, N_);
    for (std::int32_t Y = from; Y < height_; ++Y) {
      const double yn = normalizedPosition(Y, N_);
      const TexelChoice texel = exactTexel(xn, yn, W_);
      const TColor color = texel.inside ? source_->Canvas().Pixels(texel.u, texel.v) : clBlack;
      target_->Canvas().Pixels(X, Y, color);
    }
  }

  // Columns [first, N), the progress call for column `first` already made.
  void fastColumns(std::int32_t first) {
    std::int32_t next = first + 1;  // the next column to report
    const std::int32_t end = height_ > 0 ? std::max(first, width_) : first;
    if (first < end) {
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
        for (; next < bandEnd; ++next) {
          try {
            report(next);
          } catch (...) {
            // The columns before the failing call are written before the failure leaves.
            fillBand(band, next, 1);
            throw;
          }
        }
        fillBand(band, bandEnd, team_->size());
      }
    }
    for (; next < N_; ++next) report(next);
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

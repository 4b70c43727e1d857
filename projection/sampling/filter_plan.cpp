#include "projection/sampling/filter_plan.h"

namespace vorrelind {

FilterPlan::FilterPlan(const Sampling& sampling, std::int32_t N, std::int32_t W, std::int32_t H,
                       SampleFormat samples, std::size_t stride, std::uint64_t& room) {
  const bool weighable = sampling.filter != Filter::Nearest &&
                         sampling.outside.kind == Outside::Kind::Colour &&
                         samples == SampleFormat{1, SampleType::U8} && H > 0;
  if (weighable) {
    // The outside's grey, as the pixel writer forms it for a plane of one sample.
    const TColor c = sampling.outside.colour;
    const double grey =
        0.299 * (redOf(c) / 255.0) + 0.587 * (greenOf(c) / 255.0) + 0.114 * (blueOf(c) / 255.0);
    weights_ = WeightTable::make(sampling.aim, sampling.filter, N,
                                 {W, H, stride, 1, 255, grey * 255}, room);
    if (weights_) {
      room -= weights_->bytes();
      return;
    }
  }
  footprints_ = std::make_shared<SamplingTable>(sampling.aim, sampling.filter, N, W, N, N);
}

}  // namespace vorrelind

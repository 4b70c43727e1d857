#include "projection/sampling/filter_plan.h"

namespace vorrelind {

FilterPlan::FilterPlan(const Sampling& sampling, std::int32_t N, std::int32_t W, std::int32_t H,
                       SampleFormat samples, std::size_t stride, std::uint64_t& room,
                       int maxSample) {
  const bool bytes = samples == SampleFormat{1, SampleType::U8};
  const bool words = samples == SampleFormat{1, SampleType::U16} && maxSample <= 32767;
  const bool weighable = sampling.filter != Filter::Nearest &&
                         sampling.outside.kind == Outside::Kind::Colour && (bytes || words) &&
                         H > 0;
  if (weighable) {
    // The outside in the plane's samples, as the pixel writer forms it for a plane of one
    // sample: its level where it has one, else the colour's grey.
    const TColor c = sampling.outside.colour;
    const double grey = sampling.outside.level
                            ? *sampling.outside.level
                            : 0.299 * (redOf(c) / 255.0) + 0.587 * (greenOf(c) / 255.0) +
                                  0.114 * (blueOf(c) / 255.0);
    const double full = bytes ? 255 : 65535;
    weights_ = WeightTable::make(
        sampling.aim, sampling.filter, N,
        {W, H, stride, bytes ? 1 : 2, bytes ? 255 : maxSample, grey * full}, room);
    if (weights_) {
      room -= weights_->bytes();
      return;
    }
  }
  footprints_ = std::make_shared<SamplingTable>(sampling.aim, sampling.filter, N, W, N, N);
}

}  // namespace vorrelind

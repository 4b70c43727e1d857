// The filters against a yardstick: each pixel the mean, over 16 x 16 points evenly spread over
// its square, of the bilinearly reconstructed texture at the exact mapping's point (simple and
// slow). Prints PSNR (peak 255) on the sample panorama (2048 x 1024 at N = 512) over the pixels
// wholly inside the disc, and on alternating black and white columns against flat mid-grey over
// the inner disc where a pixel spans 4 columns or more (radius below W / (8 pi) pixels).
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/texel_gather.h"
#include "projection/sampling/sampled_rows.h"
#include "tools/samples/panorama.h"

using namespace vorrelind;

namespace {

constexpr int kSub = 16;

struct Rgb {
  double c[3];
};

// The texture's colour bilinearly between texel centres: columns wrap, rows clamp.
Rgb bilinear(const TBitmap& texture, double col, double row) {
  const int W = texture.Width();
  const int H = texture.Height();
  row = std::clamp(row, 0.0, H - 1.0);
  const double x0 = std::floor(col);
  const double y0 = std::floor(row);
  const double fx = col - x0;
  const double fy = row - y0;
  const int u0 = ((static_cast<int>(x0) % W) + W) % W;
  const int u1 = (u0 + 1) % W;
  const int v0 = static_cast<int>(y0);
  const int v1 = std::min(v0 + 1, H - 1);
  Rgb out{};
  const TColor t[4] = {texture.pixel(u0, v0), texture.pixel(u1, v0), texture.pixel(u0, v1),
                       texture.pixel(u1, v1)};
  const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  for (int i = 0; i < 4; ++i) {
    out.c[0] += w[i] * redOf(t[i]);
    out.c[1] += w[i] * greenOf(t[i]);
    out.c[2] += w[i] * blueOf(t[i]);
  }
  return out;
}

std::vector<Rgb> reference(const TBitmap& texture, int N) {
  const AimMapping mapping({}, texture.Width());
  const double unit = 2.0 / N;
  std::vector<Rgb> out(static_cast<std::size_t>(N) * N);
  for (int Y = 0; Y < N; ++Y)
    for (int X = 0; X < N; ++X) {
      const double xn = normalizedPosition(X, N);
      const double yn = normalizedPosition(Y, N);
      Rgb sum{};
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          const TexturePoint p = mapping.at(xn + ((i + 0.5) / kSub - 0.5) * unit,
                                            yn + ((j + 0.5) / kSub - 0.5) * unit);
          const Rgb s = bilinear(texture, p.col, p.row);
          for (int c = 0; c < 3; ++c) sum.c[c] += s.c[c];
        }
      for (double& c : sum.c) c /= kSub * kSub;
      out[static_cast<std::size_t>(Y) * N + X] = sum;
    }
  return out;
}

std::unique_ptr<TBitmap> filtered(TBitmap& texture, int N, Filter filter) {
  auto target = std::make_unique<TBitmap>(N, N, 24);
  const SampledRows rows([&]() -> TBitmap& { return texture; }, N, texture.Width(), N,
                         Sampling{filter, {}, {}}, *target);
  EncodeCache cache;
  for (int Y = 0; Y < N; ++Y) rows.fill(Y, *target, Y, cache);
  return target;
}

double psnr(double squares, long count) {
  return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count)));
}

// PSNR over the pixels `within` picks, of each value against what `truth` gives.
double measure(int N, const std::function<bool(double rho)>& within,
               const std::function<Rgb(int, int)>& value,
               const std::function<Rgb(int, int)>& truth) {
  double squares = 0;
  long count = 0;
  for (int Y = 0; Y < N; ++Y)
    for (int X = 0; X < N; ++X) {
      const double rho = fisheyeRadius(normalizedPosition(X, N), normalizedPosition(Y, N)) * N / 2;
      if (!within(rho)) continue;
      const Rgb a = value(X, Y);
      const Rgb b = truth(X, Y);
      for (int c = 0; c < 3; ++c) squares += (a.c[c] - b.c[c]) * (a.c[c] - b.c[c]);
      count += 3;
    }
  return psnr(squares, count);
}

Rgb colourAt(const TBitmap& bitmap, int X, int Y) {
  const TColor c = bitmap.pixel(X, Y);
  return {{static_cast<double>(redOf(c)), static_cast<double>(greenOf(c)),
           static_cast<double>(blueOf(c))}};
}

const char* name(Filter filter) {
  switch (filter) {
    case Filter::Nearest:
      return "nearest";
    case Filter::Bilinear:
      return "bilinear";
    case Filter::Bicubic:
      return "bicubic";
    case Filter::Area:
      return "area";
  }
  return "";
}

}  // namespace

int main() {
  const int N = 512;
  const Filter filters[] = {Filter::Nearest, Filter::Bilinear, Filter::Bicubic, Filter::Area};

  const auto panorama = samples::makePanorama(2048);
  const std::vector<Rgb> yardstick = reference(*panorama, N);
  const auto inside = [&](double rho) { return rho < N / 2.0 - 1; };
  const auto truth = [&](int X, int Y) { return yardstick[static_cast<std::size_t>(Y) * N + X]; };
  std::printf("sample panorama 2048 x 1024, N = %d, pixels wholly inside the disc\n", N);
  for (Filter filter : filters) {
    const auto result = filtered(*panorama, N, filter);
    std::printf("  %-9s PSNR against the yardstick %.1f dB\n", name(filter),
                measure(
                    N, inside, [&](int X, int Y) { return colourAt(*result, X, Y); }, truth));
  }

  TBitmap stripes(2048, 1024, 24);
  for (int v = 0; v < 1024; ++v)
    for (int u = 0; u < 2048; ++u) stripes.setPixel(u, v, u % 2 ? clWhite : clBlack);
  const std::vector<Rgb> stripeYardstick = reference(stripes, N);
  const auto inner = [&](double rho) { return rho < 2048 / (8 * std::numbers::pi); };
  const auto grey = [](int, int) { return Rgb{{127.5, 127.5, 127.5}}; };
  std::printf("alternating columns 2048 x 1024, N = %d, inner disc, PSNR against mid-grey\n", N);
  std::printf(
      "  %-9s %.1f dB\n", "yardstick",
      measure(
          N, inner,
          [&](int X, int Y) { return stripeYardstick[static_cast<std::size_t>(Y) * N + X]; },
          grey));
  for (Filter filter : filters) {
    const auto result = filtered(stripes, N, filter);
    std::printf("  %-9s %.1f dB\n", name(filter),
                measure(
                    N, inner, [&](int X, int Y) { return colourAt(*result, X, Y); }, grey));
  }
  return 0;
}

// Painting a 24-bit canvas into the window's 256 x 256 image: a 16384 x 16384 canvas against a
// 256 x 256 one. The goal is at most twice the small canvas's time for the first paint after the
// canvas changed (what follows a load or a projection); repaints draw what that paint kept.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>

#include "controls/graphic_painter.h"
#include "imaging/pixels/bitmap.h"

namespace {

using namespace vorrelind;

constexpr int kImageSize = 256;

// Every pixel written, so that the large canvas's pages are real memory, as a loaded one's are.
const TBitmap& canvas(int size) {
  static std::map<int, std::unique_ptr<TBitmap>> made;
  auto& bitmap = made[size];
  if (!bitmap) {
    bitmap = std::make_unique<TBitmap>(size, size, 24);
    for (int y = 0; y < size; ++y) {
      std::uint8_t* row = bitmap->scanLine(y);
      for (std::size_t i = 0; i < bitmap->stride(); ++i) {
        row[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 3);
      }
    }
  }
  return *bitmap;
}

// The screen's backing store: the image's device pixels at the given scale (percent).
QImage screen(std::int64_t scalePercent) {
  const double ratio = static_cast<double>(scalePercent) / 100;
  const int side = static_cast<int>(kImageSize * ratio);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::black);
  return image;
}

enum class Paint { AfterChange, Again };

void paintCanvas(benchmark::State& state, Paint paint) {
  const TBitmap& bitmap = canvas(static_cast<int>(state.range(0)));
  QImage device = screen(state.range(1));
  GraphicCache cache;
  for (auto _ : state) {
    if (paint == Paint::AfterChange) cache.invalidate();
    QPainter painter(&device);
    paintGraphic(painter, bitmap, QRect(0, 0, kImageSize, kImageSize), &cache);
  }
  benchmark::DoNotOptimize(device.constBits());
  state.counters["read_pixels"] = benchmark::Counter(static_cast<double>(cache.sampledPixels()),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_PaintAfterChange(benchmark::State& state) {
  paintCanvas(state, Paint::AfterChange);
}
void BM_PaintAgain(benchmark::State& state) {
  paintCanvas(state, Paint::Again);
}

// Arguments: canvas side, screen scale in percent.
BENCHMARK(BM_PaintAfterChange)
    ->ArgsProduct({{256, 16384}, {100, 150, 200}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintAgain)->ArgsProduct({{256, 16384}, {100}})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Painting into images needs the GUI module, not a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

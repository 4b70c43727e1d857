// Reading plus writing an 8192 x 4096 24-bit BMP, against reading plus writing the same bytes as
// a raw file. The goal is at most twice the raw time. The BMP is written by the safe save, which
// flushes the file to disk before renaming it; the raw file is written both plainly and flushed
// the same way, so that both ratios can be read off.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"

namespace {

using namespace vorrelind;

constexpr int kWidth = 8192;
constexpr int kHeight = 4096;

enum class Flush { No, ToDisk };

// The files live in one temporary folder for the whole run.
class Files {
 public:
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bmp-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    TBitmap bitmap(kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = bitmap.scanLine(y);
      for (std::size_t i = 0; i < bitmap.stride(); ++i) {
        row[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 3);
      }
    }
    writeBmpFile(bitmap, source());
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string source() const { return (folder_ / "source.bmp").string(); }
  std::string target(const char* name) const { return (folder_ / name).string(); }

 private:
  std::filesystem::path folder_;
};

const Files& files() {
  static const Files instance;
  return instance;
}

std::vector<std::uint8_t> readRaw(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(name));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  return bytes;
}

void writeRaw(const std::string& name, const std::vector<std::uint8_t>& bytes, Flush flush) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + name);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (flush == Flush::ToDisk) fsync(fd);
  close(fd);
}

void BM_BmpReadWrite(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    const auto bitmap = readBmpFile(f.source());
    writeBmpFile(*bitmap, f.target("copy.bmp"));
  }
  state.SetBytesProcessed(state.iterations() * 2 *
                          static_cast<std::int64_t>(std::filesystem::file_size(f.source())));
}

void BM_RawReadWrite(benchmark::State& state) {
  const Files& f = files();
  const auto flush = static_cast<Flush>(state.range(0));
  for (auto _ : state) {
    const auto bytes = readRaw(f.source());
    writeRaw(f.target("copy.raw"), bytes, flush);
  }
  state.SetBytesProcessed(state.iterations() * 2 *
                          static_cast<std::int64_t>(std::filesystem::file_size(f.source())));
}

// The halves of each, to show where the time goes.
void BM_BmpRead(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) benchmark::DoNotOptimize(readBmpFile(f.source()));
}

void BM_RawRead(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) benchmark::DoNotOptimize(readRaw(f.source()));
}

void BM_BmpWrite(benchmark::State& state) {
  const Files& f = files();
  const auto bitmap = readBmpFile(f.source());
  for (auto _ : state) writeBmpFile(*bitmap, f.target("copy.bmp"));
}

void BM_RawWrite(benchmark::State& state) {
  const Files& f = files();
  const auto bytes = readRaw(f.source());
  const auto flush = static_cast<Flush>(state.range(0));
  for (auto _ : state) writeRaw(f.target("copy.raw"), bytes, flush);
}

void BM_BmpDecode(benchmark::State& state) {
  const auto bytes = readRaw(files().source());
  for (auto _ : state) benchmark::DoNotOptimize(decodeBmp(bytes, "source.bmp"));
}

void BM_BmpEncode(benchmark::State& state) {
  const auto bitmap = readBmpFile(files().source());
  for (auto _ : state) benchmark::DoNotOptimize(encodeBmp(*bitmap));
}

BENCHMARK(BM_BmpReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawReadWrite)
    ->Arg(static_cast<int>(Flush::No))
    ->Arg(static_cast<int>(Flush::ToDisk))
    ->ArgName("flushed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BmpRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWrite)
    ->Arg(static_cast<int>(Flush::No))
    ->Arg(static_cast<int>(Flush::ToDisk))
    ->ArgName("flushed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BmpDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

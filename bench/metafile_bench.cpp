// Decoding a Windows metafile of 65,000 objects that then frees and creates objects, from
// memory: the cost of giving each new object the lowest free slot. The argument is the number
// of free-and-create cycles (two objects each); 0 times the filling alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "imaging/metafile/metafile.h"
#include "tests/imaging/object_churn_wmf.h"

namespace {

using namespace vorrelind;

void BM_DecodeObjectChurn(benchmark::State& state) {
  const std::vector<std::uint8_t> file =
      testing_util::objectChurnWmf({65000, static_cast<int>(state.range(0))});
  for (auto _ : state) benchmark::DoNotOptimize(decodeMetafile(file, "churn.wmf"));
  state.counters["file_KB"] = static_cast<double>(file.size()) / 1000;
}
BENCHMARK(BM_DecodeObjectChurn)->Arg(0)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

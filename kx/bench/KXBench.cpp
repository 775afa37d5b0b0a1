// Speed of the engine output routine, the number formatter and the
// property archive.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/PropArchive.h"

namespace {

// Process-wide because the output callback is a plain function pointer and can carry no state of
// its own.
std::size_t gBytes = 0;
void countBytes(const char* text) { gBytes += std::char_traits<char>::length(text); }

void BM_KX_printf(benchmark::State& state) {
  // Argument 0 measures the call with no callback installed, argument 1 with countBytes; the
  // difference is the cost of handing the text over.
  OVSetOutputCB(state.range(0) != 0 ? &countBytes : nullptr);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(KX_printf(" Cycle %5d  E = %15.8f  G = %10.3e\n", ++i, -76.01 * i, 1e-3 / i));
  }
  OVSetOutputCB(nullptr);
}
BENCHMARK(BM_KX_printf)->Arg(0)->Arg(1);

void BM_dble2eng(benchmark::State& state) {
  double x = 1.234e-7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dble2eng(4, x));
    x *= 1.7;
    // Growing by 1.7 a call takes x through many exponents; starting again above 1e200, after
    // about 900 calls, keeps it finite.
    if (x > 1e200) x = 1.234e-7;
  }
}
BENCHMARK(BM_dble2eng);

// A molecule of n atoms: charges, coordinates and the pairs of a bond-order
// matrix, written and read back.
void BM_PropArchiveWriteRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PropDict dict;
  std::vector<double> charges(static_cast<std::size_t>(n), 0.125);
  std::vector<double> xyz(3 * static_cast<std::size_t>(n), 1.5);
  std::vector<double> pairs;
  // A chain of n atoms has n - 1 pairs: n = 100 gives 99 triples, matching the n - 1 rows of 3
  // passed for BONDORDER.
  for (int i = 1; i < n; ++i) pairs.insert(pairs.end(), {double(i), double(i + 1), 0.97});
  add2propCg(&dict, "CHARGES", n, 1, kPropByAtom, charges.data(), nullptr);
  add2propCg(&dict, "COORDS", n, 3, kPropByAtom, xyz.data(), nullptr);
  add2propCg(&dict, "BONDORDER", n - 1, 3, kPropPairs, pairs.data(), nullptr);
  for (auto _ : state) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    int count = 0;
    writePropArc(&dict, out, &count);
    // Closing the stream is what makes text and size final, so it must come before fmemopen.
    std::fclose(out);
    std::FILE* in = fmemopen(text, size, "r");
    PropDict back;
    initPropArc(in, &back, &count, nullptr);
    std::fclose(in);
    deletePropDict(&back);
    // fmemopen reads this buffer in place, so it is freed only after in is closed.
    std::free(text);
    benchmark::DoNotOptimize(count);
  }
  deletePropDict(&dict);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PropArchiveWriteRead)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();

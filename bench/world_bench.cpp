// Throughput of one simulation step (every person moved and its course advanced, then
// one transmission sweep) on random worlds at the default density, 1000 persons per
// 1000 x 1000 map: the map grows with the square root of the population.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>

#include "rizuze/construction.h"
#include "rizuze/step.h"

namespace {

using namespace rizuze;

constexpr Time step_length = 100;  // the batch driver's default step on a 100-day run

// Heap bytes in use, large mapped blocks included: the world's persons, their walks and
// laws, the grid and the maps.
double heap_bytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

void BM_WorldStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  set_debug(false);
  seed(1);
  RandomWorldOptions o;
  o.width = o.height = 1000.0 * std::sqrt(n / 1000.0);
  const double before = heap_bytes();
  World w = random_world(n, o);
  // A few simulated days, so that the 5% carriers are infectious and spreading.
  Time t = 0;
  for (; t < 3000; t += step_length) step(w, t);
  const double after = heap_bytes();  // the sweeps' working memory included

  for (auto _ : state) {
    step(w, t);
    t += step_length;
  }
  state.counters["person_steps"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["bytes_per_person"] = (after - before) / n;
  state.counters["infectious"] =
      static_cast<double>(stats::cumul_fields({Carrier, Sick, Critical, Recovered}, w.stats));
  std::fflush(stdout);
}

BENCHMARK(BM_WorldStep)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

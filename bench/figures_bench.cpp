// Cost of the experiment's figures: building the plot objects, drawing them through cairo
// and encoding the PNG, for a 100-day run of 1000 persons. An experiment writes two
// figures per parameter set and one for the sweep; their total must stay a small share
// of the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "experiment/figures.h"

namespace {

using namespace experiment;

// Smooth outbreak curves with a band that widens with the number of infected persons.
SetCurves outbreak(int set, double beta, int days = 100, double persons = 1000) {
  SetCurves s;
  s.set = set;
  s.label = "carrier_percent = " + std::to_string(set * 5);
  double healthy = 0.95 * persons, infected = 0.05 * persons, recovered = 0, dead = 0;
  auto push = [](Band& b, double v, double spread) {
    b.mean.push_back(v);
    b.p05.push_back(std::max(0.0, v - spread));
    b.p95.push_back(v + spread);
  };
  for (int d = 0; d <= days; ++d) {
    push(s.infected, infected, 3 * std::sqrt(infected));
    const double parts[8] = {healthy,        0.3 * infected,  0.4 * infected,  0.2 * infected,
                             0.1 * infected, 0.4 * recovered, 0.6 * recovered, dead};
    for (int k = 0; k < 8; ++k) push(s.states[k], parts[k], 2 * std::sqrt(parts[k]));
    const double new_cases = beta * healthy * infected / persons, ends = 0.1 * infected;
    healthy -= new_cases;
    infected += new_cases - ends;
    recovered += 0.85 * ends;
    dead += 0.15 * ends;
  }
  return s;
}

void infected_png(benchmark::State& state) {
  const SetCurves s = outbreak(1, 0.4);
  for (auto _ : state) {
    const Figure f = infected_figure(s);
    benchmark::DoNotOptimize(rudazu::png_bytes(f.objects, f.page));
  }
}
BENCHMARK(infected_png)->Unit(benchmark::kMillisecond);

void states_png(benchmark::State& state) {
  const SetCurves s = outbreak(1, 0.4);
  for (auto _ : state) {
    const Figure f = states_figure(s);
    benchmark::DoNotOptimize(rudazu::png_bytes(f.objects, f.page));
  }
}
BENCHMARK(states_png)->Unit(benchmark::kMillisecond);

void states_objects_only(benchmark::State& state) {
  const SetCurves s = outbreak(1, 0.4);
  for (auto _ : state) benchmark::DoNotOptimize(states_figure(s));
}
BENCHMARK(states_objects_only)->Unit(benchmark::kMillisecond);

// What an experiment of three swept sets writes: five files.
void sweep_of_three_to_files(benchmark::State& state) {
  const std::vector<SetCurves> sets{outbreak(1, 0.3), outbreak(2, 0.4), outbreak(3, 0.5)};
  const auto dir =
      std::filesystem::temp_directory_path() / ("figures-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    for (const auto& s : sets) write_set_figures(dir, s);
    write_sweep_figure(dir, sets);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(sweep_of_three_to_files)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Replicates of the default scenario on worker processes: N replicates on 2 workers
// against the same N on one, and the share of the summary and figures in the run.
//
//   bench_ensemble_bench [N] [WORKERS]     N replicates (default 20), WORKERS (default 2)
//
// Wall-clock figures go to standard output; the runs' files go to a temporary folder
// that is removed afterwards.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "experiment/figures.h"
#include "experiment/runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
  double whole = 0.0, summary = 0.0;
};

Timing run(int replicates, int workers, const fs::path& dir) {
  experiment::Options o;
  o.replicates = replicates;
  o.seed = 1;
  o.jobs = workers;
  o.out = dir;
  o.quiet = true;
  o.force = true;
  const experiment::Plan plan = experiment::make_plan(experiment::Scenario{}, o);
  const experiment::PreparedFolder folder = experiment::prepare_folder(o);
  experiment::Results results;
  const auto start = Clock::now();
  if (experiment::run_experiment(plan, o, &results) != 0) std::exit(1);
  Timing t;
  t.whole = seconds_since(start);
  // The tables and figures after the last replicate, done again on their own from the
  // summaries the run kept.
  const auto summary_start = Clock::now();
  const auto& summaries = results.summaries;
  const std::string runs = experiment::runs_csv(results.sets, results.runs);
  const std::string summary = experiment::summary_csv(summaries);
  for (const auto& s : summaries)
    experiment::write_set_figures(dir / "again", experiment::curves_of(s));
  t.summary = seconds_since(summary_start);
  if (runs.empty() || summary.empty()) std::exit(1);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20;
  const int workers = argc > 2 ? std::atoi(argv[2]) : 2;
  const fs::path dir = fs::temp_directory_path() / ("ensemble-bench-" + std::to_string(::getpid()));
  const Timing one = run(n, 1, dir / "one");
  const Timing many = run(n, workers, dir / "many");
  fs::remove_all(dir);
  std::printf("%d replicates of the default scenario\n", n);
  std::printf("  1 worker:   %.3f s\n", one.whole);
  std::printf("  %d workers:  %.3f s  (%.2f of the time on 1 worker)\n", workers, many.whole,
              many.whole / one.whole);
  std::printf(
      "  summary, tables and figures after the replicates: %.4f s, %.1f%% of the %d-worker run\n",
      many.summary, 100.0 * many.summary / many.whole, workers);
  return 0;
}

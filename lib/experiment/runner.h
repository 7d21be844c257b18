#pragma once
// An experiment from start to end: the output folder, the manifest, the replicates on
// their workers with progress shown, then runs.csv, summary.csv and the figures.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "experiment/folder.h"
#include "experiment/measures.h"
#include "experiment/plan.h"
#include "experiment/replicate.h"
#include "experiment/scenario.h"
#include "experiment/summary.h"
#include "experiment/workers.h"

namespace experiment {

struct Options {
  std::optional<int> replicates;      // default: the scenario's, else 10
  std::optional<std::uint64_t> seed;  // default: the scenario's, else drawn from the system
  // Runs one replicate per set with exactly this seed: a seed from runs.csv repeats
  // that replicate.
  std::optional<std::uint64_t> replicate_seed;
  int jobs = 1;     // worker processes
  int threads = 1;  // threads of each replicate's steps
  int ranks = 0;    // MPI ranks that share the replicates; 0 without MPI
  std::filesystem::path out = "results";
  bool figures = true;
  bool quiet = false;
  bool force = false;  // replace an earlier experiment in `out`
  // False: `out` is removed once the results are taken, and no message sends the user
  // to it; the caller reports a failure (Results::stopped_by).
  bool folder_kept = true;
  std::vector<std::string> command_line;  // recorded in the manifest
  std::string scenario_file;              // recorded in the manifest; empty for none
};

struct Results {
  std::vector<ParameterSet> sets;
  std::vector<RunResult> runs;        // by set, then replicate; `daily` left empty
  std::vector<SetSummary> summaries;  // by set; they point into the plan's sets
  // With interventions: their measures, by set; they point into the plan's sets. The
  // runs' own `measures` are left empty.
  std::vector<MeasureSummary> measure_summaries;
  std::uint64_t base_seed = 0;
  int replicates = 0;
  bool complete = false;
  std::string stopped_by;  // why it is incomplete: the signal, or the replicate that failed
};

inline constexpr int default_replicates = 10;

// What the experiment would run, checked: its sets, replicates and base seed. Throws
// InputError for input it cannot run with; writes nothing.
struct Plan {
  std::vector<ParameterSet> sets;
  int replicates = default_replicates;
  std::uint64_t base_seed = 0;
  bool seed_from_system = false;
  std::vector<std::uint64_t> seeds;  // replicate k (from 1) runs with seeds[k - 1]
  int threads = 1;                   // threads of each replicate's steps
};
Plan make_plan(const Scenario& s, const Options& o);

// The replicates of the plan, by set and then replicate; they point into plan.sets.
std::vector<Job> make_jobs(const Plan& plan);

// Makes o.out ready and claims it for the run (see folder.h); the run must happen while
// the returned object lives.
PreparedFolder prepare_folder(const Options& o);

// Runs the plan into o.out, on worker processes, or on the MPI ranks when o.ranks > 0
// (this process being rank 0); returns the program's exit status: 0 when complete, 1 when
// a replicate failed, 128 + the signal when interrupted. Progress and failures go to
// standard error, the places of the results to standard output. results, when given,
// receives what was gathered.
int run_experiment(const Plan& plan, const Options& o, Results* results = nullptr);

}  // namespace experiment

#pragma once
// One replicate of a parameter set, run in this process from the model's start-up
// state, and what the experiment keeps of it.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/plan.h"
#include "rizuze/world.h"
#include "stats.h"

namespace experiment {

struct RunResult {
  int set = 0;        // from 1
  int replicate = 0;  // from 1
  std::uint64_t seed = 0;
  stats::Stat final_counts{};
  std::int64_t peak_infected = 0;  // most persons Latent, Carrier, Sick or Critical at once
  double peak_day = 0.0;           // when that many were first reached
  double attack_rate = 0.0;        // persons ever infected (the first carriers too) / persons
  double seconds = 0.0;            // wall-clock time of the replicate
  std::vector<stats::Stat> daily;  // the counts in force at whole days 0, 1, ..., days
  std::string host;                // where it ran
  int rank = 0;                    // which rank ran it, under MPI
  // With interventions: persons ever isolated, ever isolated by tracing, doses given,
  // each intervention's days on, and the measures (as measure_columns names them) at
  // whole days 0, 1, ..., days.
  std::int64_t isolated = 0, traced = 0, doses = 0;
  std::vector<std::int64_t> days_on{};
  std::vector<std::vector<std::int64_t>> measures{};
};

// A run stopped before its end (by an interrupt): it has no result.
struct ReplicateInterrupted : std::runtime_error {
  ReplicateInterrupted() : std::runtime_error("the replicate was interrupted") {}
};

// Runs the replicate with the set's parameters and the seed, its standard output
// silenced, and writes dir/set-<n>/rep-<k>-log.csv and -pop.csv (the folder must
// exist), and -measures.csv when the set has interventions. Leaves the model's process-wide state
// as the run left it.
RunResult run_replicate(const ParameterSet& set, int replicate, std::uint64_t seed,
                        const std::filesystem::path& dir);

// The counts in force at each whole day from 0 to `days`, from a log in time order.
std::vector<stats::Stat> daily_counts(const std::vector<rizuze::LogEntry>& log, double days);

// Persons counted as infected: Latent, Carrier, Sick and Critical.
std::int64_t infected(const stats::Stat& counts);

// The stem of a replicate's two CSV files, relative to the experiment's folder.
std::string replicate_stem(int set, int replicate);

}  // namespace experiment

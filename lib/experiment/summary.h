#pragma once
// What an experiment's replicates amount to: runs.csv, one row per replicate, and
// summary.csv, the spread of every state's count across the replicates of each set
// at each whole day.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "experiment/plan.h"
#include "experiment/replicate.h"

namespace experiment {

// The spread of a sample: quantiles interpolate linearly between order statistics
// (the default of the common statistics packages), and the standard deviation is the
// sample's (divided by n - 1), 0 for a single value.
struct Spread {
  double mean = 0.0, sd = 0.0, p05 = 0.0, p50 = 0.0, p95 = 0.0;
  std::int64_t n = 0;
};
Spread spread(std::vector<double> values);
double quantile(const std::vector<double>& sorted, double q);

struct DaySpread {
  std::array<Spread, stats::field_count> states;  // by state
  Spread infected;                                // Latent + Carrier + Sick + Critical
};

struct SetSummary {
  const ParameterSet* set = nullptr;
  std::vector<DaySpread> days;  // whole days 0, 1, ...
};

// One summary per set, from its finished replicates; runs in any order.
std::vector<SetSummary> summarize(const std::vector<ParameterSet>& sets,
                                  const std::vector<RunResult>& runs);

// The swept parameters' names, in sweep order.
std::vector<std::string> swept_keys(const std::vector<ParameterSet>& sets);

// runs must be sorted by set, then replicate.
std::string runs_csv(const std::vector<ParameterSet>& sets, const std::vector<RunResult>& runs);
std::string summary_csv(const std::vector<SetSummary>& summaries);

// A number in the CSV files: plain digits, as short as reads back exactly.
std::string number(double v);

}  // namespace experiment

#pragma once
// The plan of an experiment: the parameter sets that its sweeps make, and the seed of
// each replicate.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "experiment/scenario.h"

namespace experiment {

struct ParameterSet {
  int number = 1;  // from 1
  rizuze::Parameters parameters;
  std::vector<std::pair<std::string, rizuze::ParameterValue>> swept;  // in sweep order
  std::vector<rizuze::Intervention> interventions;                    // with their swept fields

  // "carrier_percent = 5, range = 10"; empty without sweeps.
  std::string label() const;
};

// Every combination of the swept values, the last sweep varying fastest, each set
// checked as a whole (a set can break a relation between parameters that each value
// alone keeps).
std::vector<ParameterSet> expand(const Scenario& s);

// The seed of replicate k (from 1): a function of the base seed and k alone, so that
// replicate k of every set draws the same numbers.
std::uint64_t replicate_seed(std::uint64_t base, int k);

// The experiment's size stays within what one folder of results can hold.
inline constexpr std::int64_t max_runs = 1000000;
// What the program and the Python module take for replicates per set and for worker
// processes, and the workers they run on unless told: one per core.
inline constexpr int max_replicates = 1000000;
inline constexpr int max_jobs = 4096;
int default_jobs();

}  // namespace experiment

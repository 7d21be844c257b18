#pragma once
// What the interventions of an experiment did: the columns they add to runs.csv, each
// replicate's rep-<k>-measures.csv, and measures.csv, the spread of every measure across
// the replicates of each set at each whole day, laid out as summary.csv.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "experiment/plan.h"
#include "experiment/replicate.h"
#include "experiment/summary.h"
#include "rizuze/interventions.h"

namespace experiment {

// isolated, traced, vaccinated, doses, then <name>_on for each of the set's interventions.
std::vector<std::string> measure_columns(const ParameterSet& set);

// The measures at each whole day from 0 to `days`, from the rows the world kept: each
// day has the values of the last row at or before it, but for the doses, given only on
// a day with a row.
std::vector<std::vector<std::int64_t>> daily_measures(const std::vector<rizuze::MeasureRow>& rows,
                                                      double days);

// "day,<columns>" and a line per day.
std::string replicate_measures_csv(const std::vector<std::string>& columns,
                                   const std::vector<std::vector<std::int64_t>>& daily);

// Whether any set has interventions: only then are the files and columns below written.
bool has_interventions(const std::vector<ParameterSet>& sets);

// The columns runs.csv gains: ",isolated,traced,doses,<name>_days_on..." (the first
// set's names: every set has the same interventions), and a run's values for them.
std::string runs_header_suffix(const std::vector<ParameterSet>& sets);
std::string runs_row_suffix(const RunResult& r);

// The spread of each measure across the replicates of a set, by whole day then column
// (as measure_columns names them).
struct MeasureSummary {
  const ParameterSet* set = nullptr;
  std::vector<std::vector<Spread>> days;
};

// One summary per set, from the measures of its finished replicates; runs in any order.
std::vector<MeasureSummary> summarize_measures(const std::vector<ParameterSet>& sets,
                                               const std::vector<RunResult>& runs);

// The measures of finished replicates kept out of the process's memory, as the daily
// counts are (see SeriesStore): eight columns to a store.
class MeasureStore {
 public:
  MeasureStore(const std::filesystem::path& dir, const std::vector<ParameterSet>& sets);
  // Takes the run's measures; they may be dropped from the run afterwards.
  void add(const RunResult& r);
  // The same as summarize_measures of the same replicates.
  std::vector<MeasureSummary> summarize(const std::vector<ParameterSet>& sets) const;

 private:
  std::size_t columns_ = 0;
  std::vector<std::unique_ptr<SeriesStore>> stores_;
};

// set, the swept values, day, measure, mean, sd, p05, p50, p95, n.
std::string measures_csv(const std::vector<MeasureSummary>& summaries);
// The same, from runs in any order.
std::string measures_csv(const std::vector<ParameterSet>& sets, const std::vector<RunResult>& runs);

}  // namespace experiment

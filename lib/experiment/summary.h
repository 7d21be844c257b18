#pragma once
// What an experiment's replicates amount to: runs.csv, one row per replicate, and
// summary.csv, the spread of every state's count across the replicates of each set
// at each whole day.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The daily series of finished replicates, kept out of the process's memory so that an
// experiment of any number of replicates summarizes in bounded memory: each series is
// appended, as runs of equal days, to a file in `dir` that has no name (the system
// removes it with the process, however it ends), and read back set by set. Where that
// file cannot be made or written (a full disk), the series stays in memory instead:
// nothing is lost.
class SeriesStore {
 public:
  explicit SeriesStore(const std::filesystem::path& dir);
  SeriesStore(const SeriesStore&) = delete;
  SeriesStore& operator=(const SeriesStore&) = delete;
  ~SeriesStore();

  void add(int set, const std::vector<stats::Stat>& daily);

  // Equal days of a series, stored once.
  struct Stretch {
    std::int64_t days = 0;
    stats::Stat counts{};
  };
  struct Series {
    int set = 0;
    std::uint64_t days = 0;
    std::uint64_t offset = 0, stretches = 0;  // in the file, unless held
    std::vector<Stretch> held;                // in memory, when the file failed
  };

  // Summaries of the sets, one at a time and in order, each from the series of its
  // replicates; the same as summarize() of the same replicates. The memory it takes is
  // one set's summary and a small buffer per replicate of the set. Throws a Failure
  // when the file cannot be read back.
  void summarize_each(const std::vector<ParameterSet>& sets,
                      const std::function<void(const SetSummary&)>& each) const;

 private:
  friend class SeriesReader;
  int fd_ = -1;
  std::uint64_t end_ = 0;  // bytes in the file
  std::vector<Series> series_;
};

// The swept parameters' names, in sweep order.
std::vector<std::string> swept_keys(const std::vector<ParameterSet>& sets);

// runs must be sorted by set, then replicate.
std::string runs_csv(const std::vector<ParameterSet>& sets, const std::vector<RunResult>& runs);
std::string summary_csv(const std::vector<SetSummary>& summaries);
// summary.csv in parts: its header line, then the rows of each set and day in turn.
std::string summary_header(const std::vector<ParameterSet>& sets);
void append_summary_rows(std::string& text, const SetSummary& s, std::size_t day);

// A number in the CSV files: plain digits, as short as reads back exactly.
std::string number(double v);

}  // namespace experiment

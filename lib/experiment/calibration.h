#pragma once
// Fitting a scenario to observed data: the data file, the ranges to search, and the
// mismatch between the data and a model's mean. The search itself is left to an
// optimiser; what it scores a trial by is computed here, and only here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/figures.h"
#include "experiment/measures.h"
#include "experiment/scenario.h"
#include "experiment/summary.h"

namespace experiment {

// What the model counts, as a data file names it: the eight states in lower case,
// "infected" (Latent + Carrier + Sick + Critical), then the measures of interventions
// (isolated, traced, vaccinated, doses), which only a scenario with interventions has.
const std::vector<std::string>& model_columns();
bool is_measure_column(std::string_view column);

// A table of observed counts: a day column and one column per counted quantity.
// A value left empty is not observed on that day.
struct Observed {
  struct Column {
    std::string name;            // one of model_columns()
    std::vector<int> days;       // the days it has a value on, ascending
    std::vector<double> values;  // non-negative, one per day
  };
  std::vector<Column> columns;  // in the file's order
  int last_day = 0;             // the latest day of any value
};

// Reads the data. `name` is what messages call it; `days` is the scenario's run length:
// a day past it has no model value. Throws InputError naming the line and the column.
Observed parse_observed(std::string_view text, const std::string& name, double days);
Observed read_observed(const std::string& path, double days);

// One parameter to fit and the range to search: KEY=LOW:HIGH.
struct FitRange {
  std::string key;
  double low = 0, high = 0;
  bool whole = false;  // an integer parameter: the search tries whole numbers
};

// Checks the key (a numeric parameter) and that LOW < HIGH lie in the parameter's range.
FitRange check_fit(const std::string& key, double low, double high);
FitRange parse_fit(std::string_view spec);
// The same for a scenario, whose keys also name its interventions' fields (NAME.FIELD).
FitRange check_fit(const Scenario& s, const std::string& key, double low, double high);
FitRange parse_fit(const Scenario& s, std::string_view spec);

// Checks that the scenario counts every column of the data: the measures need
// interventions.
void check_columns(const Scenario& s, const Observed& data);

// A column's weight in the mismatch: COLUMN=W, W a finite number >= 0.
std::pair<std::string, double> parse_weight(std::string_view spec);

// The sum over the columns c of W(c) * sum_d |data(c, d) - model(c, d)| / max_d |data(c, d)|,
// with each column's term. A column of zeros is scaled by 1 instead of by its largest value.
struct Mismatch {
  double total = 0;
  std::vector<double> terms;  // by column of the data
};
// `model[c][d]` is the model's mean of the data's column c at whole day d; `weights`
// holds one weight per data column.
Mismatch mismatch(const Observed& data, const std::vector<std::vector<double>>& model,
                  const std::vector<double>& weights);

// A set's curve of one model column across its replicates, by whole day; a measure's
// from the set's measures.
Band column_band(const SetSummary& s, std::string_view column);
Band measure_band(const MeasureSummary& m, std::string_view column);

// The scenario as a file that repeats it: every parameter written out, its interventions
// with the fields that differ from their kind's defaults, then the replicates and the
// base seed. It must have no sweeps.
std::string scenario_toml(const Scenario& s, int replicates, std::uint64_t seed,
                          const std::string& comment);

// The fit's figure: one panel per data column, the data as points over the model's mean
// and its 5-95% band; and the progress figure: each trial's mismatch and the best so far.
// Both as the bytes of a PNG file.
std::string fit_png(const Observed& data, const std::vector<Band>& model, const std::string& title);
std::string progress_png(const std::vector<double>& mismatches);

}  // namespace experiment

/*
 * Turns each replicate's intervention rows into per-day counts and on/off flags, writes them as
 * CSV, and summarises them across a set's replicates. summarize_measures computes each day's
 * spread per column directly from runs held in memory. MeasureStore instead splits the columns
 * into groups of stats::field_count, feeds each group to its own SeriesStore, and reassembles
 * per-set summaries from them. Either summary feeds measures_csv, which writes one row per set,
 * day and measure.
 */
#include "experiment/measures.h"

#include <algorithm>
#include <cmath>

#include "experiment/summary.h"

namespace experiment {

// The column order matches the rows daily_measures builds: the four counts first, then one flag
// per intervention.
std::vector<std::string> measure_columns(const ParameterSet& set) {
  std::vector<std::string> names{"isolated", "traced", "vaccinated", "doses"};
  for (const rizuze::Intervention& i : set.interventions) names.push_back(i.name + "_on");
  return names;
}

std::vector<std::vector<std::int64_t>> daily_measures(const std::vector<rizuze::MeasureRow>& rows,
                                                      double days) {
  // days is truncated, so days = 2.5 yields rows for days 0, 1 and 2.
  const auto last_day = static_cast<std::int64_t>(std::floor(days));
  // With no rows, every day is four zeros.
  const std::size_t width = 4 + (rows.empty() ? 0 : rows.front().on.size());
  std::vector<std::vector<std::int64_t>> daily;
  std::vector<std::int64_t> in_force(width, 0);
  std::size_t next = 0;
  for (std::int64_t d = 0; d <= last_day; ++d) {
    // Doses count only rows dated that very day, while the other values carry forward. For
    // example, rows on day 0 (doses 5) and day 2 (doses 3) give doses 5, 0, 3 for days 0 to 2,
    // with day 0's counts repeated on day 1.
    in_force[3] = 0;
    while (next < rows.size() && rows[next].day <= d) {
      const rizuze::MeasureRow& r = rows[next++];
      // The whole vector is replaced and the flags appended, so the last row dated on or before d
      // sets every value.
      in_force = {r.isolated, r.traced, r.vaccinated, r.day == d ? r.doses : 0};
      for (const bool on : r.on) in_force.push_back(on);
    }
    daily.push_back(in_force);
  }
  return daily;
}

std::string replicate_measures_csv(const std::vector<std::string>& columns,
                                   const std::vector<std::vector<std::int64_t>>& daily) {
  // The day column is the row's index in daily.
  std::string text = "day";
  for (const std::string& c : columns) text += "," + c;
  text += "\n";
  for (std::size_t d = 0; d < daily.size(); ++d) {
    text += std::to_string(d);
    for (const std::int64_t v : daily[d]) text += "," + std::to_string(v);
    text += "\n";
  }
  return text;
}

bool has_interventions(const std::vector<ParameterSet>& sets) {
  return std::any_of(sets.begin(), sets.end(),
                     [](const ParameterSet& s) { return !s.interventions.empty(); });
}

std::string runs_header_suffix(const std::vector<ParameterSet>& sets) {
  // The extra columns take the interventions of the first set, so every row's days_on must list
  // them in that order.
  if (!has_interventions(sets)) return "";
  std::string text = ",isolated,traced,doses";
  for (const rizuze::Intervention& i : sets.front().interventions)
    text += "," + i.name + "_days_on";
  return text;
}

std::string runs_row_suffix(const RunResult& r) {
  std::string text = "," + std::to_string(r.isolated) + "," + std::to_string(r.traced) + "," +
                     std::to_string(r.doses);
  for (const std::int64_t d : r.days_on) text += "," + std::to_string(d);
  return text;
}

namespace {

// The pointers stay valid only while runs is alive and unchanged.
std::vector<const RunResult*> runs_of(const ParameterSet& set, const std::vector<RunResult>& runs) {
  std::vector<const RunResult*> mine;
  for (const RunResult& r : runs)
    if (r.set == set.number) mine.push_back(&r);
  return mine;
}

constexpr std::size_t per_store = stats::field_count;

}  // namespace

std::vector<MeasureSummary> summarize_measures(const std::vector<ParameterSet>& sets,
                                               const std::vector<RunResult>& runs) {
  std::vector<MeasureSummary> out;
  for (const ParameterSet& set : sets) {
    MeasureSummary m;
    m.set = &set;
    const std::vector<const RunResult*> mine = runs_of(set, runs);
    const std::size_t columns = measure_columns(set).size();
    // The longest replicate sets the day count. Shorter replicates drop out of later days'
    // samples, so n shrinks there.
    std::size_t days = 0;
    for (const RunResult* r : mine) days = std::max(days, r->measures.size());
    std::vector<double> sample;
    for (std::size_t d = 0; d < days; ++d) {
      std::vector<Spread> day;
      for (std::size_t c = 0; c < columns; ++c) {
        sample.clear();
        for (const RunResult* r : mine)
          if (d < r->measures.size() && c < r->measures[d].size())
            sample.push_back(static_cast<double>(r->measures[d][c]));
        day.push_back(spread(sample));
      }
      m.days.push_back(std::move(day));
    }
    out.push_back(std::move(m));
  }
  return out;
}

MeasureStore::MeasureStore(const std::filesystem::path& dir,
                           const std::vector<ParameterSet>& sets) {
  // Without interventions there are no stores: add does nothing and summarize gives empty days.
  if (!has_interventions(sets)) return;
  columns_ = measure_columns(sets.front()).size();
  // Columns 0 to field_count-1 go to the first store, the next field_count columns to the second,
  // and so on.
  for (std::size_t k = 0; k < columns_; k += per_store)
    stores_.push_back(std::make_unique<SeriesStore>(dir));
}

void MeasureStore::add(const RunResult& r) {
  for (std::size_t k = 0; k < stores_.size(); ++k) {
    // Slots past the last column in a chunk keep a default Stat value.
    std::vector<stats::Stat> daily(r.measures.size(), stats::Stat{});
    for (std::size_t d = 0; d < r.measures.size(); ++d)
      for (std::size_t c = 0; c < per_store && k * per_store + c < r.measures[d].size(); ++c)
        daily[d][c] = r.measures[d][k * per_store + c];
    stores_[k]->add(r.set, daily);
  }
}

std::vector<MeasureSummary> MeasureStore::summarize(const std::vector<ParameterSet>& sets) const {
  std::vector<MeasureSummary> out;
  for (const ParameterSet& set : sets) out.push_back({&set, {}});
  for (std::size_t k = 0; k < stores_.size(); ++k)
    stores_[k]->summarize_each(sets, [&](const SetSummary& s) {
      // Indexing by number - 1 requires sets numbered from 1 in order; at throws otherwise.
      MeasureSummary& m = out.at(static_cast<std::size_t>(s.set->number - 1));
      if (m.days.size() < s.days.size()) m.days.resize(s.days.size());
      for (std::size_t d = 0; d < s.days.size(); ++d)
        for (std::size_t c = 0; c < per_store && k * per_store + c < columns_; ++c)
          m.days[d].push_back(s.days[d].states[c]);
    });
  return out;
}

std::string measures_csv(const std::vector<MeasureSummary>& summaries) {
  std::string text = "set";
  // The header takes its swept keys from the first set, so every set must sweep the same keys in
  // the same order.
  if (!summaries.empty())
    for (const auto& [key, value] : summaries.front().set->swept) text += "," + key;
  text += ",day,measure,mean,sd,p05,p50,p95,n\n";
  for (const MeasureSummary& m : summaries) {
    std::string head = std::to_string(m.set->number);
    for (const auto& [key, value] : m.set->swept) head += "," + rizuze::format_value(value);
    // The trailing comma lets the day follow directly.
    head += ",";
    const std::vector<std::string> columns = measure_columns(*m.set);
    for (std::size_t d = 0; d < m.days.size(); ++d)
      for (std::size_t c = 0; c < columns.size() && c < m.days[d].size(); ++c) {
        const Spread& x = m.days[d][c];
        text += head + std::to_string(d) + "," + columns[c] + "," + number(x.mean) + "," +
                number(x.sd) + "," + number(x.p05) + "," + number(x.p50) + "," + number(x.p95) +
                "," + std::to_string(x.n) + "\n";
      }
  }
  return text;
}

std::string measures_csv(const std::vector<ParameterSet>& sets,
                         const std::vector<RunResult>& runs) {
  // Recomputes everything from the runs held in memory, without a MeasureStore.
  return measures_csv(summarize_measures(sets, runs));
}

}  // namespace experiment

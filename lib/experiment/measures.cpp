#include "experiment/measures.h"

#include <algorithm>
#include <cmath>

#include "experiment/summary.h"

namespace experiment {

std::vector<std::string> measure_columns(const ParameterSet& set) {
  std::vector<std::string> names{"isolated", "traced", "vaccinated", "doses"};
  for (const rizuze::Intervention& i : set.interventions) names.push_back(i.name + "_on");
  return names;
}

std::vector<std::vector<std::int64_t>> daily_measures(const std::vector<rizuze::MeasureRow>& rows,
                                                      double days) {
  const auto last_day = static_cast<std::int64_t>(std::floor(days));
  const std::size_t width = 4 + (rows.empty() ? 0 : rows.front().on.size());
  std::vector<std::vector<std::int64_t>> daily;
  std::vector<std::int64_t> in_force(width, 0);
  std::size_t next = 0;
  for (std::int64_t d = 0; d <= last_day; ++d) {
    in_force[3] = 0;
    while (next < rows.size() && rows[next].day <= d) {
      const rizuze::MeasureRow& r = rows[next++];
      in_force = {r.isolated, r.traced, r.vaccinated, r.day == d ? r.doses : 0};
      for (const bool on : r.on) in_force.push_back(on);
    }
    daily.push_back(in_force);
  }
  return daily;
}

std::string replicate_measures_csv(const std::vector<std::string>& columns,
                                   const std::vector<std::vector<std::int64_t>>& daily) {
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

std::vector<const RunResult*> runs_of(const ParameterSet& set, const std::vector<RunResult>& runs) {
  std::vector<const RunResult*> mine;
  for (const RunResult& r : runs)
    if (r.set == set.number) mine.push_back(&r);
  std::sort(mine.begin(), mine.end(),
            [](const RunResult* a, const RunResult* b) { return a->replicate < b->replicate; });
  return mine;
}

}  // namespace

std::string measures_csv(const std::vector<ParameterSet>& sets,
                         const std::vector<RunResult>& runs) {
  std::string text = "set";
  if (!sets.empty())
    for (const auto& [key, value] : sets.front().swept) text += "," + key;
  text += ",day,measure,mean,sd,p05,p50,p95,n\n";
  for (const ParameterSet& set : sets) {
    std::string head = std::to_string(set.number);
    for (const auto& [key, value] : set.swept) head += "," + rizuze::format_value(value);
    head += ",";
    const std::vector<const RunResult*> mine = runs_of(set, runs);
    const std::vector<std::string> columns = measure_columns(set);
    std::size_t days = 0;
    for (const RunResult* r : mine) days = std::max(days, r->measures.size());
    std::vector<double> sample;
    for (std::size_t d = 0; d < days; ++d)
      for (std::size_t c = 0; c < columns.size(); ++c) {
        sample.clear();
        for (const RunResult* r : mine)
          if (d < r->measures.size() && c < r->measures[d].size())
            sample.push_back(static_cast<double>(r->measures[d][c]));
        const Spread x = spread(sample);
        text += head + std::to_string(d) + "," + columns[c] + "," + number(x.mean) + "," +
                number(x.sd) + "," + number(x.p05) + "," + number(x.p50) + "," + number(x.p95) +
                "," + std::to_string(x.n) + "\n";
      }
  }
  return text;
}

std::vector<std::vector<double>> mean_measures(const ParameterSet& set,
                                               const std::vector<RunResult>& runs) {
  const std::vector<const RunResult*> mine = runs_of(set, runs);
  std::vector<std::vector<double>> mean;
  if (mine.empty()) return mean;
  const std::size_t columns = measure_columns(set).size();
  for (std::size_t d = 0; d < mine.front()->measures.size(); ++d) {
    std::vector<double> row(columns, 0.0);
    for (const RunResult* r : mine)
      for (std::size_t c = 0; c < columns && d < r->measures.size() && c < r->measures[d].size();
           ++c)
        row[c] += static_cast<double>(r->measures[d][c]) / static_cast<double>(mine.size());
    mean.push_back(std::move(row));
  }
  return mean;
}

}  // namespace experiment

#include "experiment/summary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

#include "experiment/measures.h"

namespace experiment {

std::string number(double v) { return rizuze::format_value(v); }

double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0.0;
  const double h = static_cast<double>(sorted.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

Spread spread(std::vector<double> values) {
  Spread s;
  s.n = static_cast<std::int64_t>(values.size());
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  s.mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  if (values.size() > 1) {
    double squares = 0.0;
    for (double v : values) squares += (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(squares / (n - 1.0));
  }
  s.p05 = quantile(values, 0.05);
  s.p50 = quantile(values, 0.5);
  s.p95 = quantile(values, 0.95);
  return s;
}

std::vector<std::string> swept_keys(const std::vector<ParameterSet>& sets) {
  std::vector<std::string> keys;
  if (!sets.empty())
    for (const auto& [key, value] : sets.front().swept) keys.push_back(key);
  return keys;
}

std::vector<SetSummary> summarize(const std::vector<ParameterSet>& sets,
                                  const std::vector<RunResult>& runs) {
  std::vector<std::vector<const RunResult*>> by_set(sets.size());
  for (const RunResult& r : runs) by_set.at(static_cast<std::size_t>(r.set - 1)).push_back(&r);
  std::vector<SetSummary> out;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    SetSummary summary;
    summary.set = &sets[s];
    const auto& mine = by_set[s];
    std::size_t days = 0;
    for (const RunResult* r : mine) days = std::max(days, r->daily.size());
    std::vector<double> sample(mine.size());
    for (std::size_t d = 0; d < days; ++d) {
      DaySpread day;
      for (std::size_t f = 0; f < stats::field_count; ++f) {
        for (std::size_t k = 0; k < mine.size(); ++k)
          sample[k] = static_cast<double>(mine[k]->daily[d][f]);
        day.states[f] = spread(sample);
      }
      for (std::size_t k = 0; k < mine.size(); ++k)
        sample[k] = static_cast<double>(infected(mine[k]->daily[d]));
      day.infected = spread(sample);
      summary.days.push_back(day);
    }
    out.push_back(std::move(summary));
  }
  return out;
}

namespace {

std::string swept_values(const ParameterSet& set) {
  std::string text;
  for (const auto& [key, value] : set.swept) text += "," + rizuze::format_value(value);
  return text;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string runs_csv(const std::vector<ParameterSet>& sets, const std::vector<RunResult>& runs) {
  std::string text = "set,replicate,seed";
  for (const std::string& key : swept_keys(sets)) text += "," + key;
  for (rizuze::HealthState s : stats::all_fields) text += "," + lower(stats::field_to_string(s));
  text += ",peak_infected,peak_day,attack_rate,seconds" + runs_header_suffix(sets) + "\n";
  const bool interventions = has_interventions(sets);
  for (const RunResult& r : runs) {
    text += std::to_string(r.set) + "," + std::to_string(r.replicate) + "," +
            std::to_string(r.seed) + swept_values(sets.at(static_cast<std::size_t>(r.set - 1)));
    for (std::int64_t c : r.final_counts) text += "," + std::to_string(c);
    text += "," + std::to_string(r.peak_infected) + "," + number(r.peak_day) + "," +
            number(r.attack_rate) + "," + number(r.seconds) +
            (interventions ? runs_row_suffix(r) : "") + "\n";
  }
  return text;
}

std::string summary_csv(const std::vector<SetSummary>& summaries) {
  std::string text = "set";
  if (!summaries.empty())
    for (const auto& [key, value] : summaries.front().set->swept) text += "," + key;
  text += ",day,state,mean,sd,p05,p50,p95,n\n";
  for (const SetSummary& s : summaries) {
    const std::string head = std::to_string(s.set->number) + swept_values(*s.set) + ",";
    for (std::size_t d = 0; d < s.days.size(); ++d)
      for (rizuze::HealthState state : stats::all_fields) {
        const Spread& x = s.days[d].states[static_cast<std::size_t>(state)];
        text += head + std::to_string(d) + "," + stats::field_to_string(state) + "," +
                number(x.mean) + "," + number(x.sd) + "," + number(x.p05) + "," + number(x.p50) +
                "," + number(x.p95) + "," + std::to_string(x.n) + "\n";
      }
  }
  return text;
}

}  // namespace experiment

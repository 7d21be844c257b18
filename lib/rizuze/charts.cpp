/*
 * Turns a world's log into rudazu plot objects and displays them. Each curve sums the counts of a
 * set of health states in each log entry and plots that sum against the entry's day. log_plots
 * pairs every curve with its colour, then adds a black axis and a legend sheet. sir_plot and
 * plot_all put such a list inside a view fitted to the last day and the population. fcolor draws
 * from the process-wide generator, so plot_all uses up random draws and moves any seeded run that
 * goes on after it.
 */
#include "rizuze/charts.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "random.h"
#include "rizuze/views.h"
#include "rudazu/rudazumain.h"
#include "stats.h"

namespace rizuze {

using rudazu::plot_object;

const CurveSpec curve_healthy{color_healthy, {Healthy}};
const CurveSpec curve_infected{color_recovered, {Latent, Carrier, Sick, Critical}};
const CurveSpec curve_removed{color_latent, {Recovered, Dormant, Dead}};
const CurveSpec curve_carrier_recovered{color_recovered, {Carrier, Sick, Critical, Recovered}};
const CurveSpec curve_dead{{0.0, 0.0, 0.0}, {Dead}};

// Makes one point per log entry, with x the entry's day and y the value of g on its counts. An
// empty log gives a line with no points.
plot_object log_plot_f(const std::function<std::int64_t(const stats::Stat&)>& g,
                       const std::vector<LogEntry>& log) {
  // The stack's bottom is the vector's front, so its order is already oldest to newest.
  std::vector<rudazu::point> points;
  points.reserve(log.size());
  for (const auto& entry : log) points.push_back({entry.day, static_cast<double>(g(entry.counts))});
  return rudazu::Lines{{std::move(points)}};
}

plot_object log_state_plot(HealthState s, const std::vector<LogEntry>& log) {
  return log_plot_f([s](const stats::Stat& c) { return stats::get_field(s, c); }, log);
}

// The lambda keeps states by reference, which holds because log_plot_f calls it only before it
// returns.
plot_object log_cumul_plot(const std::vector<HealthState>& states,
                           const std::vector<LogEntry>& log) {
  return log_plot_f([&states](const stats::Stat& c) { return stats::cumul_fields(states, c); },
                    log);
}

namespace {

// Joins the states' field names with "+", so two states give "A+B".
std::string label_of(const std::vector<HealthState>& states) {
  std::string label;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (i > 0) label += "+";
    label += stats::field_to_string(states[i]);
  }
  return label;
}

}  // namespace

std::vector<plot_object> log_plots(const std::vector<CurveSpec>& specs,
                                   const std::vector<LogEntry>& log) {
  // The labels fill the top 0.3 of the legend. With 3 specs, step is 0.3/4 = 0.075, so the labels
  // sit at y = 0.925, 0.85 and 0.775.
  const double step = 0.3 / static_cast<double>(specs.size() + 1);
  std::vector<plot_object> legend;
  legend.push_back(rudazu::view(0.0, 0.0, 1.0, 1.0));
  int k = 0;
  for (const auto& spec : specs) {
    ++k;
    const double y = 1.0 - k * step;
    // Each Color goes just before the object it is paired with, both here and in the curve list
    // below.
    legend.emplace_back(rudazu::Color{spec.color});
    legend.push_back(rudazu::text(label_of(spec.states), 12, rudazu::LEFT, 0.2, y));
  }
  std::vector<plot_object> out;
  for (const auto& spec : specs) {
    out.emplace_back(rudazu::Color{spec.color});
    out.push_back(log_cumul_plot(spec.states, log));
  }
  out.emplace_back(rudazu::Color{rudazu::black});
  out.push_back(rudazu::axis(0.0, 0.0));
  out.emplace_back(rudazu::Sheet{std::move(legend)});
  return out;
}

// x falls with the field's index: with n fields, index i gives 1 - (i+1)/n, so the last field
// keeps only the noise.
rudazu::color_t fcolor(const rudazu::color_t& base, HealthState s) {
  const double x = 1.0 - static_cast<double>(stats::field_to_int(s) + 1) / stats::field_count;
  // Three draws, in the order red, green, blue.
  const double r = x * base.r + random_float(0.5) - 0.25;
  const double g = x * base.g + random_float(0.3) - 0.15;
  const double b = x * base.b + random_float(0.5) - 0.25;
  return {r, g, b};
}

std::vector<plot_object> log_all_plots(const std::vector<LogEntry>& log, rudazu::color_t base) {
  std::vector<CurveSpec> specs;
  // Makes one single-state curve per field, in all_fields order, which takes three draws per
  // field.
  for (HealthState s : stats::all_fields) specs.push_back({fcolor(base, s), {s}});
  return log_plots(specs, log);
}

// Flushes first so that text already printed comes out before the chart. No view is set here.
void log_test(World& w) {
  std::fflush(stdout);
  rudazu::display(log_plots({curve_carrier_recovered, curve_dead}, w.log));
}

namespace {

// An axis cannot be laid out on a side of zero length (its spacing would divide by
// zero), so an empty log or an empty world gets a side of 1 instead.
double drawable_side(double x) { return x > 0.0 ? x : 1.0; }

}  // namespace

// maxday is the largest logged day, or 0 for an empty log. pop is the total of the world's current
// stats, not of the log, so an empty log with 500 persons gives the view (0,0)-(1,500).
rudazu::view_t log_view(const World& w) {
  double maxday = 0.0;
  for (const auto& entry : w.log) maxday = std::max(maxday, entry.day);
  const double pop = static_cast<double>(stats::fields_total(w.stats));
  return {{0.0, 0.0}, {drawable_side(maxday), drawable_side(pop)}};
}

namespace {

// The View goes first so that it covers every plot that follows.
void display_in_log_view(World& w, std::vector<plot_object> plots) {
  std::vector<plot_object> objects;
  objects.push_back(rudazu::View{std::make_shared<rudazu::view_t>(log_view(w))});
  for (auto& o : plots) objects.push_back(std::move(o));
  std::fflush(stdout);
  rudazu::display(std::move(objects));
}

}  // namespace

void sir_plot(World& w) {
  display_in_log_view(w, log_plots({curve_healthy, curve_infected, curve_removed}, w.log));
}

void plot_all(World& w) { display_in_log_view(w, log_all_plots(w.log)); }

}  // namespace rizuze

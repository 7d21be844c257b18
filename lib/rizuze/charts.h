#pragma once
// Charts of an epidemic's course, drawn from a world's log.
#include <functional>
#include <vector>

#include "rizuze/world.h"
#include "rudazu/objects.h"

namespace rizuze {

struct CurveSpec {
  rudazu::color_t color;
  std::vector<HealthState> states;
};

extern const CurveSpec curve_healthy;
extern const CurveSpec curve_infected;
extern const CurveSpec curve_removed;
extern const CurveSpec curve_carrier_recovered;
extern const CurveSpec curve_dead;

rudazu::plot_object log_plot_f(const std::function<std::int64_t(const stats::Stat&)>& g,
                               const std::vector<LogEntry>& log);
rudazu::plot_object log_state_plot(HealthState s, const std::vector<LogEntry>& log);
rudazu::plot_object log_cumul_plot(const std::vector<HealthState>& states,
                                   const std::vector<LogEntry>& log);
std::vector<rudazu::plot_object> log_plots(const std::vector<CurveSpec>& specs,
                                           const std::vector<LogEntry>& log);
rudazu::color_t fcolor(const rudazu::color_t& base, HealthState s);
std::vector<rudazu::plot_object> log_all_plots(const std::vector<LogEntry>& log,
                                               rudazu::color_t base = {0.9, 0.8, 0.7});
// The view of sir_plot and plot_all: days 0 to the last logged day, counts 0 to the
// population; a side that would be empty is given length 1 so that the axis can be drawn.
rudazu::view_t log_view(const World& w);
void log_test(World& w);
void sir_plot(World& w);
void plot_all(World& w);

}  // namespace rizuze

#include "rizuze/charts.h"

namespace rizuze {

std::vector<rudazu::plot_object> log_plots(const std::vector<CurveSpec>&,
                                           const std::vector<LogEntry>&) {
  throw rudazu::Not_implemented("log_plots");
}
void plot_all(World&) { throw rudazu::Not_implemented("plot_all"); }

const CurveSpec curve_infected{{0.83, 0.42, 0.19},
                               {Latent, Carrier, Sick, Critical}};

}  // namespace rizuze

#pragma once
// The simulation clock and the batch driver.
#include <optional>
#include <tuple>

#include "rizuze/world.h"

namespace rizuze {

std::tuple<int, int, int> time_of_day(double day);
std::tuple<int, int, int> timeoclock(const World& w);
int intp(double x);
void simulate(World& w, std::optional<int> dt = std::nullopt, double days = 100.0);
// Asks the batch run to stop before its next step, as Ctrl-C does once simulate has
// started; a request made outside a run is taken by the next run's first check. Safe
// in a signal handler and from another thread than the run's.
void interrupt_simulation();

}  // namespace rizuze

#pragma once
// One step of the simulation: every person moves and its disease course advances,
// then the infection spreads between neighbours.
#include "rizuze/world.h"

namespace rizuze {

// Lets the world's interventions act (see interventions.h), then advances every person
// to t (its agenda, its move, its disease course), by ascending id, the persons in the
// grid first; then records a log entry if the counters changed.
// The first update of a world initialises it at t.
void update_world(World& w, Time t);

// One step to time t: update_world, then the infection sweep. The batch driver, the
// live view and the benchmarks all advance a world by it.
void step(World& w, Time t);

}  // namespace rizuze

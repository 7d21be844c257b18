#pragma once
#include <cstdint>

namespace rizuze {

// Initialises the model's modules in their fixed order: the support modules
// (time series, immunity, motion, the age law, counters), then the model itself
// (debug flag on, person counter 0, parameters at their defaults, random generator
// seeded). The generator is seeded from the environment variable RIZUZE_SEED when it
// holds a number, so that a program's run can be repeated exactly, and from the
// system otherwise.
void startup();

// Returns every piece of the model's process-wide state to what start-up leaves (the
// time-series warning threshold, the debug flag, the person counter, the parameters)
// and seeds the generator with `s`: what runs next does not depend on what ran before.
void reset(std::uint64_t s);

}  // namespace rizuze

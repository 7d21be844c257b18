#pragma once

namespace rizuze {

// Initialises the model's modules in their fixed order: the support modules
// (time series, immunity, motion, the age law, counters), then the model itself
// (debug flag on, person counter 0, random generator seeded). The generator is
// seeded from the environment variable RIZUZE_SEED when it holds a number, so that
// a program's run can be repeated exactly, and from the system otherwise.
void startup();

}  // namespace rizuze

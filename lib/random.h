#pragma once
// The one process-wide random generator. Every draw of the model comes from it, in
// program order, so a seed given to seed() repeats a run exactly.
#include <cstdint>

namespace rizuze {

// Reseeds the generator: the same seed gives the same sequence of draws.
void seed(std::uint64_t s);
// Reseeds the generator from the system (done once at start-up).
void seed_from_system();
// Uniform integer in 0..n-1 (n > 0).
int random_int(int n);
// Uniform double in [0, x).
double random_float(double x);

}  // namespace rizuze

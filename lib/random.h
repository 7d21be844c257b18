#pragma once
// The one process-wide random generator. Every draw of the model comes from it, in
// program order, so a seed given to seed() repeats a run exactly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rizuze {

// Reseeds the generator: the same seed gives the same sequence of draws.
void seed(std::uint64_t s);
// Reseeds the generator from the system and returns the seed drawn, which seed()
// takes to repeat the draws.
std::uint64_t seed_from_system();
// A seed as a person writes it: a decimal integer from 0 to 2^64 - 1, with optional
// white space around it. Anything else (a sign, a point, a hexadecimal prefix, trailing
// letters, a number out of range, no digits at all) gives nullopt.
std::optional<std::uint64_t> parse_seed(std::string_view text);
// Uniform integer in 0..n-1 (n > 0).
int random_int(int n);
// Uniform double in [0, x).
double random_float(double x);
// The next n draws of random_float(1.0), into out.
void random_floats(double* out, std::size_t n);

}  // namespace rizuze

#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "failure.h"

namespace rizuze {

// Initialises the model's modules in their fixed order: the support modules
// (time series, immunity, motion, the age law, counters), then the model itself
// (debug flag on, person counter 0, parameters at their defaults, random generator
// seeded). The generator is seeded from the environment variable RIZUZE_SEED when it
// is set, so that a program's run can be repeated exactly, and from the system
// otherwise; a seed drawn from the system is written on standard error, with how to
// repeat the run. Raises a SeedError when the variable holds no seed. The thread count
// of a step is taken from RIZUZE_THREADS when it is set (a ThreadsError when it holds
// no count), and is every core otherwise.
void startup();

// An environment variable of the model holds something it cannot take. Programs end
// with status 2 on it, before they do anything else.
struct SettingError : Failure {
  using Failure::Failure;
};
// RIZUZE_SEED holds something that is no seed.
struct SeedError : SettingError {
  using SettingError::SettingError;
};
// RIZUZE_THREADS holds something that is no thread count.
struct ThreadsError : SettingError {
  using SettingError::SettingError;
};

// The seed a value of RIZUZE_SEED asks for (see parse_seed): nullopt for an empty
// value, a SeedError that quotes the value when it is no seed.
std::optional<std::uint64_t> read_seed(std::string_view value);
// read_seed of the variable; nullopt when it is unset.
std::optional<std::uint64_t> seed_variable();

// The thread count a value of RIZUZE_THREADS asks for (see parse_threads): nullopt for
// an empty value, a ThreadsError that quotes the value when it is no count.
std::optional<int> read_threads(std::string_view value);
// read_threads of the variable; nullopt when it is unset.
std::optional<int> threads_variable();

// Returns every piece of the model's process-wide state to what start-up leaves (the
// time-series warning threshold, the debug flag, the person counter, the parameters)
// and seeds the generator with `s`: what runs next does not depend on what ran before.
// The thread count is left as it is: it changes no result.
void reset(std::uint64_t s);

}  // namespace rizuze

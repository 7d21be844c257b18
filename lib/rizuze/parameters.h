#pragma once
// The model's parameters: one table of name, type, default, allowed range and meaning.
// The table below is the only list of their names; the record of values, the help
// text, validation, scenario reading and output columns are all made from it.
//
// The values in force are process-wide, set once at program start (from the defaults
// or from a scenario) and read by world construction and the disease laws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "failure.h"

namespace rizuze {

// X(name, type, default, range, meaning). Ranges are closed unless made with `above`.
// Lengths are in map units, durations in time units, shares from 0 to 1.
// clang-format off
#define RIZUZE_PARAMETERS(X)                                                                       \
  /* the scenario */                                                                               \
  X(persons, int, 1000, between(0, 100000000),                                                     \
    "number of persons in the world")                                                              \
  X(carrier_percent, double, 5.0, between(0, 100),                                                 \
    "percent of persons who carry the virus at the start")                                         \
  X(alive_percent, double, 100.0, between(0, 100),                                                 \
    "percent of persons alive at the start (the others start dead)")                               \
  X(same_speed, bool, false, between(0, 1),                                                        \
    "every person walks as fast as a newborn, instead of faster with age")                        \
  X(width, double, 1000.0, above(0, 1e7),                                                          \
    "extent of the map along x")                                                                   \
  X(height, double, 1000.0, above(0, 1e7),                                                         \
    "extent of the map along y")                                                                   \
  X(range, double, 10.0, above(0, 1e6),                                                            \
    "the length unit: speeds, the spread distance and the cells scale with it")                    \
  X(steps_per_day, int, 1000, between(1, 1000000),                                                 \
    "time units in one simulated day")                                                             \
  X(days, double, 100.0, above(0, 100000),                                                         \
    "simulated days to run")                                                                       \
  X(dt, int, 100, between(1, 100000000),                                                           \
    "length of one step, in time units")                                                           \
  /* the population */                                                                             \
  X(female_share, double, 0.5158, between(0, 1),                                                   \
    "share of females among the persons not of gender other")                                      \
  X(other_share, double, 0.004, between(0, 1),                                                     \
    "share of persons of gender other")                                                            \
  X(health_noise, double, 0.1, between(0, 1),                                                      \
    "width of the random part of a person's health offset, centred on 0")                          \
  X(health_neutral_age, double, 40.0, between(0, 100),                                             \
    "age at which the health offset is 0 on average")                                              \
  X(health_ageing_years, double, 200.0, above(0, 1e6),                                             \
    "years of age that add 1 to the health offset")                                                \
  X(sick_base, double, 0.65, between(0, 10),                                                       \
    "effective viral load above which a person of health offset 0 falls sick")                     \
  X(critical_base, double, 0.85, between(0, 10),                                                   \
    "effective viral load above which a person of health offset 0 turns critical")                 \
  X(vital_base, double, 0.95, between(0, 10),                                                      \
    "effective viral load above which a person of health offset 0 dies")                           \
  /* the walk */                                                                                   \
  X(walk_duration_base, int, 10, between(1, 1000000),                                              \
    "time units that a walk segment lasts at least")                                               \
  X(walk_duration_per_year, int, 4, between(0, 10000),                                             \
    "time units that a walk segment lasts longer per year of age")                                 \
  X(walk_duration_jitter, int, 100, between(1, 1000000),                                           \
    "a walk segment lasts a random 0 to jitter - 1 time units longer")                             \
  X(walk_infant_age, int, 2, between(0, 100),                                                      \
    "persons younger than this walk segments as long as walk_infant_years-olds")                   \
  X(walk_infant_years, int, 30, between(0, 100),                                                   \
    "the age whose segment duration infants take")                                                 \
  X(walk_length_base, double, 5.0, between(0, 1e6),                                                \
    "length of a newborn's walk segment, in tenths of range")                                      \
  X(walk_length_per_year, double, 0.5, between(0, 1e6),                                            \
    "segment length added per year of age, in tenths of range")                                    \
  /* the disease */                                                                                \
  X(carrier_threshold, double, 0.1, between(0, 10),                                                \
    "effective viral load above which an infected person carries the virus")                       \
  X(infectious_load, double, 0.1, between(0, 0.8),                                                 \
    "effective viral load from which a person infects others (fully at the load's peak)")          \
  X(excretion_rate, double, 0.00038, between(0, 1000),                                             \
    "scale of the virus that a person excretes at a distance")                                     \
  X(excretion_softening, double, 0.15, above(0, 1000),                                             \
    "distance added to twice the distance in the excretion curve")                                 \
  X(spread_factor, double, 3.0, above(0, 1000),                                                    \
    "distance from which nobody is infected, in units of range")                                   \
  X(cell_factor, double, 2.0, above(0, 1000),                                                      \
    "grid cell size in units of range; infectors reach the persons of 3 x 3 cells")                \
  /* immunity after recovery */                                                                    \
  X(decay_days, double, 15.0, above(0, 100000),                                                    \
    "days until immunity has fallen to its residual level (more than peak_days)")                  \
  X(peak_days, double, 10.0, above(0, 100000),                                                     \
    "days until immunity is complete")                                                             \
  X(residual, double, 0.8, between(0, 0.999),                                                      \
    "immunity level that remains after the decay")
// clang-format on

struct Parameters {
#define RIZUZE_PARAMETER_FIELD(name, type, value, range, meaning) type name = value;
  RIZUZE_PARAMETERS(RIZUZE_PARAMETER_FIELD)
#undef RIZUZE_PARAMETER_FIELD
  friend bool operator==(const Parameters&, const Parameters&) = default;
};

// A parameter's value: bool, integer or real, by the parameter's type.
using ParameterValue = std::variant<bool, std::int64_t, double>;

enum class ParameterType { Bool, Int, Double };

struct ParameterRange {
  double min = 0.0, max = 0.0;
  bool min_open = false;  // the minimum itself is not allowed
};

struct ParameterInfo {
  std::string_view name;
  ParameterType type;
  ParameterValue default_value;
  ParameterRange range;
  std::string_view meaning;
};

// A value that a parameter does not accept, or a name that is none; the message says
// which parameter and why.
struct ParameterError : Failure {
  using Failure::Failure;
};

// The table, in its order.
const std::vector<ParameterInfo>& parameter_table();
// The entry of a name; nullptr for an unknown name.
const ParameterInfo* find_parameter(std::string_view name);
// Of the names, the one closest to `name` when it is near enough to suggest.
std::optional<std::string_view> nearest_name(std::string_view name,
                                             const std::vector<std::string_view>& names);
// The message for an unknown name, with the closest known name when one is near.
std::string unknown_parameter_message(std::string_view name);

ParameterValue get_parameter(const Parameters& p, std::string_view name);
// Checks the value against the parameter's type and range, then stores it. A whole
// number is accepted for a real parameter.
void set_parameter(Parameters& p, std::string_view name, const ParameterValue& v);
// Checks the relations between parameters that no single range expresses.
void check_parameters(const Parameters& p);

// The value as a scenario or a CSV file writes it: true/false, an integer, or a real
// in its shortest form that reads back exactly.
std::string format_value(const ParameterValue& v);
// Reads a value written as on the command line (true/false, a decimal number) for
// the named parameter; throws ParameterError naming the parameter when it does not fit.
ParameterValue parse_value(std::string_view name, std::string_view text);
// "[0, 100]", "(0, 1000]", "false/true".
std::string format_range(const ParameterInfo& info);
// The table as text: one line per parameter with its default, range and meaning.
std::string parameter_help();

namespace detail {
// The values in force in this process: constant-initialised, so in force before any
// other initialisation runs.
inline constinit Parameters params_in_force{};
}  // namespace detail

// The values in force in this process. Read at every step and every contact, so inline.
inline const Parameters& params() { return detail::params_in_force; }
// Replaces the values in force, after check_parameters.
void set_params(const Parameters& p);
// Back to the defaults.
void reset_params();

}  // namespace rizuze

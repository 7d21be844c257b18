#pragma once
// A scenario: the parameter values of an experiment, the parameters it sweeps, and
// how many replicates it runs with which seed. It is read from a TOML file:
//
//   persons = 1000            # any parameter of the table, at the top level
//   [sweep]
//   carrier_percent = [1, 5, 10]
//   [experiment]
//   replicates = 10
//   seed = 42
//
// and from the command line's --set KEY=VALUE and --sweep KEY=V1,V2,... which
// override the file. Interventions are [[intervention]] tables (see interventions.h);
// their fields are keys NAME.FIELD for [sweep], --set and --sweep.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "rizuze/interventions.h"
#include "rizuze/parameters.h"

namespace experiment {

// Input the experiment cannot run with; the message names the file and line, or the
// option, and the key.
struct InputError : rizuze::Failure {
  using rizuze::Failure::Failure;
};

struct Sweep {
  std::string key;                             // a parameter, or NAME.FIELD of an intervention
  std::vector<rizuze::ParameterValue> values;  // each accepted by the parameter, none twice
};

struct Scenario {
  rizuze::Parameters base;    // every set's values before its swept ones
  std::vector<Sweep> sweeps;  // the last varies fastest
  std::optional<int> replicates;
  std::optional<std::uint64_t> seed;
  std::vector<rizuze::Intervention> interventions;  // in file order
};

// Whether the key names an intervention's field (NAME.FIELD).
bool is_intervention_key(std::string_view key);
// Sets the field NAME.FIELD of the scenario's intervention to the value; `at` starts
// the message of a refusal.
void set_intervention_key(std::vector<rizuze::Intervention>& list, std::string_view key,
                          const rizuze::ParameterValue& value, const std::string& at);

// Reads a scenario file. `name` is the file name that messages give.
Scenario read_scenario(const std::string& path);
std::string read_scenario_text(const std::string& path);
Scenario parse_scenario(std::string_view text, const std::string& name);

// --set KEY=VALUE: fixes the parameter, replacing a sweep of it.
void apply_set(Scenario& s, std::string_view assignment);
// --sweep KEY=V1,V2,...: sweeps the parameter over the values, replacing a sweep of it
// in its place or else adding one after the others.
void apply_sweep(Scenario& s, std::string_view spec);

// A seed written as a decimal integer from 0 to 2^64 - 1; nullopt for anything else.
std::optional<std::uint64_t> parse_seed(std::string_view text);

}  // namespace experiment

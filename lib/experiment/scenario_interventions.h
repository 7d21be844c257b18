#pragma once
// The [[intervention]] tables of a scenario file.
#include <string>

#include "experiment/scenario.h"
#include "experiment/toml.h"

namespace experiment {

// Reads the tables into s.interventions, in file order, each checked; the message of a
// refusal names the file, the line and the key.
void read_interventions(const std::string& name, const toml::node& node, Scenario& s);

}  // namespace experiment

#pragma once
// Interventions in Python: as dicts laid out like a scenario's [[intervention]] tables,
// given to a world or to an experiment; the world's building blocks and its measures.
#include <pybind11/pybind11.h>

#include <vector>

#include "rizuze/interventions.h"
#include "rizuze/world.h"

namespace host {

namespace py = pybind11;

// A list of dicts ({"kind": "isolate", "find": 0.5, "ages": (60, 120), ...}) as the
// interventions they describe, checked; ValueError saying which and why otherwise.
std::vector<rizuze::Intervention> interventions_of(const py::handle& list);
// A value of an intervention's field (a number) for a sweep of NAME.FIELD.
rizuze::ParameterValue field_value(const std::string& key, const py::handle& v);

// The World's methods for interventions.
void define_world_interventions(py::module_& m);

// simulate with a callback: runs the steps up to day `days`, calling on_day(world, day)
// before the first step of every whole day.
void simulate_days(const py::object& world, rizuze::World& w, int dt, double days,
                   const py::object& on_day);

}  // namespace host

#pragma once
// pandas DataFrames of the model's tables, built from numpy arrays filled in place.
#include <pybind11/pybind11.h>

#include "rizuze/world.h"

namespace host {

namespace py = pybind11;

// name, type, default, value (in force), range, meaning: one row per parameter.
py::object parameters_frame();
// The log, oldest entry first: day, then one count column per state.
py::object log_frame(const rizuze::World& w);
// One row per person in the order of the population file (ascending id, isolated
// persons last), with its columns and the location split into x and y.
py::object population_frame(const rizuze::World& w);

// pandas.DataFrame of the columns, in the dict's order.
py::object data_frame(const py::dict& columns);
// A categorical column of the given categories, in their order.
py::object categorical(const py::object& codes, const py::list& categories);
// The eight states' names, Healthy to Dead.
py::list state_names();

}  // namespace host

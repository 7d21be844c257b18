#pragma once
// Python values as the model's: parameter values, whole numbers and seeds, with the
// messages of the parameter table for those that do not fit.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "rizuze/parameters.h"

namespace host {

namespace py = pybind11;

// bool, an integer or a real number (numpy's too), as the named parameter's value; the
// parameter's own check comes after. Raises ValueError naming the parameter for anything
// else.
rizuze::ParameterValue parameter_value(const std::string& name, const py::handle& v);
// An integer (not a bool) that fits in 64 bits; ValueError naming `what` otherwise.
std::int64_t whole_number(const std::string& what, const py::handle& v);
// A seed: an integer from 0 to 2^64 - 1.
std::uint64_t seed_value(const py::handle& v);
// A real number: an integer, a float or any number that converts to one (numpy's too),
// not a bool; TypeError naming `what` otherwise.
double real_number(const std::string& what, const py::handle& v);

// How a value reads in a message: its repr, cut when long.
std::string repr_text(const py::handle& v);

}  // namespace host

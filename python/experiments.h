#pragma once
// Experiments from Python: replicates and sweeps on worker processes, their results as
// DataFrames.
#include <pybind11/pybind11.h>

#include "experiment/scenario.h"

namespace host {

namespace py = pybind11;

// experiment(...) and the Experiment it returns.
void define_experiment(py::module_& m);

// A scenario given as a file's path, or as a dict laid out like one; None is the defaults.
experiment::Scenario scenario_from(const py::object& scenario);

}  // namespace host

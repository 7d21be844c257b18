#pragma once
// Experiments from Python: replicates and sweeps on worker processes, their results as
// DataFrames.
#include <pybind11/pybind11.h>

namespace host {

namespace py = pybind11;

// experiment(...) and the Experiment it returns.
void define_experiment(py::module_& m);

}  // namespace host

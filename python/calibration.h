#pragma once
// The C++ half of calibration: reading the data and the ranges, the mismatch, the
// fitted scenario's file and the figures. The search runs in Python.
#include <pybind11/pybind11.h>

namespace host {

namespace py = pybind11;

// The submodule rizuze._calibration.
void define_calibration(py::module_& m);

}  // namespace host

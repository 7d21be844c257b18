#pragma once
// The windows from Python: the live view, and the script runner whose charts open one.
#include <pybind11/pybind11.h>

namespace host {

namespace py = pybind11;

// live(world), run_from_script(...).
void define_live(py::module_& m);
void define_script(py::module_& m);

}  // namespace host

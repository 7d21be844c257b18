#pragma once
// Figures in Python: the experiment's figures and a world's course, drawn by the file
// device, shown inline by Jupyter and saved as PNG, SVG or PDF.
#include <pybind11/pybind11.h>

#include "experiment/figures.h"
#include "rizuze/world.h"

namespace host {

namespace py = pybind11;

struct Figure {
  experiment::Figure figure;
};

// The class rizuze.Figure.
void define_figure(py::module_& m);
// The world's count of each state at every whole day so far.
Figure course_of(const rizuze::World& w);

}  // namespace host

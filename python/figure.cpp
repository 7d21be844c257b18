/*
 * Gives rizuze.Figure its Python methods: a PNG for Jupyter's inline display, save() to a file,
 * and its size. Both the PNG and save() draw under the model lock inside run_model, so the GIL is
 * released while the engine draws. course_of turns a world's log into a figure of daily counts per
 * state.
 */
#include "figure.h"

#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>

#include "experiment/replicate.h"
#include "host.h"
#include "rudazu/file_device.h"
#include "stats.h"

namespace host {

namespace {

// The engine's settings, which the file device uses while it draws, are process-wide.
std::string png(const Figure& f) {
  // ModelLock raises RuntimeError rather than wait when another thread is in the model.
  const ModelLock lock;
  std::string bytes;
  run_model([&] { bytes = rudazu::png_bytes(f.figure.objects, f.figure.page); });
  return bytes;
}

// The extension is checked before the lock is taken, so an unknown format is a ValueError even
// while the model is busy.
void save(const Figure& f, const std::filesystem::path& path) {
  try {
    rudazu::format_of_path(path.string());
  } catch (const rudazu::Figure_error& e) {
    throw py::value_error(e.what());
  }
  const ModelLock lock;
  try {
    run_model([&] { rudazu::write_figure(path.string(), f.figure.objects, f.figure.page); });
  } catch (const rudazu::Figure_error& e) {
    // The format has already passed, so a failure here comes from writing and is raised as
    // OSError.
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
}

}  // namespace

Figure course_of(const rizuze::World& w) {
  if (w.log.empty()) throw py::value_error("the world has not run yet: its log is empty");
  // The title carries the person count that stats::fields_total gives for the world's stats.
  const std::string title =
      "Persons by health state, " + std::to_string(stats::fields_total(w.stats)) + " persons";
  return {experiment::course_figure(experiment::daily_counts(w.log, rizuze::get_days(w)), title)};
}

void define_figure(py::module_& m) {
  py::class_<Figure>(m, "Figure",
                     "A figure drawn by the engine's file device, as the experiment's figures "
                     "are; Jupyter shows it inline.")
      .def(
          "_repr_png_", [](const Figure& f) { return py::bytes(png(f)); },
          "The figure as the bytes of a PNG file.")
      .def("save", &save, py::arg("path"),
           "Writes the figure to a file, in the format its extension names: .png, .svg or "
           ".pdf.")
      .def_property_readonly("width", [](const Figure& f) { return f.figure.page.width; })
      .def_property_readonly("height", [](const Figure& f) { return f.figure.page.height; })
      .def("__repr__", [](const Figure& f) {
        return "<rizuze.Figure " + std::to_string(f.figure.page.width) + " x " +
               std::to_string(f.figure.page.height) + ">";
      });
}

}  // namespace host

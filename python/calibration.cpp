/*
 * Registers `calibrate`, which hands every argument at call time to the Python function
 * `calibrate` in rizuze_calibrate, and the submodule `_calibration` with the C++ pieces that
 * function uses. Observed data comes only from parse_observed and is read back by column name. Fit
 * ranges come back as plain (key, low, high, whole) tuples. Scenario arguments go through
 * scenario_from, so each can be None, a dict or a file's path. Both figure functions draw inside
 * run_model with a ModelLock held and return PNG bytes.
 */
#include "calibration.h"

#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

#include "experiment/calibration.h"
#include "experiment/plan.h"
#include "experiments.h"
#include "host.h"
#include "values.h"

namespace host {

namespace {

using experiment::Observed;

// A linear search by name in stored order, so the first column with that name wins; a missing name
// raises KeyError. The reference points into `o` and is only valid while `o` lives.
const Observed::Column& column_of(const Observed& o, const std::string& name) {
  for (const Observed::Column& c : o.columns)
    if (c.name == name) return c;
  throw py::key_error("the data has no column " + name);
}

// Flattens a FitRange into a fixed-order tuple so the Python side can unpack it by position.
py::tuple fit_tuple(const experiment::FitRange& f) {
  return py::make_tuple(f.key, f.low, f.high, f.whole);
}

}  // namespace

void define_calibration(py::module_& m) {
  // The search runs in Python, with Optuna: rizuze_calibrate, installed beside the module.
  m.def(
      "calibrate",
      [](const py::args& args, const py::kwargs& kwargs) {
        // The import runs on every call, so a missing or broken rizuze_calibrate only raises when
        // calibrate is called, not when this module loads.
        return py::module_::import("rizuze_calibrate").attr("calibrate")(*args, **kwargs);
      },
      "calibrate(scenario, data, fit, trials=100, replicates=5, seed=1, jobs=None, out=None, "
      "*, weights=None, resume=False, force=False, quiet=False)\n\n"
      "Fits the parameters named in `fit` ({key: (low, high)}) to the observed counts in "
      "`data` (a DataFrame or a CSV file's path: a day column and columns named after what "
      "the model counts). Each of the `trials` trials runs `replicates` replicates with the "
      "seeds of an experiment's replicates 1..K for the base seed `seed`, and is scored by the "
      "mismatch of their mean with the data; Optuna's TPE sampler, seeded from `seed`, "
      "chooses the trials. Returns a Calibration: .best (dict), .mismatch, .trials "
      "(DataFrame), .figure(\"fit\" or \"progress\"). With `out`, writes best.toml, "
      "trials.csv, fit.png, progress.png, manifest.json and the study there; resume=True "
      "continues the study in `out`, force=True replaces it.");
  py::module_ c = m.def_submodule(
      "_calibration",
      "What rizuze.calibrate and the calibrate program share: the data, the ranges, the "
      "mismatch and the figures.");
  // No constructor is bound, so Python cannot build an Observed itself; it gets one from
  // parse_observed.
  py::class_<Observed>(c, "Observed", "Observed counts by column and day.")
      .def_property_readonly("columns",
                             [](const Observed& o) {
                               // Rebuilt on each access from the columns' names, in their stored
                               // order.
                               std::vector<std::string> names;
                               for (const auto& col : o.columns) names.push_back(col.name);
                               return names;
                             })
      .def_readonly("last_day", &Observed::last_day)
      .def(
          "days", [](const Observed& o, const std::string& n) { return column_of(o, n).days; },
          py::arg("column"))
      .def(
          "values", [](const Observed& o, const std::string& n) { return column_of(o, n).values; },
          py::arg("column"));
  // model_columns, parse_weight and the wrappers below pass their C++ errors straight through.
  c.def("model_columns", &experiment::model_columns);
  c.def(
      "parse_observed",
      [](const std::string& text, const std::string& name, double days) {
        return experiment::parse_observed(text, name, days);
      },
      py::arg("text"), py::arg("name"), py::arg("days"));
  c.def(
      "parse_fit",
      [](const std::string& spec, const py::object& scenario) {
        // With scenario None, scenario_from gives a default Scenario, so the spec is checked
        // against the default parameters.
        return fit_tuple(experiment::parse_fit(scenario_from(scenario), spec));
      },
      py::arg("spec"), py::arg("scenario") = py::none());
  c.def(
      "check_fit",
      [](const std::string& key, double low, double high, const py::object& scenario) {
        return fit_tuple(experiment::check_fit(scenario_from(scenario), key, low, high));
      },
      py::arg("key"), py::arg("low"), py::arg("high"), py::arg("scenario") = py::none());
  c.def(
      "check_columns",
      [](const py::object& scenario, const Observed& o) {
        // Returns nothing; its only effect is the error raised when the data's columns do not fit
        // the scenario.
        experiment::check_columns(scenario_from(scenario), o);
      },
      py::arg("scenario"), py::arg("data"));
  c.def("parse_weight", &experiment::parse_weight, py::arg("spec"));
  c.def(
      "mismatch",
      [](const Observed& o, const std::vector<std::vector<double>>& model,
         const std::vector<double>& weights) {
        const experiment::Mismatch mm = experiment::mismatch(o, model, weights);
        // A pair (total, terms), with one term per data column in the data's column order.
        return py::make_tuple(mm.total, mm.terms);
      },
      py::arg("data"), py::arg("model"), py::arg("weights"),
      "The mismatch of the model's mean curves (one per data column, by whole day) with the "
      "data, and each column's term of it.");
  c.def(
      "scenario_days",
      [](const py::object& scenario) {
        const experiment::Scenario s = scenario_from(scenario);
        // A fit needs one parameter set, so any sweep is rejected; the message names only the
        // first swept key.
        if (!s.sweeps.empty())
          throw py::value_error("a scenario to fit has no sweeps (it sweeps " +
                                s.sweeps.front().key + ")");
        return s.base.days;
      },
      py::arg("scenario"));
  c.def(
      "scenario_toml",
      [](const py::object& scenario, const py::dict& values, int replicates, std::uint64_t seed,
         const std::string& comment) {
        experiment::Scenario s = scenario_from(scenario);
        // Values apply in the dict's order. Intervention fields are cast to double and labelled
        // "fit" in their errors. Every other key goes through the parameter's own conversion.
        for (const auto& [k, v] : values) {
          const std::string key = py::str(k).cast<std::string>();
          if (experiment::is_intervention_key(key))
            experiment::set_intervention_key(s.interventions, key, py::cast<double>(v), "fit");
          else
            rizuze::set_parameter(s.base, key, parameter_value(key, v));
        }
        // This runs only after every value is set, so rules that tie parameters together see the
        // final values rather than a half-updated set.
        rizuze::check_parameters(s.base);
        return experiment::scenario_toml(s, replicates, seed, comment);
      },
      py::arg("scenario"), py::arg("values"), py::arg("replicates"), py::arg("seed"),
      py::arg("comment") = "");
  c.def(
      "replicate_seeds",
      [](std::uint64_t base, int k) {
        std::vector<std::uint64_t> seeds;
        // Replicates are numbered from 1, as in an experiment. With base 7 and k 3 this gives
        // replicate_seed(7,1), (7,2) and (7,3); a k below 1 gives an empty list.
        for (int r = 1; r <= k; ++r) seeds.push_back(experiment::replicate_seed(base, r));
        return seeds;
      },
      py::arg("base"), py::arg("replicates"));
  c.def(
      "fit_png",
      [](const Observed& o,
         const std::vector<
             std::tuple<std::vector<double>, std::vector<double>, std::vector<double>>>& bands,
         const std::string& title) {
        std::vector<experiment::Band> model;
        // Each (mean, p05, p95) tuple becomes one Band, in the data's column order.
        for (const auto& [mean, p05, p95] : bands) model.push_back({mean, p05, p95});
        const ModelLock lock;
        std::string bytes;
        run_model([&] { bytes = experiment::fit_png(o, model, title); });
        // Returned as bytes, because a std::string would be decoded as UTF-8 text, which PNG data
        // is not.
        return py::bytes(bytes);
      },
      py::arg("data"), py::arg("bands"), py::arg("title"));
  c.def(
      "progress_png",
      [](const std::vector<double>& mismatches) {
        const ModelLock lock;
        std::string bytes;
        run_model([&] { bytes = experiment::progress_png(mismatches); });
        return py::bytes(bytes);
      },
      py::arg("mismatches"));
}

}  // namespace host

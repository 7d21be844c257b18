/*
 * Turns Python lists of dicts into checked interventions and adds the World's intervention
 * methods. Each dict starts from its kind's defaults, and its other keys are applied one by one;
 * model errors are re-raised as ValueError naming the dict's position and name. The methods
 * convert their arguments before taking the model lock, so bad input is reported even while
 * another thread holds it, and then call the model's functions. simulate_days steps a world from
 * Python, calling a callback at each new whole day.
 */
#include "interventions.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>

#include "frames.h"
#include "host.h"
#include "rizuze/step.h"
#include "time_series.h"
#include "values.h"

namespace host {

namespace {

using rizuze::World;

std::string text_of(const py::handle& v) { return py::str(v).cast<std::string>(); }

// bool is refused though Python counts it as an int; anything with __index__ and any float pass,
// e.g. 3, numpy.int64(3) and 0.5, while '3' and True fail.
double number_of(const std::string& what, const py::handle& v) {
  if (py::isinstance<py::bool_>(v) || !(PyIndex_Check(v.ptr()) || PyFloat_Check(v.ptr())))
    throw py::value_error(what + " must be a number (got " + py::repr(v).cast<std::string>() + ")");
  return py::cast<double>(v);
}

rizuze::Intervention intervention_of(const py::handle& item, std::size_t index) {
  // Messages count from 1: the first dict of the list is intervention 1.
  const std::string which = "intervention " + std::to_string(index + 1);
  if (!py::isinstance<py::dict>(item))
    throw py::value_error(which + " must be a dict (got " + py::repr(item).cast<std::string>() +
                          ")");
  const py::dict d = py::reinterpret_borrow<py::dict>(item);
  if (!d.contains("kind"))
    throw py::value_error(which + " needs a kind (isolate, trace, distance, masks or vaccinate)");
  const auto kind = rizuze::parse_kind(text_of(d["kind"]));
  if (!kind)
    throw py::value_error(which + ": unknown kind \"" + text_of(d["kind"]) +
                          "\" (it is one of isolate, trace, distance, masks or vaccinate)");
  // Keys are applied over the kind's defaults in the dict's order.
  rizuze::Intervention i = rizuze::default_intervention(*kind);
  // fixed and threshold record which kind of trigger the keys ask for, as the two may not be
  // mixed; off_below tells finish_trigger whether that key was given.
  bool off_below = false, fixed = false, threshold = false;
  try {
    for (const auto& [k, v] : d) {
      const std::string key = text_of(k);
      if (key == "kind") continue;
      fixed = fixed || key == "start" || key == "end";
      threshold = threshold || key == "measure" || key == "on_above" || key == "off_below" ||
                  key == "min_days";
      off_below = off_below || key == "off_below";
      if (key == "name") {
        i.name = text_of(v);
      } else if (key == "ages") {
        const auto ages = py::cast<std::vector<double>>(v);
        // ages must be two whole numbers with 0 <= min <= max <= 1000, e.g. (60, 120); (60.5, 70)
        // and (70, 60) are refused, and the cap keeps both casts to int in range.
        if (ages.size() != 2 || ages[0] < 0 || ages[1] < ages[0] ||
            ages[0] != std::floor(ages[0]) || ages[1] != std::floor(ages[1]) || ages[1] > 1000)
          throw rizuze::ParameterError("ages must be (min, max), whole years with min <= max");
        i.min_age = static_cast<int>(ages[0]);
        i.max_age = static_cast<int>(ages[1]);
      } else if (py::isinstance<py::str>(v)) {
        rizuze::set_intervention_text(i, key, text_of(v));
      } else if (v.is_none() && (key == "end" || key == "max_days" || key == "lasts")) {
        rizuze::set_intervention_field(i, key, std::numeric_limits<double>::infinity());
      } else {
        rizuze::set_intervention_field(i, key, number_of(key, v));
      }
    }
    // The mix of trigger keys is checked after the loop, so the error does not depend on the order
    // of the keys.
    if (fixed && threshold)
      throw rizuze::ParameterError("both fixed days (start, end) and a threshold are given");
    if (threshold && !d.contains("on_above"))
      throw rizuze::ParameterError("a threshold needs on_above");
    rizuze::finish_trigger(i, off_below);
    rizuze::check_intervention(i);
  } catch (const rizuze::ParameterError& e) {
    throw py::value_error(which + " (" + i.name + "): " + e.what());
  } catch (const py::cast_error&) {
    throw py::value_error(which + " (" + i.name + "): ages must be (min, max)");
  }
  return i;
}

// Each id must be whole and fit an unsigned, or it is a ValueError; an id that no person has still
// passes through to the model.
std::vector<unsigned> ids_of(const py::handle& ids) {
  std::vector<unsigned> out;
  for (const py::handle& v : ids) {
    const std::int64_t id = whole_number("an id", v);
    if (id < 0 || id > std::numeric_limits<unsigned>::max())
      throw py::value_error("no person has the id " + std::to_string(id));
    out.push_back(static_cast<unsigned>(id));
  }
  return out;
}

py::object measures_frame(const World& w) {
  // The first four columns are the fixed counts in the order below; each later column is an
  // intervention's on flag, read from r.on[c - 4].
  const std::vector<rizuze::MeasureRow>& rows = rizuze::measure_rows(w);
  const std::vector<std::string> names = rizuze::measure_names(w);
  const std::size_t n = rows.size();
  py::dict columns;
  py::array_t<std::int64_t> day(static_cast<py::ssize_t>(n));
  for (std::size_t k = 0; k < n; ++k) day.mutable_at(k) = rows[k].day;
  columns["day"] = day;
  for (std::size_t c = 0; c < names.size(); ++c) {
    py::array_t<std::int64_t> a(static_cast<py::ssize_t>(n));
    for (std::size_t k = 0; k < n; ++k) {
      const rizuze::MeasureRow& r = rows[k];
      // With two interventions, for example, names has six entries and column 5 holds r.on[1].
      a.mutable_at(k) = c == 0   ? r.isolated
                        : c == 1 ? r.traced
                        : c == 2 ? r.vaccinated
                        : c == 3 ? r.doses
                                 : static_cast<std::int64_t>(r.on[c - 4]);
    }
    columns[names[c].c_str()] = a;
  }
  return data_frame(columns);
}

}  // namespace

std::vector<rizuze::Intervention> interventions_of(const py::handle& list) {
  // A dict or a str is iterable but would be walked key by key or character by character, so both
  // are refused with the expected shape.
  if (py::isinstance<py::dict>(list) || py::isinstance<py::str>(list) ||
      !py::hasattr(list, "__iter__"))
    throw py::value_error("interventions are a list of dicts, as [{'kind': 'isolate'}]");
  std::vector<rizuze::Intervention> out;
  std::size_t k = 0;
  for (const py::handle& item : list) out.push_back(intervention_of(item, k++));
  try {
    // Each dict was checked alone above; check_interventions then checks the list as a whole.
    rizuze::check_interventions(out);
  } catch (const rizuze::ParameterError& e) {
    throw py::value_error(e.what());
  }
  return out;
}

rizuze::ParameterValue field_value(const std::string& key, const py::handle& v) {
  // None means an unbounded value, as it does in intervention_of: infinity.
  if (v.is_none()) return std::numeric_limits<double>::infinity();
  return number_of(key, v);
}

void define_world_interventions(py::module_& m) {
  auto world = py::reinterpret_borrow<py::class_<World>>(m.attr("World"));
  world
      .def(
          "set_interventions",
          [](World& w, const py::object& list, std::uint64_t seed) {
            const std::vector<rizuze::Intervention> v = interventions_of(list);
            const ModelLock lock;
            rizuze::set_interventions(w, v, seed);
          },
          py::arg("interventions"), py::arg("seed") = 0,
          "set_interventions([{'kind': 'isolate', 'start': 10}, ...], seed=0)\n\n"
          "Gives the world interventions, laid out as a scenario's [[intervention]] tables, "
          "replacing any it had; they act from its next step, with draws of their own from "
          "`seed`. An empty list takes them away.")
      .def(
          "isolate",
          [](World& w, const py::object& ids) {
            const std::vector<unsigned> v = ids_of(ids);
            const ModelLock lock;
            rizuze::isolate_ids(w, v);
          },
          py::arg("ids"),
          "Takes the persons of the ids out of the grid, through the model's own isolation: "
          "they neither infect nor get infected, and their disease goes on. They stay out "
          "until readmitted. Unknown ids and persons out of the grid already are left alone.")
      .def(
          "readmit",
          [](World& w, const py::object& ids) {
            const std::vector<unsigned> v = ids_of(ids);
            const ModelLock lock;
            rizuze::readmit_ids(w, v);
          },
          py::arg("ids"),
          "Puts back in the grid the persons of the ids that isolate() or an intervention "
          "took out.")
      .def(
          "vaccinate",
          [](World& w, const py::object& ids, double efficacy) {
            const std::vector<unsigned> v = ids_of(ids);
            const ModelLock lock;
            try {
              rizuze::vaccinate_ids(w, v, efficacy);
            } catch (const rizuze::ParameterError& e) {
              throw py::value_error(e.what());
            }
          },
          py::arg("ids"), py::kw_only(), py::arg("efficacy") = 0.9,
          "Vaccinates the persons of the ids, protected from now on: their infection rate as "
          "targets is multiplied by 1 - efficacy. A person vaccinated before is left as it is.")
      .def(
          "vaccinated",
          [](const World& w) {
            const ModelLock lock;
            return rizuze::vaccinated_ids(w);
          },
          "The ids of the persons who have had a dose, ascending.")
      .def(
          "measures_frame",
          [](const World& w) {
            const ModelLock lock;
            return measures_frame(w);
          },
          "What the interventions did, one row per whole day reached: day, isolated and "
          "traced (persons out of the grid now), vaccinated (persons dosed so far), doses "
          "(given that day), and <name>_on (1 while that intervention is on).");
}

void simulate_days(const py::object& world, World& w, int dt, double days,
                   const py::object& on_day) {
  const ModelLock lock;
  const int spd = w.steps_per_day;
  const double end = static_cast<double>(spd) * days;
  // The negated test also refuses NaN, and keeps the product within Time's range before the cast,
  // e.g. days = 1e300 fails.
  if (!(std::fabs(end) < static_cast<double>(std::numeric_limits<rizuze::Time>::max())))
    throw py::value_error("days is out of range");
  const auto tmax = static_cast<std::int64_t>(end);
  // A world that ran before resumes at its last time plus dt; a fresh world starts at 0.
  std::int64_t t = w.last_time ? static_cast<std::int64_t>(*w.last_time) + dt : 0;
  // called is the last day whose callback ran, so a resumed world does not call on_day again for
  // its current day, e.g. steps_per_day 864 and last_time 1728 give called 2. -1 makes a fresh
  // world call it for day 0.
  std::int64_t called = w.last_time && spd > 0 ? *w.last_time / spd : -1;
  for (; t <= tmax; t += dt) {
    // With no steps per day every step counts as day 0, so on_day runs once.
    const std::int64_t day = spd > 0 ? t / spd : 0;
    if (day > called) {
      called = day;
      // on_day runs with the GIL and the lock held; the recursive lock lets it call the world's
      // methods from this thread.
      on_day(world, day);
      // A Ctrl-C pressed during the callback or the steps before it is raised here, checked once
      // per new day.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    run_model([&] {
      time_series::set_warning(10 * dt);
      rizuze::step(w, static_cast<rizuze::Time>(t));
    });
  }
}

}  // namespace host

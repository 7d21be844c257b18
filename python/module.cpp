// The module `rizuze`: the epidemic model, its experiments and its live view in Python.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "calibration.h"
#include "experiment/scenario.h"
#include "experiments.h"
#include "figure.h"
#include "frames.h"
#include "host.h"
#include "interventions.h"
#include "live.h"
#include "random.h"
#include "rizuze/construction.h"
#include "rizuze/driver.h"
#include "rizuze/log.h"
#include "rizuze/parameters.h"
#include "rizuze/script.h"
#include "rizuze/startup.h"
#include "rizuze/step.h"
#include "stats.h"
#include "threads.h"
#include "time_series.h"
#include "values.h"

namespace py = pybind11;
using rizuze::World;

namespace {

// The module's docstring, set on import as m.doc(); the process-wide rules it lists are why every
// entry below that touches the model takes a host::ModelLock first.
constexpr const char* module_doc = R"(The Rizuze epidemic model, in Python.

    >>> import rizuze
    >>> rizuze.seed(7)
    >>> w = rizuze.random_world(1000, carrier_percent=10)
    >>> rizuze.simulate(w, days=30)          # the driver's lines appear here
    >>> w.counts()
    >>> w.log_frame().tail()
    >>> w.figure()                              # shown inline in Jupyter

The model runs in C++ at the programs' speed, without holding the GIL. Ctrl-C stops a
run between two steps (KeyboardInterrupt); the world can be run on from there.

Process-wide state. As in the programs, some of the model's state belongs to the process
rather than to a world:
  - the person counter: ids run on across every world built (the first person is 1);
  - the random generator: every draw of every world comes from it, in program order;
  - the parameters in force (see parameters()): random_world sets them, and the disease
    reads them while any world runs;
  - the debug flag (off here, as for a script run without -d) and the warning threshold
    of the time series (simulate sets it);
  - the threads of a step (set_threads; RIZUZE_THREADS at import, else every core), which
    change the speed of a run but never its result.
So one world is run at a time per process: a call made while another one is in the
model (from another thread) raises RuntimeError. reset() returns to the state of import
time. reset(seed=n) makes what follows repeat exactly: the same seed and the same calls
give the same run as the programs (RIZUZE_SEED=n outbreak -o ...). An experiment runs each
replicate in a fresh process of its own: it neither reads nor changes this state.

Inside Python the interactive flag is true: run_from_script refuses to run unless
forced.)";

// The parameters in force: the defaults with the given ones.
rizuze::Parameters parameters_from(const py::kwargs& kwargs) {
  // Starts from the defaults of a fresh Parameters and applies each keyword in the order given.
  // Each value is converted by host::parameter_value, which refuses a non-number with a ValueError
  // naming the parameter, before set_parameter sees it.
  rizuze::Parameters p;
  for (const auto& [key, value] : kwargs) {
    const std::string name = py::cast<std::string>(key);
    rizuze::set_parameter(p, name, host::parameter_value(name, value));
  }
  return p;
}

// persons comes positionally or by name, so a "persons" left in kwargs can only be a second value;
// it is refused the way Python refuses a duplicate argument. Otherwise it would be silently
// overwritten by the set_parameter call below.
std::unique_ptr<World> random_world(py::object persons, const py::kwargs& kwargs) {
  if (kwargs.contains("persons"))
    throw py::type_error("random_world() got multiple values for argument 'persons'");
  // The keywords are converted before the lock is taken, so a bad value raises without the
  // parameters in force being touched.
  rizuze::Parameters p = parameters_from(kwargs);
  rizuze::set_parameter(p, "persons", host::parameter_value("persons", persons));
  const host::ModelLock lock;
  // The parameters come into force before the world is built, so scenario_world builds from them,
  // and they stay in force for later runs.
  rizuze::set_params(p);
  auto w = std::make_unique<World>();
  // The world is allocated outside run_model and only filled inside it.
  host::run_model([&] { *w = rizuze::scenario_world(); });
  return w;
}

// None means the dt of the parameters in force. The upper bound is int's largest value divided by
// 100, which keeps products such as the 10 * step in step() inside int; with a 32-bit int that
// bound is 21474836.
int time_step(const py::object& dt) {
  if (dt.is_none()) return rizuze::params().dt;
  const std::int64_t v = host::whole_number("dt", dt);
  if (v < 1 || v > std::numeric_limits<int>::max() / 100)
    throw py::value_error("dt must be a whole number of time units from 1 to " +
                          std::to_string(std::numeric_limits<int>::max() / 100) + " (got " +
                          std::to_string(v) + ")");
  return static_cast<int>(v);
}

void simulate(const py::object& world, const py::object& dt, const py::object& days,
              const py::object& on_day) {
  World& w = py::cast<World&>(world);
  // The lock is taken before the parameters in force are read, so the defaults for dt and days
  // come from the same state the run uses.
  const host::ModelLock lock;
  const int step = time_step(dt);
  const double d = days.is_none() ? rizuze::params().days : host::real_number("days", days);
  // NaN and infinity are refused first: NaN fails every comparison, so it would pass the d < 0
  // test below.
  if (!std::isfinite(d)) throw py::value_error("days must be a finite number");
  if (d < 0) throw py::value_error("days must be 0 or more (got " + host::repr_text(days) + ")");
  // With a callback, the world is passed on as the Python object as well, so on_day can be called
  // with it; that path returns here, and the driver's own loop below is not used.
  if (!on_day.is_none()) return host::simulate_days(world, w, step, d, on_day);
  bool completed = true;
  // rizuze::simulate returns false when the run was stopped between two steps; the world keeps its
  // state and can be resumed by another call.
  host::run_model([&] { completed = rizuze::simulate(w, step, d); });
  if (!completed) host::raise_keyboard_interrupt();
}

void step(World& w, const py::object& dt) {
  const host::ModelLock lock;
  const int step = time_step(dt);
  // The first step of a fresh world is at time 0, and each later one is last_time + dt. For
  // example, last_time 300 with dt 100 gives 400. The sum is formed in 64 bits, so it cannot wrap
  // before it is compared with the largest Time.
  const std::int64_t t = w.last_time ? static_cast<std::int64_t>(*w.last_time) + step : 0;
  if (t > std::numeric_limits<rizuze::Time>::max())
    throw py::value_error("the world's time would pass its largest value");
  host::run_model([&] {
    // As simulate does for its steps: a series computed once per step may lag dt.
    time_series::set_warning(10 * step);
    rizuze::step(w, static_cast<rizuze::Time>(t));
  });
}

py::dict counts(const World& w) {
  const host::ModelLock lock;
  py::dict d;
  // One entry per member of stats::all_fields, keyed by its string name, so the dict's keys and
  // order follow the stats table.
  for (rizuze::HealthState s : stats::all_fields)
    d[stats::field_to_string(s)] = stats::get_field(s, w.stats);
  return d;
}

// Failures to write a file are the system's: OSError, with its message.
void save(World& w, const std::filesystem::path& base,
          void (*save_file)(World&, const std::string&)) {
  const host::ModelLock lock;
  try {
    host::run_model([&] { save_file(w, base.string()); });
  } catch (const rizuze::Failure& e) {
    // Setting the Python error and then throwing error_already_set hands pybind11 an OSError that
    // carries the model's own message, rather than a translated C++ exception.
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
}

// The state of import time: the model's start-up, then what the host changes. As the
// programs do, a seed drawn from the system is shown, with how to repeat the run.
void start(std::optional<std::uint64_t> s) {
  if (!s) s = rizuze::seed_variable();
  if (s) {
    rizuze::reset(*s);
  } else {
    const std::uint64_t drawn = rizuze::seed_from_system();
    rizuze::reset(drawn);
    const std::string n = std::to_string(drawn);
    // Written through Python's sys.stderr rather than the C stream, so it shows up where Python's
    // own output goes, a notebook cell included.
    py::module_::import("sys").attr("stderr").attr("write")(
        "Seed: " + n + " (use rizuze.reset(seed=" + n + ") to repeat this run)\n");
  }
  // Set after rizuze::reset, so these two flags hold whatever reset leaves them at.
  rizuze::set_debug(false);
  rizuze::set_interactive(true);
}

// The person count comes from the stats counters (fields_total), not from the person lists that
// __len__ adds up. snprintf cuts any text longer than the 159 characters that fit in buf.
std::string world_repr(const World& w) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "<rizuze.World of %lld persons, %g x %g, day %g>",
                static_cast<long long>(stats::fields_total(w.stats)), w.width, w.height,
                rizuze::get_days(w));
  return buf;
}

}  // namespace

// Runs once, on import. The threads are set from RIZUZE_THREADS before start(), so the first run
// already uses them.
PYBIND11_MODULE(rizuze, m) {
  m.doc() = module_doc;

  // As in the programs: RIZUZE_THREADS, when set, is the threads of a step.
  if (const auto n = rizuze::threads_variable()) rizuze::set_threads(*n);
  start(std::nullopt);

  // Maps the model's input, parameter and setting errors to ValueError. Any other exception
  // escapes this translator, and pybind11 goes on to its other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const experiment::InputError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const rizuze::ParameterError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const rizuze::SettingError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  host::define_figure(m);  // before the classes whose methods return a Figure
  // Every accessor below takes the model lock, as the module functions do, so reading a world
  // while another thread is running the model follows the same rule as a call.
  py::class_<World>(m, "World", "A world: its persons, its grid, its counters and its log.")
      .def("counts", &counts, "The number of persons in each of the eight states.")
      .def(
          "log_frame",
          [](const World& w) {
            const host::ModelLock lock;
            return host::log_frame(w);
          },
          "The log as a DataFrame, oldest entry first: day (float), then one count per "
          "state. An entry is taken at each step that changed the counts.")
      .def(
          "population_frame",
          [](const World& w) {
            const host::ModelLock lock;
            return host::population_frame(w);
          },
          "One row per person, in the population file's order (ascending id, isolated "
          "persons last): id, age, gender, x, y, state, vload, vital_threshold, contacts, "
          "expected_transmissions, transmissions, infections, isolated.")
      .def_property_readonly(
          "last_time",
          [](const World& w) {
            const host::ModelLock lock;
            return w.last_time;
          },
          "Time of the last step, in time units; None before the first.")
      .def_property_readonly(
          "days",
          [](const World& w) {
            const host::ModelLock lock;
            return rizuze::get_days(w);
          },
          "The world's current day: last_time / steps_per_day.")
      .def_readonly("steps_per_day", &World::steps_per_day)
      .def_readonly("width", &World::width)
      .def_readonly("height", &World::height)
      .def_readonly("range", &World::range)
      .def(
          "figure",
          [](const World& w) {
            const host::ModelLock lock;
            return host::course_of(w);
          },
          "The log as a figure: the persons in each state at every whole day so far.")
      .def("__len__",
           [](const World& w) {
             const host::ModelLock lock;
             // The persons in the grid plus the isolated ones; these are two separate containers
             // of World.
             return w.persons.size() + w.isolated_persons.size();
           })
      .def("__repr__", [](const World& w) {
        const host::ModelLock lock;
        return world_repr(w);
      });

  // The lock is held while the table is built, because parameters_frame shows the values in force.
  m.def(
      "parameters",
      [] {
        const host::ModelLock lock;
        return host::parameters_frame();
      },
      "The table of the model's parameters: name, type, default, the value in force, "
      "range and meaning.");
  // Only persons is named; every other keyword arrives in kwargs and is taken as a parameter.
  m.def("random_world", &random_world, py::arg("persons") = 1000,
        "random_world(persons=1000, **parameters)\n\n"
        "A random world of that many persons. Any parameter of parameters() may be given; "
        "the others take their defaults, and all are in force from now on. An unknown "
        "name or a value out of range raises ValueError.");
  // dt and days default to None rather than to numbers, so that simulate reads them from the
  // parameters in force at call time.
  m.def("simulate", &simulate, py::arg("world"), py::arg("dt") = py::none(),
        py::arg("days") = py::none(), py::arg("on_day") = py::none(),
        "simulate(world, dt=100, days=100, on_day=None)\n\n"
        "Runs the world in steps of dt time units up to day `days` (both default to the "
        "parameters in force), or resumes it where it stopped, printing the driver's "
        "lines and the report. Ctrl-C stops it between two steps and raises "
        "KeyboardInterrupt.\n\n"
        "on_day(world, day), when given, is called before the first step of every whole "
        "day, before the world's interventions act in that step: a policy of your own. "
        "The steps are then run one by one, without the driver's lines and report; a "
        "resumed run goes on from the step after the last.");
  m.def("step", &step, py::arg("world"), py::arg("dt") = py::none(),
        "One step of dt time units (default: the parameter in force): the first step of a "
        "fresh world is at time 0, each next one dt later, as in simulate.");
  m.def(
      "save_log",
      [](World& w, const std::filesystem::path& base) { save(w, base, &rizuze::save_log); },
      py::arg("world"), py::arg("base"), "Writes BASE-log.csv, newest entry first.");
  m.def(
      "save_population",
      [](World& w, const std::filesystem::path& base) { save(w, base, &rizuze::save_population); },
      py::arg("world"), py::arg("base"), "Writes BASE-pop.csv, one row per person.");
  m.def(
      "seed",
      [](const py::object& n) {
        // The seed is converted before the lock is taken: a bad value raises ValueError without
        // touching the model.
        const std::uint64_t s = host::seed_value(n);
        const host::ModelLock lock;
        rizuze::seed(s);
      },
      py::arg("n"), "Seeds the model's generator: the same seed gives the same run.");
  m.def(
      "reset",
      [](const py::object& seed) {
        // None is passed on as nullopt, which sends start() to RIZUZE_SEED and then to a seed
        // drawn from the system.
        const std::optional<std::uint64_t> s =
            seed.is_none() ? std::nullopt : std::optional(host::seed_value(seed));
        const host::ModelLock lock;
        start(s);
      },
      py::arg("seed") = py::none(),
      "Returns the process-wide state to that of import time: person counter 0, "
      "parameters at their defaults, debug off, and the generator seeded with `seed`, "
      "else from RIZUZE_SEED, or else from the system (the seed drawn is written on "
      "sys.stderr).");
  m.def(
      "set_debug",
      [](bool on) {
        const host::ModelLock lock;
        rizuze::set_debug(on);
      },
      py::arg("on"), "Turns the model's debug traces on or off.");
  m.def("debug", &rizuze::debug, "Whether the debug traces are on.");
  m.def(
      "set_threads",
      [](const py::object& n) {
        // Checked against 1..rizuze::max_threads before the narrowing cast to int, so an
        // out-of-range count never reaches set_threads.
        const std::int64_t v = host::whole_number("n", n);
        if (v < 1 || v > rizuze::max_threads)
          throw py::value_error("the thread count must be from 1 to " +
                                std::to_string(rizuze::max_threads) + " (got " + std::to_string(v) +
                                ")");
        const host::ModelLock lock;
        rizuze::set_threads(static_cast<int>(v));
      },
      py::arg("n"),
      "Sets the threads that a step of simulate and step uses (at import: RIZUZE_THREADS, "
      "else every core). The result of a seeded run is the same on any number of threads. "
      "An experiment's replicates take its own setting.");
  m.def(
      "threads", [] { return rizuze::threads(); },
      "The threads that a step of simulate and step uses.");
  m.def("interactive", &rizuze::interactive, "True: the model is inside an interactive host.");

  // These definitions follow World and define_figure, since the functions they add take or return
  // those types.
  host::define_world_interventions(m);
  host::define_script(m);
  host::define_live(m);
#ifdef RIZUZE_PYTHON_VIEWS
  m.attr("has_window") = true;
#else
  m.attr("has_window") = false;
#endif
  host::define_experiment(m);
  host::define_calibration(m);
}

/*
 * Runs experiments from Python and keeps what they gathered. `experiment` turns the scenario
 * (None, a dict laid out like a scenario file, or a path), the sweeps and the overrides into a
 * Scenario and Options, and makes the plan. It then prepares the output folder, or a scratch
 * folder removed straight after the run, and runs the experiment through run_model with a
 * ModelLock held. A stop-signal exit status is turned back into the same signal in this process.
 * The results then move into an Experiment, which builds its pandas frames once and serves them,
 * its figures and its bands. scenario_from is also used by the calibration bindings.
 */
#include "experiments.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "experiment/calibration.h"
#include "experiment/measures.h"
#include "experiment/runner.h"
#include "figure.h"
#include "frames.h"
#include "host.h"
#include "interventions.h"
#include "values.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using experiment::ParameterSet;
using experiment::RunResult;

// What an experiment gathered, kept for its frames and figures.
struct Experiment {
  // Sets are numbered from 1, and set number n lives at index n-1; every lookup below relies on
  // this.
  std::vector<ParameterSet> sets;
  std::vector<RunResult> runs;                       // by set, then replicate
  std::vector<experiment::SetSummary> summaries;     // refer to `sets`
  std::vector<experiment::MeasureSummary> measures;  // refer to `sets`; with interventions
  std::uint64_t base_seed = 0;
  int replicates = 0;
  // Empty when the run used a scratch folder.
  std::optional<fs::path> out;
  // Built once in run; each attribute access returns the same object.
  py::object runs_frame, summary_frame;
  py::object measures_frame = py::none();  // with interventions
};

bool is_mapping(const py::handle& v) {
  // Any Mapping is accepted, not only dict; callers convert it to a dict before iterating.
  return py::isinstance(v, py::module_::import("collections.abc").attr("Mapping"));
}

// A sweep's values: a list (or any iterable but a string) of distinct values that the
// parameter accepts.
experiment::Sweep sweep_of(const std::string& key, const py::handle& values,
                           const experiment::Scenario& s) {
  // Each intervention value is tried on a copy of the scenario's interventions, so it is checked
  // against the fields they declare. This is why scenario_of reads "intervention" before any
  // sweep.
  if (experiment::is_intervention_key(key)) {
    // A str is iterable, so it is rejected explicitly; otherwise "abc" would sweep over its
    // characters.
    if (py::isinstance<py::str>(values) || !py::hasattr(values, "__iter__"))
      throw py::value_error("the sweep of " + key + " must be a list of values");
    experiment::Sweep sweep{key, {}};
    for (const py::handle& v : values) {
      const rizuze::ParameterValue value = field_value(key, v);
      std::vector<rizuze::Intervention> scratch = s.interventions;
      try {
        experiment::set_intervention_key(scratch, key, value, "the sweep");
      } catch (const experiment::InputError& e) {
        throw py::value_error(e.what());
      }
      // Duplicates are compared after conversion, so [1, 1] is rejected with the repeated value
      // named.
      for (const rizuze::ParameterValue& earlier : sweep.values)
        if (earlier == value)
          throw py::value_error("the sweep of " + key + " has the value " +
                                rizuze::format_value(value) + " twice");
      sweep.values.push_back(value);
    }
    if (sweep.values.empty()) throw py::value_error("the sweep of " + key + " has no values");
    return sweep;
  }
  // Unknown names are rejected before any value is looked at.
  if (rizuze::find_parameter(key) == nullptr)
    throw py::value_error(rizuze::unknown_parameter_message(key));
  if (py::isinstance<py::str>(values) || !py::hasattr(values, "__iter__"))
    throw py::value_error("the sweep of " + key + " must be a list of values (got " +
                          py::repr(values).cast<std::string>() + ")");
  experiment::Sweep sweep{key, {}};
  for (const py::handle& v : values) {
    const rizuze::ParameterValue value = parameter_value(key, v);
    // Each value is stored into default parameters and read back. Duplicates are then compared in
    // their stored form, so values that differ as Python objects but are stored alike are caught.
    rizuze::Parameters scratch;
    rizuze::set_parameter(scratch, key, value);
    const rizuze::ParameterValue taken = rizuze::get_parameter(scratch, key);
    for (const rizuze::ParameterValue& earlier : sweep.values)
      if (earlier == taken)
        throw py::value_error("the sweep of " + key + " has the value " +
                              rizuze::format_value(taken) + " twice");
    sweep.values.push_back(taken);
  }
  if (sweep.values.empty()) throw py::value_error("the sweep of " + key + " has no values");
  return sweep;
}

// Replaces the sweep of the same key in its place, or adds one after the others.
void put_sweep(experiment::Scenario& s, experiment::Sweep sweep) {
  // Replacing in place keeps the sweep's position, which matters because the last sweep varies
  // fastest.
  for (experiment::Sweep& w : s.sweeps)
    if (w.key == sweep.key) {
      w = std::move(sweep);
      return;
    }
  s.sweeps.push_back(std::move(sweep));
}

void read_sweeps(experiment::Scenario& s, const py::handle& sweeps) {
  if (!is_mapping(sweeps))
    throw py::value_error("a sweep is a dict of parameter names to lists of values");
  // Sweeps are read in the dict's order; a key already swept keeps its place but takes the new
  // values.
  for (const auto& [key, values] : py::dict(py::reinterpret_borrow<py::object>(sweeps)))
    put_sweep(s, sweep_of(py::str(key).cast<std::string>(), values, s));
}

// A number of replicates, the value given named in the message of one out of range.
int replicates_value(const py::handle& v) {
  const std::int64_t r = whole_number("replicates", v);
  // Accepts only 1 to max_replicates; the message shows the value that was given.
  if (r < 1 || r > experiment::max_replicates)
    throw py::value_error("replicates must be from 1 to " +
                          std::to_string(experiment::max_replicates) + " (got " +
                          std::to_string(r) + ")");
  return static_cast<int>(r);
}

// A scenario from a dict laid out as a scenario file: parameters at the top, the tables
// "sweep" and "experiment" (replicates, seed), and "intervention", a list of dicts.
experiment::Scenario scenario_of(const py::dict& d) {
  experiment::Scenario s;
  // First: a sweep may name their fields.
  if (d.contains("intervention")) s.interventions = interventions_of(d["intervention"]);
  // Keys apply in the dict's order. A plain parameter drops any sweep of that key read before it,
  // but a later "sweep" table adds it back. So {"sweep": {"persons": [..]}, "persons": 500} fixes
  // persons at 500, while the reverse order keeps the sweep.
  for (const auto& [k, v] : d) {
    const std::string key = py::str(k).cast<std::string>();
    if (key == "intervention") continue;
    if (key == "sweep") {
      read_sweeps(s, v);
    } else if (key == "experiment") {
      // Only replicates and seed are allowed here; any other key is an error.
      if (!is_mapping(v)) throw py::value_error("\"experiment\" is a dict: replicates, seed");
      for (const auto& [ek, ev] : py::dict(py::reinterpret_borrow<py::object>(v))) {
        const std::string name = py::str(ek).cast<std::string>();
        if (name == "replicates")
          s.replicates = replicates_value(ev);
        else if (name == "seed")
          s.seed = seed_value(ev);
        else
          throw py::value_error("unknown key \"" + name +
                                "\" in \"experiment\" (it has replicates and seed)");
      }
    } else {
      rizuze::set_parameter(s.base, key, parameter_value(key, v));
      std::erase_if(s.sweeps, [&key](const experiment::Sweep& w) { return w.key == key; });
    }
  }
  return s;
}

// Makes a numpy array whose dtype follows the parameter's type. Every value must hold the matching
// variant alternative, or std::get throws std::bad_variant_access. Double falls through to the
// shared tail.
py::object typed_column(rizuze::ParameterType type, const std::vector<rizuze::ParameterValue>& v) {
  const auto n = static_cast<py::ssize_t>(v.size());
  switch (type) {
    case rizuze::ParameterType::Bool: {
      py::array_t<bool> a(n);
      for (py::ssize_t k = 0; k < n; ++k) a.mutable_at(k) = std::get<bool>(v[k]);
      return a;
    }
    case rizuze::ParameterType::Int: {
      py::array_t<std::int64_t> a(n);
      for (py::ssize_t k = 0; k < n; ++k) a.mutable_at(k) = std::get<std::int64_t>(v[k]);
      return a;
    }
    case rizuze::ParameterType::Double:
      break;
  }
  py::array_t<double> a(n);
  for (py::ssize_t k = 0; k < n; ++k) a.mutable_at(k) = std::get<double>(v[k]);
  return a;
}

// The swept parameters' columns for rows that belong to the given sets (numbered from 1).
void swept_columns(py::dict& columns, const std::vector<ParameterSet>& sets,
                   const std::vector<int>& row_sets) {
  // The column names and their order come from the first set, so every set must list the same
  // swept keys in the same order. A row of set 3 reads sets[2].
  if (sets.empty()) return;
  const auto& first = sets.front().swept;
  for (std::size_t k = 0; k < first.size(); ++k) {
    std::vector<rizuze::ParameterValue> values;
    values.reserve(row_sets.size());
    for (int s : row_sets) values.push_back(sets[static_cast<std::size_t>(s - 1)].swept[k].second);
    const rizuze::ParameterInfo* info = rizuze::find_parameter(first[k].first);
    // Intervention fields are typed Double here, so whole values are widened: a sweep [1, 2.5]
    // gives the column 1.0, 2.5.
    if (info == nullptr) {
      // An intervention's field: a number, whole or not.
      for (rizuze::ParameterValue& v : values)
        if (const auto* i = std::get_if<std::int64_t>(&v)) v = static_cast<double>(*i);
    }
    columns[first[k].first.c_str()] =
        typed_column(info ? info->type : rizuze::ParameterType::Double, values);
  }
}

// Fills a new 1-D array of n elements with f(0)..f(n-1), writing through an unchecked view without
// bounds checks.
template <class T, class F>
py::array_t<T> array_of(std::size_t n, F&& f) {
  py::array_t<T> a(static_cast<py::ssize_t>(n));
  auto m = a.template mutable_unchecked<1>();
  for (std::size_t k = 0; k < n; ++k) m(static_cast<py::ssize_t>(k)) = f(k);
  return a;
}

// One row per RunResult, in stored order: by set, then replicate.
py::object runs_frame(const Experiment& e) {
  const std::vector<RunResult>& r = e.runs;
  const std::size_t n = r.size();
  py::dict columns;
  std::vector<int> row_sets;
  for (const RunResult& x : r) row_sets.push_back(x.set);
  columns["set"] = array_of<std::int64_t>(n, [&](std::size_t k) { return r[k].set; });
  columns["replicate"] = array_of<std::int64_t>(n, [&](std::size_t k) { return r[k].replicate; });
  columns["seed"] = array_of<std::uint64_t>(n, [&](std::size_t k) { return r[k].seed; });
  swept_columns(columns, e.sets, row_sets);
  for (std::size_t f = 0; f < stats::field_count; ++f) {
    std::string name = stats::field_to_string(stats::all_fields[f]);
    // Stats field names are lowercased for column names, so "Infected" would become "infected".
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    columns[name.c_str()] =
        array_of<std::int64_t>(n, [&](std::size_t k) { return r[k].final_counts[f]; });
  }
  columns["peak_infected"] =
      array_of<std::int64_t>(n, [&](std::size_t k) { return r[k].peak_infected; });
  columns["peak_day"] = array_of<double>(n, [&](std::size_t k) { return r[k].peak_day; });
  columns["attack_rate"] = array_of<double>(n, [&](std::size_t k) { return r[k].attack_rate; });
  columns["seconds"] = array_of<double>(n, [&](std::size_t k) { return r[k].seconds; });
  if (experiment::has_interventions(e.sets)) {
    columns["isolated"] = array_of<std::int64_t>(n, [&](std::size_t k) { return r[k].isolated; });
    columns["traced"] = array_of<std::int64_t>(n, [&](std::size_t k) { return r[k].traced; });
    columns["doses"] = array_of<std::int64_t>(n, [&](std::size_t k) { return r[k].doses; });
    // Intervention columns are named after the first set's interventions; a run with fewer days_on
    // entries gets 0 for the rest.
    const auto& list = e.sets.front().interventions;
    for (std::size_t i = 0; i < list.size(); ++i)
      columns[(list[i].name + "_days_on").c_str()] = array_of<std::int64_t>(
          n, [&](std::size_t k) { return i < r[k].days_on.size() ? r[k].days_on[i] : 0; });
  }
  return data_frame(columns);
}

// Long and tidy, as summary.csv: one row per set, whole day and state.
py::object summary_frame(const Experiment& e) {
  struct Row {
    int set;
    std::int64_t day;
    std::int8_t state;
    // Points into e.summaries, so rows must be used before the Experiment changes.
    const experiment::Spread* spread;
  };
  std::vector<Row> rows;
  // There are days × field_count rows per set: two sets of 31 days give 62 × field_count rows.
  for (const experiment::SetSummary& s : e.summaries)
    for (std::size_t d = 0; d < s.days.size(); ++d)
      for (std::size_t f = 0; f < stats::field_count; ++f)
        rows.push_back({s.set->number, static_cast<std::int64_t>(d), static_cast<std::int8_t>(f),
                        &s.days[d].states[f]});
  const std::size_t n = rows.size();
  py::dict columns;
  std::vector<int> row_sets;
  for (const Row& x : rows) row_sets.push_back(x.set);
  columns["set"] = array_of<std::int64_t>(n, [&](std::size_t k) { return rows[k].set; });
  swept_columns(columns, e.sets, row_sets);
  columns["day"] = array_of<std::int64_t>(n, [&](std::size_t k) { return rows[k].day; });
  // The int8 codes become a categorical labelled by state_names, which must follow the order of
  // all_fields.
  columns["state"] = categorical(
      array_of<std::int8_t>(n, [&](std::size_t k) { return rows[k].state; }), state_names());
  columns["mean"] = array_of<double>(n, [&](std::size_t k) { return rows[k].spread->mean; });
  columns["sd"] = array_of<double>(n, [&](std::size_t k) { return rows[k].spread->sd; });
  columns["p05"] = array_of<double>(n, [&](std::size_t k) { return rows[k].spread->p05; });
  columns["p50"] = array_of<double>(n, [&](std::size_t k) { return rows[k].spread->p50; });
  columns["p95"] = array_of<double>(n, [&](std::size_t k) { return rows[k].spread->p95; });
  columns["n"] = array_of<std::int64_t>(n, [&](std::size_t k) { return rows[k].spread->n; });
  return data_frame(columns);
}

Figure figure_of(const Experiment& e, const std::string& kind, int set) {
  const auto curves_of = [&](const experiment::SetSummary& s) {
    experiment::SetCurves c = experiment::curves_of(s);
    if (!e.measures.empty())
      experiment::add_interventions(c, e.measures.at(static_cast<std::size_t>(s.set->number - 1)));
    return c;
  };
  // "sweep" draws every set and ignores `set`.
  if (kind == "sweep") {
    std::vector<experiment::SetCurves> curves;
    for (const experiment::SetSummary& s : e.summaries) curves.push_back(curves_of(s));
    return {experiment::sweep_figure(curves)};
  }
  if (kind != "infected" && kind != "states" && kind != "measures")
    throw py::value_error(
        "the kind of figure is \"infected\", \"states\", \"measures\" or \"sweep\" (got \"" + kind +
        "\")");
  // `set` counts from 1, so a value of 0 is out of range.
  if (set < 1 || set > static_cast<int>(e.summaries.size()))
    throw py::value_error("the experiment has sets 1 to " + std::to_string(e.summaries.size()) +
                          " (got " + std::to_string(set) + ")");
  const experiment::SetCurves curves = curves_of(e.summaries[static_cast<std::size_t>(set - 1)]);
  if (kind == "measures") {
    // Only a run with interventions has measure curves.
    if (curves.measures.empty()) throw py::value_error("the experiment has no interventions");
    return {experiment::measures_figure(curves)};
  }
  return {kind == "infected" ? experiment::infected_figure(curves)
                             : experiment::states_figure(curves)};
}

// A folder of its own for an experiment whose files are not kept; removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and not empty, otherwise /tmp.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rizuze-experiment-XXXXXX";
    // mkdtemp replaces the XXXXXX in `pattern` with a unique suffix and creates the folder, so
    // `pattern` holds the real path afterwards. On failure errno goes into the system_error.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(path_, ec);
  }
  // Copies are deleted so only one owner ever removes the folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A path given as `what` (a str, bytes or os.PathLike); TypeError naming it otherwise.
fs::path path_of(const char* what, const char* expected, const py::handle& v) {
  try {
    return py::cast<fs::path>(v);
  } catch (const py::cast_error&) {
    // A value that does not convert raises TypeError with its repr, instead of the caster's
    // generic error.
    throw py::type_error(std::string(what) + " must be " + expected + " (got " + repr_text(v) +
                         ")");
  }
}

// The message of the experiment's library, in this function's terms: its arguments are
// no command-line options.
experiment::InputError in_arguments(const experiment::InputError& e) {
  std::string text = e.what();
  // Replaces each command-line option in the message with its argument form, such as "--force"
  // with "force=True". The search restarts past the inserted text so that text is never searched
  // again.
  for (const auto& [option, argument] :
       {std::pair<std::string, std::string>{"--force", "force=True"},
        {"another --out", "another out"}})
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + argument.size()))
      text.replace(at, option.size(), argument);
  return experiment::InputError(text);
}

std::unique_ptr<Experiment> run(const py::object& scenario, const py::object& sweep,
                                const py::object& replicates, const py::object& seed,
                                const py::object& jobs, const py::object& out, bool figures,
                                bool force, bool quiet) {
  experiment::Scenario s;
  experiment::Options o;
  // With scenario None, `s` stays the default Scenario; scenario_file is set only when a path was
  // given.
  if (!scenario.is_none()) {
    if (is_mapping(scenario)) {
      s = scenario_of(py::dict(scenario));
    } else {
      o.scenario_file = path_of("scenario", "a scenario file's path or a dict", scenario).string();
      s = experiment::read_scenario(o.scenario_file);
    }
  }
  // The sweep argument applies after the scenario's own sweeps, replacing a sweep of the same key
  // in its place.
  if (!sweep.is_none()) read_sweeps(s, sweep);
  // replicates and seed go into Options, not the scenario; the docstring says these override the
  // scenario's values.
  if (!replicates.is_none()) {
    o.replicates = replicates_value(replicates);
  }
  if (!seed.is_none()) o.seed = seed_value(seed);
  o.jobs = experiment::default_jobs();
  if (!jobs.is_none()) {
    const std::int64_t j = whole_number("jobs", jobs);
    // jobs must be from 1 to max_jobs; when None, default_jobs() is used.
    if (j < 1 || j > experiment::max_jobs)
      throw py::value_error("jobs must be from 1 to " + std::to_string(experiment::max_jobs) +
                            " (got " + std::to_string(j) + ")");
    o.jobs = static_cast<int>(j);
  }
  o.quiet = quiet;
  o.force = force;
  o.command_line = {"rizuze.experiment"};
  // Records each non-None argument as name=repr, in this fixed order; for example replicates=5
  // gives "replicates=5".
  for (const auto& [name, value] : {std::pair<const char*, const py::object&>{"scenario", scenario},
                                    {"sweep", sweep},
                                    {"replicates", replicates},
                                    {"seed", seed},
                                    {"jobs", jobs},
                                    {"out", out}})
    if (!value.is_none())
      o.command_line.push_back(name + ("=" + py::repr(value).cast<std::string>()));

  // The plan is made before any folder exists, so a bad scenario fails without creating one.
  const experiment::Plan plan = experiment::make_plan(s, o);
  std::optional<ScratchFolder> scratch;
  if (out.is_none()) {
    scratch.emplace();
    o.out = scratch->path();
    o.folder_kept = false;
    o.figures = false;  // nobody would see them
  } else {
    o.out = path_of("out", "a folder's path", out);
    o.figures = figures;
  }
  // Held from preparing the folder until this function returns, through the run and the building
  // of the frames.
  const ModelLock lock;
  std::optional<experiment::PreparedFolder> folder;
  try {
    folder = experiment::prepare_folder(o);
  } catch (const experiment::InputError& e) {
    throw in_arguments(e);
  }
  // Written through Python's sys.stdout and sys.stderr, so any redirection of them in Python
  // applies.
  if (const std::string note = folder->kept_note(o.out); !note.empty() && !quiet)
    py::module_::import("sys").attr("stdout").attr("write")(note + "\n");
  // A seed drawn from the system is printed so the same experiment can be run again.
  if (plan.seed_from_system && !quiet) {
    const py::object err = py::module_::import("sys").attr("stderr");
    err.attr("write")("Base seed: " + std::to_string(plan.base_seed) + " (use seed=" +
                      std::to_string(plan.base_seed) + " to repeat this experiment)\n");
  }

  experiment::Results results;
  int status = 0;
  // Where the files went means nothing when they are not kept.
  run_model([&] { status = experiment::run_experiment(plan, o, &results); },
            scratch ? Route::Discard : Route::Python);
  // What it gathered is in `results`: a folder not kept goes now, before a stop signal
  // ends the process below.
  const bool kept = !scratch;
  // The scratch folder is removed here, before the signal below might end the process.
  scratch.reset();
  // A status above 128 means the run was stopped by signal status-128; for example 130 is SIGINT,
  // which becomes KeyboardInterrupt.
  if (status > 128) {
    if (status - 128 == SIGINT) raise_keyboard_interrupt();
    // Another stop signal: what it would have done had the experiment not caught it.
    ::raise(status - 128);
    // Reached only if the re-raised signal returns, for example because it is handled or ignored;
    // KeyboardInterrupt then still stops the call.
    raise_keyboard_interrupt();
  }
  // Any other nonzero status becomes RuntimeError with the reason the run stopped.
  if (status != 0) throw std::runtime_error("the experiment stopped: " + results.stopped_by);

  auto e = std::make_unique<Experiment>();
  e->sets = std::move(results.sets);
  e->runs = std::move(results.runs);
  e->summaries = std::move(results.summaries);
  // Each summary's set pointer is pointed at e->sets by its set number, so it refers to the
  // Experiment's own sets.
  for (experiment::SetSummary& x : e->summaries)
    x.set = &e->sets[static_cast<std::size_t>(x.set->number - 1)];
  e->measures = std::move(results.measure_summaries);
  for (experiment::MeasureSummary& x : e->measures)
    x.set = &e->sets[static_cast<std::size_t>(x.set->number - 1)];
  e->base_seed = results.base_seed;
  e->replicates = results.replicates;
  // `out` is left empty when the files were not kept.
  if (kept) e->out = o.out;
  e->runs_frame = runs_frame(*e);
  e->summary_frame = summary_frame(*e);
  if (experiment::has_interventions(e->sets))
    e->measures_frame = py::module_::import("pandas").attr("read_csv")(
        py::module_::import("io").attr("StringIO")(experiment::measures_csv(e->measures)));
  return e;
}

}  // namespace

experiment::Scenario scenario_from(const py::object& scenario) {
  // None gives a default Scenario and a mapping is read with scenario_of. Anything else is cast to
  // a path without path_of's TypeError message.
  if (scenario.is_none()) return {};
  if (is_mapping(scenario)) return scenario_of(py::dict(scenario));
  return experiment::read_scenario(py::cast<fs::path>(scenario).string());
}

void define_experiment(py::module_& m) {
  // No constructor is bound, so instances come only from experiment(); Python takes ownership
  // through the unique_ptr that run returns.
  py::class_<Experiment>(m, "Experiment",
                         "What an experiment gathered. It unpacks as (runs, summary).")
      .def_readonly("runs", &Experiment::runs_frame,
                    "One row per replicate, as runs.csv: set, replicate, seed, the swept "
                    "parameters, the final counts, peak_infected, peak_day, attack_rate, "
                    "seconds.")
      .def_readonly("summary", &Experiment::summary_frame,
                    "One row per set, whole day and state, as summary.csv: the mean, sd, "
                    "p05, p50 and p95 of the count across the replicates, and n.")
      .def_readonly("measures", &Experiment::measures_frame,
                    "With interventions, one row per set, whole day and measure, as "
                    "measures.csv: isolated, traced, vaccinated, doses and <name>_on, with their "
                    "mean, sd, p05, p50, p95 and n across the replicates; None without.")
      .def_readonly("base_seed", &Experiment::base_seed)
      .def_readonly("replicates", &Experiment::replicates)
      .def_readonly("out", &Experiment::out, "The folder written, or None.")
      .def("figure", &figure_of, py::arg("kind") = "infected", py::arg("set") = 1,
           "A figure, as the experiment writes: kind \"infected\" (the set's mean infected "
           "curve with its p05-p95 band), \"states\" (one curve and band per state) or "
           "\"sweep\" (every set's mean infected curve).")
      .def(
          "_band",
          [](const Experiment& e, const std::string& column, int set) {
            // `set` counts from 1; a measure column also needs the run to have had interventions.
            if (set < 1 || set > static_cast<int>(e.summaries.size()))
              throw py::value_error("the experiment has no set " + std::to_string(set));
            const auto k = static_cast<std::size_t>(set - 1);
            if (experiment::is_measure_column(column) && e.measures.empty())
              throw py::value_error("the experiment has no interventions to measure " + column);
            const experiment::Band b = experiment::is_measure_column(column)
                                           ? experiment::measure_band(e.measures.at(k), column)
                                           : experiment::column_band(e.summaries[k], column);
            return py::make_tuple(b.mean, b.p05, b.p95);
          },
          py::arg("column"), py::arg("set") = 1,
          "The mean, p05 and p95 of a column (a state in lower case, or \"infected\") of a set "
          "at every whole day.")
      .def("__iter__",
           [](const Experiment& e) {
             // Yields runs, then summary, so `runs, summary = rizuze.experiment(...)` works.
             return py::iter(py::make_tuple(e.runs_frame, e.summary_frame));
           })
      .def("__repr__", [](const Experiment& e) {
        return "<rizuze.Experiment: " + std::to_string(e.sets.size()) + " set(s) x " +
               std::to_string(e.replicates) + " replicate(s), base seed " +
               std::to_string(e.base_seed) + ">";
      });

  // The keyword-only figures, force and quiet go to Options. figures has no effect without `out`,
  // since a scratch folder never gets figures.
  m.def("experiment", &run, py::arg("scenario") = py::none(), py::arg("sweep") = py::none(),
        py::arg("replicates") = py::none(), py::arg("seed") = py::none(),
        py::arg("jobs") = py::none(), py::arg("out") = py::none(), py::kw_only(),
        py::arg("figures") = true, py::arg("force") = false, py::arg("quiet") = false,
        "experiment(scenario=None, sweep=None, replicates=None, seed=None, jobs=None, "
        "out=None, *, figures=True, force=False, quiet=False)\n\n"
        "Runs replicates of every parameter set on `jobs` worker processes (default: the "
        "number of cores), as the experiment program does, and returns an Experiment "
        "whose .runs and .summary are DataFrames.\n\n"
        "scenario: a scenario file's path, or a dict laid out like one ({'persons': 500, "
        "'sweep': {...}, 'experiment': {'replicates': 5, 'seed': 1}, 'intervention': "
        "[{'kind': 'isolate', 'start': 10}]}).\n"
        "sweep: {name: [values, ...], ...}; each key multiplies the sets, the last varies "
        "fastest.\n"
        "replicates (default 10) and seed (default: drawn from the system) override the "
        "scenario's.\n"
        "out: a folder to write runs.csv, summary.csv, manifest.json, the replicates' "
        "files and the figures to, as the program does; nothing is kept without it.");
}

}  // namespace host

// Experiments without writing C++: a scenario file and the command line give the
// parameters, the sweeps and the replicates; the replicates run on worker processes;
// the results are CSV files, a manifest and figures in one folder.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "experiment/runner.h"
#include "experiment/scenario.h"
#include "rizuze/parameters.h"

namespace {

constexpr int input_error_status = 2;

int input_error(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "experiment: %s\n", message.c_str());
  return input_error_status;
}

int default_jobs() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string parameter_names() {
  std::string names;
  for (const rizuze::ParameterInfo& info : rizuze::parameter_table()) {
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Runs replicates of an epidemic, over sweeps of its parameters, and writes\n"
      "their results, a summary with spread bands, and figures to one folder.",
      "experiment"};
  std::string scenario_file;
  std::vector<std::string> sets, sweeps;
  int replicates = 0;
  std::string seed_text;
  int jobs = default_jobs();
  std::string out = "results";
  bool no_figures = false, quiet = false, force = false, list_parameters = false;

  app.add_option("scenario", scenario_file,
                 "Scenario file (TOML): parameters, [sweep], [experiment]")
      ->type_name("SCENARIO.toml");
  app.add_option("--set", sets, "Set a parameter, overriding the scenario (repeatable)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  app.add_option("--sweep", sweeps,
                 "Sweep a parameter over values; each sweep multiplies the sets, the last "
                 "varies fastest (repeatable)")
      ->type_name("KEY=V1,V2,...")
      ->allow_extra_args(false);
  auto* replicates_option =
      app.add_option("--replicates", replicates, "Replicates of every set (default 10)")
          ->check(CLI::Range(1, 1000000))
          ->type_name("N");
  auto* seed_option =
      app.add_option("--seed", seed_text, "Base seed (default: drawn from the system and printed)")
          ->type_name("S");
  std::string replicate_seed_text;
  auto* replicate_seed_option =
      app.add_option("--replicate-seed", replicate_seed_text,
                     "Run one replicate per set with exactly this seed (from runs.csv), "
                     "repeating that replicate")
          ->type_name("S");
  app.add_option("--jobs", jobs, "Worker processes (default: the number of cores)")
      ->check(CLI::Range(1, 4096))
      ->type_name("N");
  app.add_option("--out", out, "Folder of the results (default results)")->type_name("DIR");
  // A repeated option takes its last value, as a later word overrides an earlier one.
  for (CLI::Option* o : app.get_options())
    if (o->get_expected_max() == 1) o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("--force", force, "Replace an earlier experiment in the folder");
  app.add_flag("--no-figures", no_figures, "Write no figures");
  app.add_flag("--quiet", quiet, "Show no progress");
  app.add_flag("--parameters", list_parameters,
               "List the parameters with their defaults, ranges and meanings");
  app.footer("Parameters: " + parameter_names() +
             ".\nexperiment --parameters lists them with their defaults, ranges and meanings.\n");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return input_error(std::string(e.what()) + "\nRun experiment --help for the options.");
  }
  if (list_parameters) {
    std::fputs(rizuze::parameter_help().c_str(), stdout);
    return 0;
  }

  try {
    experiment::Options o;
    o.command_line.assign(argv, argv + argc);
    o.scenario_file = scenario_file;
    o.jobs = jobs;
    o.out = out;
    o.figures = !no_figures;
    o.quiet = quiet;
    o.force = force;
    if (replicates_option->count() > 0) o.replicates = replicates;
    if (seed_option->count() > 0) {
      o.seed = experiment::parse_seed(seed_text);
      if (!o.seed)
        return input_error("--seed " + seed_text +
                           ": the seed must be an integer from 0 to 18446744073709551615");
    }

    if (replicate_seed_option->count() > 0) {
      o.replicate_seed = experiment::parse_seed(replicate_seed_text);
      if (!o.replicate_seed)
        return input_error("--replicate-seed " + replicate_seed_text +
                           ": the seed must be an integer from 0 to 18446744073709551615");
    }

    experiment::Scenario s =
        scenario_file.empty() ? experiment::Scenario{} : experiment::read_scenario(scenario_file);
    for (const std::string& set : sets) {
      const std::string key = set.substr(0, set.find('='));
      for (const std::string& sweep : sweeps)
        if (sweep.substr(0, sweep.find('=')) == key)
          return input_error(key + " is given by both --set and --sweep");
      experiment::apply_set(s, set);
    }
    for (const std::string& sweep : sweeps) experiment::apply_sweep(s, sweep);

    const experiment::Plan plan = experiment::make_plan(s, o);
    experiment::prepare_folder(o);
    if (plan.seed_from_system)
      std::fprintf(stderr, "Base seed: %llu (use --seed %llu to repeat this experiment)\n",
                   static_cast<unsigned long long>(plan.base_seed),
                   static_cast<unsigned long long>(plan.base_seed));
    return experiment::run_experiment(plan, o);
  } catch (const experiment::InputError& e) {
    return input_error(e.what());
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "experiment: %s\n", e.what());
    return 1;
  }
}

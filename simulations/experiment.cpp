// Experiments without writing C++: a scenario file and the command line give the
// parameters, the sweeps and the replicates; the replicates run on worker processes,
// or on MPI ranks when mpirun starts the program; the results are CSV files, a
// manifest and figures in one folder.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "experiment/ranks.h"
#include "experiment/runner.h"
#include "experiment/scenario.h"
#include "rizuze/parameters.h"
#include "rizuze/startup.h"
#include "threads.h"

namespace {

// Exit status for bad input (options, scenario text, seeds, folder problems), kept apart from the
// status 1 of a failure while the experiment runs.
constexpr int input_error_status = 2;

// Under mpirun every rank runs this program on the same input: rank 0 alone speaks.
bool speaks = true;

// Prints only on the speaking rank and hands `status` back unchanged, so callers can write `return
// error(...)`; stdout is flushed first so that progress already printed comes before the message.
// A status of 0 makes it a plain warning.
int error(const std::string& message, int status) {
  if (speaks) {
    std::fflush(stdout);
    std::fprintf(stderr, "experiment: %s\n", message.c_str());
  }
  return status;
}

int input_error(const std::string& message) { return error(message, input_error_status); }

// Joins the names in table order with ", ": names a and b give "a, b"; an empty table gives "".
std::string parameter_names() {
  std::string names;
  for (const rizuze::ParameterInfo& info : rizuze::parameter_table()) {
    if (!names.empty()) names += ", ";
    names += info.name;
  }
  return names;
}

// What --force left in place of the earlier experiment's files.
void say_kept(const experiment::PreparedFolder& folder, const experiment::Options& o) {
  // An empty note means --force kept nothing; only the speaking rank prints it.
  if (const std::string note = folder.kept_note(o.out); !note.empty() && speaks) {
    std::printf("%s\n", note.c_str());
    std::fflush(stdout);
  }
}

// The work of one rank, rank 0 reading the input and preparing the folder for all.
int run_as_rank(const experiment::RankSession& session, experiment::Options o, bool jobs_given,
                const std::function<experiment::Scenario(const std::string&)>& scenario) {
  // Only rank 0 reads the scenario, plans and prepares the folder; every rank then takes the same
  // path through the shares below, so rank 0's status, text and seed reach all ranks in the same
  // order.
  const bool leader = session.rank() == 0;
  o.ranks = session.size();
  std::string text, seed;
  int status = 0;
  bool made_folder = false;
  std::optional<experiment::Plan> plan;
  experiment::PreparedFolder folder;
  if (leader) {
    try {
      if (!o.scenario_file.empty()) text = experiment::read_scenario_text(o.scenario_file);
      plan = experiment::make_plan(scenario(text), o);
      std::error_code ec;
      // Checked before prepare_folder makes the folder, so that a later shared-folder problem
      // removes only a folder this run made. An error during the check also counts as absent,
      // since exists returns false then.
      made_folder = !std::filesystem::exists(o.out, ec);
      folder = experiment::prepare_folder(o);
      seed = std::to_string(plan->base_seed);
    } catch (const experiment::InputError& e) {
      status = input_error(e.what());
    } catch (const std::exception& e) {
      status = error(e.what(), 1);
    }
  }
  // The other ranks plan from rank 0's text and seed: the same sets and seeds.
  status = std::stoi(experiment::share_from_rank0(std::to_string(status)));
  if (status != 0) return status;
  text = experiment::share_from_rank0(text);
  seed = experiment::share_from_rank0(seed);
  if (!leader) {
    // Unless --replicate-seed is given, the other ranks use rank 0's base seed, so a seed drawn
    // from the system on rank 0 is the one every rank plans with.
    if (!o.replicate_seed) o.seed = experiment::parse_seed(seed);
    try {
      plan = experiment::make_plan(scenario(text), o);
    } catch (const std::exception& e) {
      // Rank 0 has already planned from the same text, so a failure here can only be this rank's;
      // it brings every rank down instead of leaving rank 0 waiting.
      std::fprintf(stderr, "experiment: rank %d: %s\n", session.rank(), e.what());
      experiment::abort_ranks(1);
    }
  }
  // Every rank checks that it sees the output folder; on a problem rank 0 removes the folder only
  // if this run made it.
  if (const std::string problem = experiment::shared_folder_problem(o.out); !problem.empty()) {
    std::error_code ec;
    if (leader && made_folder) std::filesystem::remove(o.out, ec);
    return input_error(problem);
  }

  // The other ranks build the jobs from their own copy of the plan and serve rank 0 until done;
  // notes, the seed line and the run itself belong to rank 0 alone.
  if (!leader) return experiment::serve_rank0(experiment::make_jobs(*plan), o.out);
  say_kept(folder, o);
  if (plan->seed_from_system)
    std::fprintf(stderr, "Base seed: %llu (use --seed %llu to repeat this experiment)\n",
                 static_cast<unsigned long long>(plan->base_seed),
                 static_cast<unsigned long long>(plan->base_seed));
  // A warning only: status 0 and the returned value is dropped.
  if (jobs_given)
    error("--jobs is not used under mpirun: each rank runs one replicate at a time", 0);
  try {
    status = experiment::run_experiment(*plan, o);
  } catch (const std::exception& e) {
    error(e.what(), 1);
    // A failure on rank 0 aborts all ranks; otherwise end_ranks passes the run's status on.
    experiment::abort_ranks(1);
  }
  experiment::end_ranks(status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<experiment::RankSession> session;
  if (experiment::started_as_rank()) {
    // Set from the launcher before the MPI session exists, so that the "built without MPI" message
    // comes from rank 0 alone; once the session is up, its rank decides.
    speaks = experiment::launcher_rank() == 0;
    if (!experiment::built_with_mpi())
      return input_error(
          "started by mpirun, but built without MPI: run it without mpirun, or build it where "
          "OpenMPI is installed (libopenmpi-dev)");
    session.emplace(argc, argv);
    speaks = session->rank() == 0;
  }

  CLI::App app{
      "Runs replicates of an epidemic, over sweeps of its parameters, and writes\n"
      "their results, a summary with spread bands, and figures to one folder.",
      "experiment"};
  std::string scenario_file;
  std::vector<std::string> sets, sweeps;
  int replicates = 0;
  std::string seed_text;
  int jobs = experiment::default_jobs();
  std::string out = "results";
  bool no_figures = false, quiet = false, force = false, list_parameters = false;

  app.add_option("scenario", scenario_file,
                 "Scenario file (TOML): parameters, [sweep], [experiment], [[intervention]]")
      ->type_name("SCENARIO.toml");
  app.add_option("--set", sets,
                 "Set a parameter, or an intervention's field as NAME.FIELD, overriding the "
                 "scenario (repeatable)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  app.add_option("--sweep", sweeps,
                 "Sweep a parameter (or NAME.FIELD) over values; each sweep multiplies the "
                 "sets, the last varies fastest (repeatable)")
      ->type_name("KEY=V1,V2,...")
      ->allow_extra_args(false);
  // The option pointers are kept so that count() tells whether the user gave a value; only then is
  // the Options default replaced.
  auto* replicates_option =
      app.add_option("--replicates", replicates, "Replicates of every set (default 10)")
          ->check(CLI::Range(1, experiment::max_replicates))
          ->type_name("N");
  auto* seed_option =
      app.add_option("--seed", seed_text,
                     "Base seed (default: the scenario's, else RIZUZE_SEED when it is set, else "
                     "drawn from the system and printed)")
          ->type_name("S");
  std::string replicate_seed_text;
  auto* replicate_seed_option =
      app.add_option("--replicate-seed", replicate_seed_text,
                     "Run one replicate per set with exactly this seed (from runs.csv), "
                     "repeating that replicate")
          ->type_name("S");
  auto* jobs_option =
      app.add_option("--jobs", jobs, "Worker processes (default: the number of cores)")
          ->check(CLI::Range(1, experiment::max_jobs))
          ->type_name("N");
  int threads = 1;
  app.add_option("--threads", threads,
                 "Threads of each replicate's steps (default 1: the replicates fill the cores)")
      ->check(CLI::Range(1, rizuze::max_threads))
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
  std::string footer = "Parameters: " + parameter_names() +
                       ".\nexperiment --parameters lists them with their defaults, ranges and "
                       "meanings.\n";
  if (experiment::built_with_mpi())
    footer +=
        "\nUnder mpirun (mpirun -n K experiment ...), the replicates are spread over the K\n"
        "ranks, one at a time per rank, and --jobs is not used; each rank's replicate\n"
        "runs on --threads threads. The output folder must be shared by all the machines.\n";
  app.footer(footer);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Other ranks stay silent and exit with 0 on --help.
    return speaks ? app.exit(e) : 0;
  } catch (const CLI::ParseError& e) {
    return input_error(std::string(e.what()) + "\nRun experiment --help for the options.");
  }
  if (list_parameters) {
    if (speaks) std::fputs(rizuze::parameter_help().c_str(), stdout);
    return 0;
  }

  try {
    experiment::Options o;
    o.command_line.assign(argv, argv + argc);
    o.scenario_file = scenario_file;
    o.jobs = jobs;
    o.threads = threads;
    o.out = out;
    o.figures = !no_figures;
    o.quiet = quiet;
    o.force = force;
    // Without --replicates, Options keeps its own default.
    if (replicates_option->count() > 0) o.replicates = replicates;
    if (seed_option->count() > 0) {
      o.seed = experiment::parse_seed(seed_text);
      // parse_seed gives nothing for text that is not an integer in the 64-bit unsigned range.
      if (!o.seed)
        return input_error("--seed " + rizuze::excerpt(seed_text) +
                           ": the seed must be an integer from 0 to 18446744073709551615");
    }

    // As for the other programs, RIZUZE_SEED repeats a run: it gives the base seed of a
    // scenario that has none, unless --seed does. A scenario's own seed stays its own, so
    // that a scenario file repeats its experiment whatever the environment. A bad value
    // stops the program all the same.
    const std::optional<std::uint64_t> variable_seed = rizuze::seed_variable();

    if (replicate_seed_option->count() > 0) {
      o.replicate_seed = experiment::parse_seed(replicate_seed_text);
      if (!o.replicate_seed)
        return input_error("--replicate-seed " + rizuze::excerpt(replicate_seed_text) +
                           ": the seed must be an integer from 0 to 18446744073709551615");
    }

    // The scenario of the file's text and the command line.
    const auto scenario = [&](const std::string& text) {
      // Captures by reference; rank 0 calls it with the file's text, and the other ranks call it
      // again with the text shared from rank 0.
      experiment::Scenario s = scenario_file.empty()
                                   ? experiment::Scenario{}
                                   : experiment::parse_scenario(text, scenario_file);
      for (const std::string& set : sets) {
        // The key is the text before '=', or the whole word when there is none. A key given to
        // both --set and --sweep is refused before anything is applied: --set a=1 --sweep a=1,2
        // throws "a is given by both --set and --sweep".
        const std::string key = set.substr(0, set.find('='));
        for (const std::string& sweep : sweeps)
          if (sweep.substr(0, sweep.find('=')) == key)
            throw experiment::InputError(key + " is given by both --set and --sweep");
        experiment::apply_set(s, set);
      }
      for (const std::string& sweep : sweeps) experiment::apply_sweep(s, sweep);
      // RIZUZE_SEED fills in only a scenario with no seed of its own, and never when
      // --replicate-seed is given.
      if (!s.seed && replicate_seed_option->count() == 0) s.seed = variable_seed;
      return s;
    };
    // jobs_given lets the ranks path warn that --jobs has no use under mpirun.
    if (session) return run_as_rank(*session, o, jobs_option->count() > 0, scenario);

    const std::string text =
        scenario_file.empty() ? std::string() : experiment::read_scenario_text(scenario_file);
    // Planning comes before the folder is prepared, so a bad scenario stops the program before the
    // folder is touched.
    const experiment::Plan plan = experiment::make_plan(scenario(text), o);
    const experiment::PreparedFolder folder = experiment::prepare_folder(o);
    say_kept(folder, o);
    if (plan.seed_from_system)
      std::fprintf(stderr, "Base seed: %llu (use --seed %llu to repeat this experiment)\n",
                   static_cast<unsigned long long>(plan.base_seed),
                   static_cast<unsigned long long>(plan.base_seed));
    return experiment::run_experiment(plan, o);
  } catch (const experiment::InputError& e) {
    return input_error(e.what());
  } catch (const rizuze::SeedError& e) {
    return input_error(e.what());
  } catch (const std::exception& e) {
    // stdout is flushed first so that progress already printed comes before the error message.
    std::fflush(stdout);
    std::fprintf(stderr, "experiment: %s\n", e.what());
    return 1;
  }
}

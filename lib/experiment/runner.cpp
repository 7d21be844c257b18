#include "experiment/runner.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "experiment/figures.h"
#include "experiment/ranks.h"
#include "experiment/workers.h"
#include "output_file.h"

#ifndef RIZUZE_VERSION
#define RIZUZE_VERSION "unknown"
#endif

namespace experiment {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

// The files and folders an experiment writes in its folder.
bool experiment_entry(const fs::path& p) {
  const std::string name = p.filename().string();
  return name == "manifest.json" || name == "runs.csv" || name == "summary.csv" ||
         name == "figures" || name.rfind("set-", 0) == 0;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string clock_text(double seconds) {
  const auto s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// Progress on standard error: one line rewritten in place on a terminal, else one line
// per finished replicate.
class Progress {
 public:
  Progress(std::size_t total, bool quiet, bool ranks)
      : total_(total),
        quiet_(quiet),
        ranks_(ranks),
        tty_(::isatty(STDERR_FILENO) == 1),
        start_(Clock::now()) {}

  void finished(const RunResult& r) {
    ++done_;
    if (quiet_) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    if (tty_) {
      std::fprintf(stderr, "\r%zu/%zu replicates done (%3.0f%%), %s elapsed, about %s left   ",
                   done_, total_, 100.0 * static_cast<double>(done_) / static_cast<double>(total_),
                   clock_text(elapsed).c_str(), clock_text(left).c_str());
    } else if (ranks_) {
      std::fprintf(stderr,
                   "set %d, replicate %d (seed %llu) done in %.2f s on rank %d (%s): %zu/%zu\n",
                   r.set, r.replicate, static_cast<unsigned long long>(r.seed), r.seconds, r.rank,
                   r.host.c_str(), done_, total_);
    } else {
      std::fprintf(stderr, "set %d, replicate %d (seed %llu) done in %.2f s: %zu/%zu\n", r.set,
                   r.replicate, static_cast<unsigned long long>(r.seed), r.seconds, done_, total_);
    }
    std::fflush(stderr);
  }

  // Ends the line rewritten in place, before any other message.
  void close() {
    if (tty_ && !quiet_ && done_ > 0) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  std::size_t total_, done_ = 0;
  bool quiet_, ranks_, tty_;
  Clock::time_point start_;
};

json value_json(const rizuze::ParameterValue& v) {
  return std::visit([](auto x) { return json(x); }, v);
}

json parameters_json(const rizuze::Parameters& p) {
  json out = json::object();
  for (const rizuze::ParameterInfo& info : rizuze::parameter_table())
    out[std::string(info.name)] = value_json(rizuze::get_parameter(p, info.name));
  return out;
}

struct ManifestFacts {
  std::string started, finished;
  bool complete = false;
  std::string stopped_by;  // why it is incomplete
  int jobs = 1;
  int ranks = 0;
};

std::string manifest(const Plan& plan, const Options& o, const ManifestFacts& facts,
                     const std::vector<RunResult>& runs) {
  json m;
  m["program"] = "experiment";
  m["version"] = RIZUZE_VERSION;
  m["command_line"] = o.command_line;
  m["scenario"] = o.scenario_file.empty() ? json(nullptr) : json(o.scenario_file);
  m["started"] = facts.started;
  m["finished"] = facts.finished.empty() ? json(nullptr) : json(facts.finished);
  m["complete"] = facts.complete;
  if (!facts.stopped_by.empty()) m["stopped_by"] = facts.stopped_by;
  m["base_seed"] = o.replicate_seed ? json(nullptr) : json(plan.base_seed);
  m["replicates"] = plan.replicates;
  m["replicate_seeds"] = plan.seeds;
  // One of the two says how the replicates were spread.
  m["jobs"] = facts.ranks > 0 ? json(nullptr) : json(facts.jobs);
  m["ranks"] = facts.ranks > 0 ? json(facts.ranks) : json(nullptr);
  m["swept"] = swept_keys(plan.sets);
  json sets = json::array();
  for (const ParameterSet& s : plan.sets) {
    json swept = json::object();
    for (const auto& [key, value] : s.swept) swept[key] = value_json(value);
    sets.push_back(
        {{"set", s.number}, {"swept", swept}, {"parameters", parameters_json(s.parameters)}});
  }
  m["sets"] = sets;
  json done = json::array();
  for (const RunResult& r : runs)
    done.push_back({{"set", r.set},
                    {"replicate", r.replicate},
                    {"seed", r.seed},
                    {"seconds", r.seconds},
                    {"host", r.host},
                    {"rank", r.rank}});
  m["runs"] = done;
  return m.dump(2) + "\n";
}

std::uint64_t system_seed() {
  std::random_device rd;
  const auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
  return ((static_cast<std::uint64_t>(rd()) << 32) ^ rd()) ^ (now * 0x9e3779b97f4a7c15ULL);
}

// A stopped worker may have written its files without its result arriving: the folder
// keeps only the replicates that runs.csv lists.
void remove_unreported(const fs::path& dir, const std::vector<Job>& jobs,
                       const std::vector<RunResult>& runs) {
  std::vector<std::pair<int, int>> done;
  for (const RunResult& r : runs) done.emplace_back(r.set, r.replicate);
  std::sort(done.begin(), done.end());
  std::error_code ec;
  for (const Job& j : jobs) {
    if (std::binary_search(done.begin(), done.end(), std::pair{j.set->number, j.replicate}))
      continue;
    const std::string stem = (dir / replicate_stem(j.set->number, j.replicate)).string();
    fs::remove(stem + "-log.csv", ec);
    fs::remove(stem + "-pop.csv", ec);
  }
}

}  // namespace

std::vector<Job> make_jobs(const Plan& plan) {
  std::vector<Job> jobs;
  for (const ParameterSet& s : plan.sets)
    for (int k = 1; k <= plan.replicates; ++k)
      jobs.push_back({&s, k, plan.seeds[k - 1], plan.threads});
  return jobs;
}

Plan make_plan(const Scenario& s, const Options& o) {
  Plan plan;
  plan.sets = expand(s);
  plan.threads = o.threads;
  plan.replicates = o.replicates.value_or(s.replicates.value_or(default_replicates));
  if (plan.replicates < 1) throw InputError("the number of replicates must be at least 1");
  if (static_cast<std::int64_t>(plan.sets.size()) * plan.replicates > max_runs)
    throw InputError("the experiment would make " +
                     std::to_string(static_cast<std::int64_t>(plan.sets.size()) * plan.replicates) +
                     " runs, more than " + std::to_string(max_runs));
  if (o.replicate_seed) {
    if (o.seed || o.replicates)
      throw InputError(
          "--replicate-seed runs one replicate with its own seed: it takes no "
          "--seed and no --replicates");
    plan.replicates = 1;
    plan.base_seed = 0;
    plan.seeds = {*o.replicate_seed};
    return plan;
  }
  const std::optional<std::uint64_t> seed = o.seed ? o.seed : s.seed;
  plan.seed_from_system = !seed;
  plan.base_seed = seed ? *seed : system_seed();
  for (int k = 1; k <= plan.replicates; ++k)
    plan.seeds.push_back(replicate_seed(plan.base_seed, k));
  return plan;
}

void prepare_folder(const Options& o) {
  std::error_code ec;
  const fs::path& dir = o.out;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    throw InputError(dir.string() + ": not a folder");
  if (fs::is_directory(dir, ec)) {
    std::vector<fs::path> earlier;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (experiment_entry(e.path())) earlier.push_back(e.path());
    if (!earlier.empty() && !o.force)
      throw InputError(dir.string() + " holds an earlier experiment: use --force to replace it");
    for (const fs::path& p : earlier) {
      fs::remove_all(p, ec);
      if (ec) throw InputError("cannot remove " + p.string() + ": " + ec.message());
    }
  }
  fs::create_directories(dir, ec);
  if (ec) throw InputError("cannot create the folder " + dir.string() + ": " + ec.message());
  // A folder that exists but takes no files fails here, before any work.
  const fs::path probe = dir / ".write-test";
  try {
    rizuze::write_file(probe.string(), "");
  } catch (const std::exception& e) {
    throw InputError("cannot write in the folder " + dir.string() + ": " + e.what());
  }
  fs::remove(probe, ec);
}

int run_experiment(const Plan& plan, const Options& o, Results* results) {
  ManifestFacts facts;
  facts.started = utc_now();
  facts.jobs = o.jobs;
  facts.ranks = o.ranks;
  const fs::path manifest_path = o.out / "manifest.json";
  for (const ParameterSet& s : plan.sets)
    fs::create_directories(o.out / ("set-" + std::to_string(s.number)));
  // Written first, and marked incomplete until the end: a folder of a killed
  // experiment says so.
  rizuze::write_file(manifest_path.string(), manifest(plan, o, facts, {}));

  const std::vector<Job> jobs = make_jobs(plan);
  std::vector<RunResult> runs;
  Progress progress(jobs.size(), o.quiet, o.ranks > 0);
  const auto on_done = [&](RunResult r) {
    r.seconds = std::round(r.seconds * 1e6) / 1e6;
    progress.finished(r);
    runs.push_back(std::move(r));
  };
  const WorkReport report = o.ranks > 0 ? run_on_ranks(jobs, o.out, on_done)
                                        : run_in_processes(jobs, o.jobs, o.out, on_done);
  progress.close();

  std::sort(runs.begin(), runs.end(), [](const RunResult& a, const RunResult& b) {
    return a.set != b.set ? a.set < b.set : a.replicate < b.replicate;
  });
  if (report.outcome != Outcome::Complete) remove_unreported(o.out, jobs, runs);
  const std::vector<SetSummary> summaries = summarize(plan.sets, runs);
  rizuze::write_file((o.out / "runs.csv").string(), runs_csv(plan.sets, runs));
  rizuze::write_file((o.out / "summary.csv").string(), summary_csv(summaries));

  facts.complete = report.outcome == Outcome::Complete;
  // An interrupted experiment keeps its tables but draws no figures: they would show
  // fewer replicates than they say.
  const bool draw = o.figures && facts.complete && !runs.empty();
  if (draw) {
    std::vector<SetCurves> curves;
    for (const SetSummary& s : summaries) {
      curves.push_back(curves_of(s));
      write_set_figures(o.out, curves.back());
    }
    if (curves.size() > 1) write_sweep_figure(o.out, curves);
  }
  if (report.outcome == Outcome::Interrupted)
    facts.stopped_by = std::string("signal ") + ::sigabbrev_np(report.signal);
  else if (report.outcome == Outcome::Failed)
    facts.stopped_by = report.error;
  facts.finished = utc_now();
  rizuze::write_file(manifest_path.string(), manifest(plan, o, facts, runs));

  if (results != nullptr) {
    results->sets = plan.sets;
    results->runs = runs;
    results->summaries = summaries;
    results->base_seed = plan.base_seed;
    results->replicates = plan.replicates;
    results->complete = facts.complete;
    results->stopped_by = facts.stopped_by;
  }

  // The caller reports the failure itself (results->stopped_by), and removes the folder.
  if (!o.folder_kept && report.outcome != Outcome::Complete) {
    std::fprintf(
        stderr, "%s: %zu of %zu replicates finished; with no output folder, none is kept.\n",
        report.outcome == Outcome::Failed ? "Stopped" : "Interrupted", runs.size(), jobs.size());
    return report.outcome == Outcome::Failed ? 1 : 128 + report.signal;
  }
  const std::string dir = o.out.string();
  switch (report.outcome) {
    case Outcome::Complete:
      if (!o.quiet) {
        std::printf("Results in %s/: runs.csv (%zu replicates), summary.csv, manifest.json\n",
                    dir.c_str(), runs.size());
        std::printf(
            "Each replicate's log and population: %s/set-<n>/rep-<k>-log.csv and -pop.csv\n",
            dir.c_str());
        if (draw)
          std::printf("Figures: %s/figures/ (set-<n>-infected.png, set-<n>-states.png%s)\n",
                      dir.c_str(), plan.sets.size() > 1 ? ", sweep-infected.png" : "");
      }
      std::fflush(stdout);
      return 0;
    case Outcome::Interrupted:
      std::fprintf(stderr,
                   "Interrupted: %zu of %zu replicates finished; %s/runs.csv and summary.csv hold "
                   "them and the manifest is marked incomplete.\n",
                   runs.size(), jobs.size(), dir.c_str());
      return 128 + report.signal;
    case Outcome::Failed:
      std::fprintf(stderr,
                   "A replicate failed: %s\n%zu of %zu replicates finished; %s/runs.csv and "
                   "summary.csv hold them and the manifest is marked incomplete.\n",
                   report.error.c_str(), runs.size(), jobs.size(), dir.c_str());
      return 1;
  }
  return 1;
}

}  // namespace experiment

#include "experiment/runner.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "experiment/figures.h"
#include "experiment/measures.h"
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

// Each intervention with every field it takes, as it ran.
json interventions_json(const std::vector<rizuze::Intervention>& list) {
  json out = json::array();
  for (const rizuze::Intervention& i : list) {
    json one = {{"kind", rizuze::kind_name(i.kind)}, {"name", i.name}};
    for (const std::string_view f : rizuze::intervention_fields(i.kind)) {
      if (f == "ages") {
        one["ages"] = {i.min_age, i.max_age == rizuze::never ? json(nullptr) : json(i.max_age)};
      } else if (f == "measure") {
        if (i.trigger)
          one["measure"] = i.trigger->measure == rizuze::TriggerMeasure::sick ? "sick" : "infected";
      } else if (f == "order") {
        const char* names[] = {"oldest", "youngest", "random"};
        one["order"] = names[static_cast<int>(i.order)];
      } else if (i.trigger || (f != "on_above" && f != "off_below" && f != "min_days")) {
        const double v = rizuze::intervention_field(i, f);
        one[std::string(f)] = std::isinf(v)                    ? json(nullptr)
                              : v == std::floor(v) && v < 1e15 ? json(static_cast<std::int64_t>(v))
                                                               : json(v);
      }
    }
    out.push_back(one);
  }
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
    if (!s.interventions.empty())
      sets.back()["interventions"] = interventions_json(s.interventions);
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
    fs::remove(stem + "-measures.csv", ec);
  }
}

// Stop signals noted instead of ending the process, for the life of the object, and a
// file-size limit made a failed write instead of the end of the process. Under MPI the
// rank session catches the stop signals already, and ignores the size limit.
class StopNote {
 public:
  explicit StopNote(bool catch_stops) {
    if (catch_stops) catcher_.emplace();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_size_);
  }
  StopNote(const StopNote&) = delete;
  StopNote& operator=(const StopNote&) = delete;
  ~StopNote() { sigaction(SIGXFSZ, &previous_size_, nullptr); }

  // The first stop signal noted, 0 for none.
  int signal() const { return catcher_ ? catcher_->signal() : rank_stop_signal(); }
  const StopCatcher& catcher() const { return *catcher_; }

 private:
  std::optional<StopCatcher> catcher_;
  struct sigaction previous_size_ {};
};

struct TablesOutcome {
  bool written = false;  // runs.csv and summary.csv are in place
  std::string problem;   // the first write that failed
};

// runs.csv, then summary.csv set by set from the stored series, with each set's figures
// when `draw`, then the sweep's figure. A figure is drawn only while no stop has come
// and none has failed; figures are all there or, with the experiment incomplete, none
// that this run drew.
TablesOutcome write_tables(const Plan& plan, const fs::path& dir,
                           const std::vector<RunResult>& runs, const SeriesStore& series, bool draw,
                           const StopNote& stop, std::vector<SetSummary>* summaries,
                           const MeasureStore& measure_store,
                           std::vector<MeasureSummary>* measure_summaries) {
  TablesOutcome out;
  std::vector<MeasureSummary> measures;  // with interventions
  std::vector<fs::path> drawn;
  std::vector<SetCurves> sweep;  // each set's infected curve alone
  const bool sweeping = plan.sets.size() > 1;
  const auto draw_set = [&](const SetSummary& s) {
    if (!draw || stop.signal() != 0) return;
    SetCurves c = curves_of(s);
    if (!measures.empty())
      add_interventions(c, measures.at(static_cast<std::size_t>(s.set->number - 1)));
    const fs::path stem = dir / "figures" / ("set-" + std::to_string(c.set));
    drawn.push_back(stem.string() + "-infected.png");
    drawn.push_back(stem.string() + "-states.png");
    if (!c.measures.empty()) drawn.push_back(stem.string() + "-measures.png");
    write_set_figures(dir, c);
    if (sweeping) {
      c.states = {};
      c.measures = {};
      c.shading = {};
      sweep.push_back(std::move(c));
    }
  };
  try {
    rizuze::write_file((dir / "runs.csv").string(), runs_csv(plan.sets, runs));
    if (has_interventions(plan.sets)) {
      measures = measure_store.summarize(plan.sets);
      rizuze::write_file((dir / "measures.csv").string(), measures_csv(measures));
      if (measure_summaries != nullptr) *measure_summaries = measures;
    }
    rizuze::OutputFile file((dir / "summary.csv").string());
    file.buffer() = summary_header(plan.sets);
    series.summarize_each(plan.sets, [&](const SetSummary& s) {
      for (std::size_t d = 0; d < s.days.size(); ++d) {
        append_summary_rows(file.buffer(), s, d);
        file.maybe_flush();
      }
      if (summaries != nullptr) summaries->push_back(s);
      try {
        draw_set(s);
      } catch (const std::exception& e) {
        if (out.problem.empty()) out.problem = e.what();
        draw = false;
      }
    });
    file.commit();
    out.written = true;
    if (draw && out.problem.empty() && sweeping && stop.signal() == 0) {
      drawn.push_back((dir / "figures" / "sweep-infected.png").string());
      write_sweep_figure(dir, sweep);
    }
  } catch (const std::exception& e) {
    if (out.problem.empty()) out.problem = e.what();
  }
  if (draw && (!out.problem.empty() || stop.signal() != 0)) {
    // Some figures would be missing: an incomplete experiment shows none.
    std::error_code ec;
    for (const fs::path& f : drawn) fs::remove(f, ec);
    fs::remove(dir / "figures", ec);  // only when empty
  }
  return out;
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

PreparedFolder prepare_folder(const Options& o) { return prepare_folder(o.out, o.force); }

int run_experiment(const Plan& plan, const Options& o, Results* results) {
  // From here to the end a stop signal is noted, not fatal: the tables of the finished
  // replicates and the manifest are written whatever comes. The workers' own catcher
  // takes over while they run. A file over the size limit fails its write.
  const StopNote stop(o.ranks == 0);
  ManifestFacts facts;
  facts.started = utc_now();
  facts.jobs = o.jobs;
  facts.ranks = o.ranks;
  const fs::path manifest_path = o.out / "manifest.json";
  // Written first, and marked incomplete until the end: a folder of a killed
  // experiment says so. The set folders come after it, so that no folder of
  // replicates is ever without its manifest.
  rizuze::write_file(manifest_path.string(), manifest(plan, o, facts, {}));
  for (const ParameterSet& s : plan.sets)
    fs::create_directories(o.out / ("set-" + std::to_string(s.number)));

  const std::vector<Job> jobs = make_jobs(plan);
  std::vector<RunResult> runs;
  SeriesStore series(o.out);
  MeasureStore measures(o.out, plan.sets);
  Progress progress(jobs.size(), o.quiet, o.ranks > 0);
  const auto on_done = [&](RunResult r) {
    r.seconds = std::round(r.seconds * 1e6) / 1e6;
    progress.finished(r);
    // Only the summary needs the days, and it reads them back from the store.
    series.add(r.set, r.daily);
    measures.add(r);
    std::vector<std::vector<std::int64_t>>().swap(r.measures);
    std::vector<stats::Stat>().swap(r.daily);
    runs.push_back(std::move(r));
  };
  WorkReport report = o.ranks > 0 ? run_on_ranks(jobs, o.out, on_done)
                                  : run_in_processes(jobs, o.jobs, o.out, on_done, stop.catcher());
  progress.close();

  std::sort(runs.begin(), runs.end(), [](const RunResult& a, const RunResult& b) {
    return a.set != b.set ? a.set < b.set : a.replicate < b.replicate;
  });
  if (report.outcome != Outcome::Complete) remove_unreported(o.out, jobs, runs);

  if (results != nullptr) {
    results->summaries.clear();
    results->measure_summaries.clear();
  }
  const bool draw = o.figures && report.outcome == Outcome::Complete && !runs.empty();
  const TablesOutcome tables =
      write_tables(plan, o.out, runs, series, draw, stop, results ? &results->summaries : nullptr,
                   measures, results ? &results->measure_summaries : nullptr);

  // What ended the experiment first: the work's end, then a stop or a failure while the
  // tables and figures were written.
  if (report.outcome == Outcome::Complete && stop.signal() != 0) {
    report.outcome = Outcome::Interrupted;
    report.signal = stop.signal();
  }
  if (report.outcome == Outcome::Complete && !tables.problem.empty()) {
    report.outcome = Outcome::Failed;
    report.error = tables.problem;
  }
  facts.complete = report.outcome == Outcome::Complete;
  if (report.outcome == Outcome::Interrupted)
    facts.stopped_by = std::string("signal ") + ::sigabbrev_np(report.signal);
  else if (report.outcome == Outcome::Failed)
    facts.stopped_by = report.error;
  facts.finished = utc_now();
  std::string manifest_problem;
  try {
    rizuze::write_file(manifest_path.string(), manifest(plan, o, facts, runs));
  } catch (const std::exception& e) {
    manifest_problem = e.what();
  }

  if (results != nullptr) {
    results->sets = plan.sets;
    results->runs = runs;
    results->base_seed = plan.base_seed;
    results->replicates = plan.replicates;
    results->complete = facts.complete && manifest_problem.empty();
    results->stopped_by = facts.stopped_by.empty() ? manifest_problem : facts.stopped_by;
  }

  // The caller reports the failure itself (results->stopped_by), and removes the folder.
  if (!o.folder_kept && report.outcome != Outcome::Complete) {
    std::fprintf(
        stderr, "%s: %zu of %zu replicates finished; with no output folder, none is kept.\n",
        report.outcome == Outcome::Failed ? "Stopped" : "Interrupted", runs.size(), jobs.size());
    return report.outcome == Outcome::Failed ? 1 : 128 + report.signal;
  }
  const std::string dir = o.out.string();
  // Where the finished replicates are, after a stop or a failure.
  std::string kept =
      std::to_string(runs.size()) + " of " + std::to_string(jobs.size()) + " replicates finished; ";
  if (tables.written)
    kept += dir + "/runs.csv and summary.csv hold them";
  else
    kept += "the tables could not be written (" + tables.problem + ")";
  kept += manifest_problem.empty() ? " and the manifest is marked incomplete."
                                   : ", and the manifest could not be written: " + manifest_problem;
  int status = 1;
  switch (report.outcome) {
    case Outcome::Complete:
      if (!manifest_problem.empty()) {
        std::fprintf(stderr, "The manifest could not be written: %s\n", manifest_problem.c_str());
        break;
      }
      if (!o.quiet) {
        std::printf("Results in %s/: runs.csv (%zu replicates), summary.csv, manifest.json\n",
                    dir.c_str(), runs.size());
        std::printf(
            "Each replicate's log and population: %s/set-<n>/rep-<k>-log.csv and -pop.csv\n",
            dir.c_str());
        if (has_interventions(plan.sets))
          std::printf(
              "What the interventions did: %s/measures.csv, and each replicate's "
              "set-<n>/rep-<k>-measures.csv\n",
              dir.c_str());
        if (draw)
          std::printf("Figures: %s/figures/ (set-<n>-infected.png, set-<n>-states.png%s%s)\n",
                      dir.c_str(), has_interventions(plan.sets) ? ", set-<n>-measures.png" : "",
                      plan.sets.size() > 1 ? ", sweep-infected.png" : "");
      }
      std::fflush(stdout);
      status = 0;
      break;
    case Outcome::Interrupted:
      std::fprintf(stderr, "Interrupted: %s\n", kept.c_str());
      status = 128 + report.signal;
      break;
    case Outcome::Failed:
      std::fprintf(
          stderr, "%s: %s\n%s\n",
          report.error == tables.problem ? "Writing the results failed" : "A replicate failed",
          report.error.c_str(), kept.c_str());
      status = 1;
      break;
  }
  std::fflush(stderr);
  return status;
}

}  // namespace experiment

/*
 * Runs one replicate of a parameter set and sums it up. The model is reset with the replicate's
 * seed and given the set's parameters, its world is built and simulated with standard output
 * silenced, and the files of the replicate are written under set-<n>/rep-<k> in the output folder.
 * The world's log, statistics and persons then give the RunResult: peak, attack rate, final and
 * daily counts, and the intervention totals and daily measures when the set has interventions.
 * run_replicate wraps these steps so that running out of memory names the step in progress.
 */
#include "experiment/replicate.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "experiment/measures.h"
#include "output_file.h"
#include "rizuze/construction.h"
#include "rizuze/driver.h"
#include "rizuze/interventions.h"
#include "rizuze/log.h"
#include "rizuze/startup.h"

namespace experiment {

namespace {

// Sends standard output to /dev/null for its lifetime: the driver's progress lines of
// a replicate go nowhere.
class SilentStdout {
 public:
  // Flushing first sends what is already buffered to the real output, not to /dev/null.
  SilentStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If /dev/null cannot be opened, output is left as it is; if dup failed, saved_ stays -1 and
    // nothing is restored.
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  SilentStdout(const SilentStdout&) = delete;
  SilentStdout& operator=(const SilentStdout&) = delete;
  // Flushing before restoring keeps the replicate's buffered lines from reaching the real output.
  ~SilentStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

// The time of the last step of an uninterrupted run from 0.
rizuze::Time last_step_time(const rizuze::Parameters& p) {
  const auto tmax = static_cast<rizuze::Time>(static_cast<double>(p.steps_per_day) * p.days);
  return (tmax / p.dt) * p.dt;
}

RunResult run_replicate_steps(const ParameterSet& set, int replicate, std::uint64_t seed,
                              const std::filesystem::path& dir, const char*& doing) {
  const auto started = std::chrono::steady_clock::now();
  const rizuze::Parameters& p = set.parameters;
  rizuze::reset(seed);
  rizuze::set_params(p);
  rizuze::set_debug(false);

  RunResult r;
  r.set = set.number;
  r.replicate = replicate;
  r.seed = seed;
  rizuze::World w = rizuze::scenario_world();
  // Persons created dead count as infected once, without ever having been.
  const std::int64_t born_dead = w.stats[rizuze::Dead];
  // The interventions draw from the same seed as the replicate.
  if (!set.interventions.empty()) rizuze::set_interventions(w, set.interventions, seed);
  {
    const SilentStdout quiet;
    doing = "simulating its days";
    rizuze::simulate(w, p.dt, p.days);
  }
  // A simulation that ends before the last step fails the replicate before it writes any files.
  if (w.last_time != last_step_time(p)) throw ReplicateInterrupted();

  const std::string stem = (dir / replicate_stem(set.number, replicate)).string();
  doing = "writing its log and population";
  rizuze::save_log(w, stem);
  rizuze::save_population(w, stem);
  if (!set.interventions.empty()) {
    doing = "writing its measures";
    const rizuze::InterventionTotals totals = rizuze::intervention_totals(w);
    r.isolated = totals.isolated;
    r.traced = totals.traced;
    r.doses = totals.doses;
    r.days_on.assign(totals.days_on.begin(), totals.days_on.end());
    // Without interventions, measures and the totals stay as RunResult leaves them.
    r.measures = daily_measures(rizuze::measure_rows(w), p.days);
    rizuze::write_file(stem + "-measures.csv",
                       replicate_measures_csv(measure_columns(set), r.measures));
  }

  doing = "summing up its days";
  // The log now ends with the final counts (saving it records them).
  r.final_counts = w.stats;
  for (const rizuze::LogEntry& e : w.log) {
    const std::int64_t n = infected(e.counts);
    // On a tie, the earlier entry keeps the peak, except that the first entry always takes it, so
    // peak_day is set from the log even when no entry rises above the starting peak.
    if (n > r.peak_infected || (n == r.peak_infected && &e == &w.log.front())) {
      r.peak_infected = n;
      r.peak_day = e.day;
    }
  }
  std::int64_t ever = -born_dead;
  rizuze::iter_world([&ever](rizuze::Person& q) { ever += q.infections > 0; }, w);
  // With no persons, the rate is 0 instead of a division by zero.
  r.attack_rate = p.persons > 0 ? static_cast<double>(ever) / p.persons : 0.0;
  r.daily = daily_counts(w.log, p.days);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

}  // namespace

// Only the latent, carrier, sick and critical counts are summed.
std::int64_t infected(const stats::Stat& c) {
  return c[rizuze::Latent] + c[rizuze::Carrier] + c[rizuze::Sick] + c[rizuze::Critical];
}

// Relative to the output folder: set 3, replicate 2 gives "set-3/rep-2".
std::string replicate_stem(int set, int replicate) {
  return "set-" + std::to_string(set) + "/rep-" + std::to_string(replicate);
}

std::vector<stats::Stat> daily_counts(const std::vector<rizuze::LogEntry>& log, double days) {
  // With days = 2.7, last_day is 2 and there are three rows, for days 0, 1 and 2. Each day takes
  // the counts of the last log entry dated at or before it (the log must be in day order), and a
  // day before the first entry gets all-zero counts.
  const auto last_day = static_cast<std::int64_t>(std::floor(days));
  std::vector<stats::Stat> daily;
  daily.reserve(static_cast<std::size_t>(last_day + 1));
  std::size_t next = 0;  // the first entry not yet in force
  stats::Stat in_force{};
  for (std::int64_t d = 0; d <= last_day; ++d) {
    while (next < log.size() && log[next].day <= static_cast<double>(d))
      in_force = log[next++].counts;
    daily.push_back(in_force);
  }
  return daily;
}

RunResult run_replicate(const ParameterSet& set, int replicate, std::uint64_t seed,
                        const std::filesystem::path& dir) {
  // What the replicate is doing, for a message should memory run out.
  const char* doing = "building its world";
  // doing is passed by reference, so the handler sees the last step the replicate reached.
  try {
    return run_replicate_steps(set, replicate, seed, dir, doing);
  } catch (const std::bad_alloc&) {
    throw rizuze::Failure("out of memory while " + std::string(doing) + " (" +
                          std::to_string(set.parameters.persons) + " persons, " +
                          rizuze::format_value(set.parameters.days) + " days)");
  }
}

}  // namespace experiment

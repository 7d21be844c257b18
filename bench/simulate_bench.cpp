// Whole batch runs: `simulate` with a step of 100 time units on random worlds of the
// default generator (5% carriers) at the default density, 1000 persons per 1000 x 1000
// map, with the run's standard output sent to /dev/null.
//
//   bench_simulate_bench                 the scaling table: 10-day runs of 1,000 / 10,000
//                                        / 100,000 / 1,000,000 persons, then a whole
//                                        100-day outbreak of 100,000 persons; each run in
//                                        a process of its own so that peak memory is per
//                                        size
//   bench_simulate_bench N [quiet] [D]   runs N persons for D days (default 10) in this
//                                        process; "quiet" turns the debug flag (and its
//                                        per-event lines) off
//
// A 10-day run stays in the first days of the epidemic, when few persons are
// infectious; the 100-day run goes through its height, where the infection sweep has
// the most to do. Small worlds are run several times over, each time afresh from the
// same seed, so that every size is timed over some seconds of work.
//
// Figures go to standard error, one line per run: person-steps per CPU second (the
// machine is shared, so processor time is the measure), the world's bytes per person
// (its persons, walks, grid, maps and working memory, on the heap and in the chunks of
// a large population, measured when the run ends), and the process's peak resident
// memory per person.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rizuze/construction.h"
#include "rizuze/driver.h"
#include "rizuze/startup.h"
#include "threads.h"

namespace {

using namespace rizuze;
using Clock = std::chrono::steady_clock;

constexpr int dt = 100;
constexpr double min_person_steps = 2e7;  // work timed at each size, at least

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process so far: on a shared machine the wall time also counts
// the time other programs held the processor.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Heap bytes in use, large mapped blocks included.
double heap_bytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

int run(int n, bool quiet, double days) {
  set_debug(!quiet);
  // RIZUZE_THREADS, as the programs take it: every core when it is unset.
  if (const auto t = threads_variable()) set_threads(*t);
  RandomWorldOptions o;
  o.width = o.height = 1000.0 * std::sqrt(n / 1000.0);
  // The loop runs t = 0, dt, ..., tmax: one step more than tmax / dt.
  const long steps = static_cast<long>(days * o.steps_per_day) / dt + 1;
  const double person_steps = static_cast<double>(n) * static_cast<double>(steps);
  const int rounds = std::max(1, static_cast<int>(std::ceil(min_person_steps / person_steps)));

  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("/dev/null");
    return 1;
  }
  double elapsed = 0.0, cpu = 0.0, build = 0.0, world_bytes = 0.0;
  for (int r = 0; r < rounds; ++r) {
    seed(1);
    const double heap_before = heap_bytes();
    const auto built_at = Clock::now();
    World w = random_world(n, o);
    build += seconds_since(built_at);
    const auto started = Clock::now();
    const double cpu_started = cpu_seconds();
    simulate(w, dt, days);
    std::fflush(stdout);
    elapsed += seconds_since(started);
    cpu += cpu_seconds() - cpu_started;
    world_bytes = heap_bytes() - heap_before + static_cast<double>(w.population.mapped_bytes());
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double total = person_steps * rounds;
  std::fprintf(stderr,
               "N=%-8d days=%-4g debug=%-3s rounds=%-3d build=%7.3fs simulate=%8.3fs (cpu %8.3fs) "
               "steps=%ld person-steps/s=%6.2fM (per cpu second %6.2fM) world %5.0f bytes/person, "
               "peak RSS=%8.1f MB (%.0f bytes/person)\n",
               n, days, quiet ? "off" : "on", rounds, build / rounds, elapsed / rounds,
               cpu / rounds, steps, total / elapsed / 1e6, total / cpu / 1e6, world_bytes / n,
               usage.ru_maxrss / 1024.0, usage.ru_maxrss * 1024.0 / n);
  return 0;
}

bool run_child(const char* self, const char* n, const char* days) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  if (child == 0) {
    execl("/proc/self/exe", self, n, "quiet", days, static_cast<char*>(nullptr));
    std::perror("exec");
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run of %s persons for %s days failed\n", n, days);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool quiet = argc > 2 && std::strcmp(argv[2], "quiet") == 0;
    const double days = argc > 3 ? std::atof(argv[3]) : 10.0;
    return run(std::atoi(argv[1]), quiet, days);
  }
  for (const char* n : {"1000", "10000", "100000", "1000000"})
    if (!run_child(argv[0], n, "10")) return 1;
  return run_child(argv[0], "100000", "100") ? 0 : 1;
}

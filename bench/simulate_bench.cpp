// Whole batch runs: `simulate` for 10 days with a step of 100 time units on random
// worlds of the default generator (5% carriers) at the default density, 1000 persons
// per 1000 x 1000 map, with the run's standard output sent to /dev/null.
//
//   bench_simulate_bench            runs 1,000 / 100,000 / 1,000,000 persons, each in a
//                                   process of its own so that peak memory is per size
//   bench_simulate_bench N [quiet]  runs N persons in this process; "quiet" turns the
//                                   debug flag (and its per-event lines) off
//
// Figures go to standard error, one line per size.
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

namespace {

using namespace rizuze;
using Clock = std::chrono::steady_clock;

constexpr double days = 10.0;
constexpr int dt = 100;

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

int run(int n, bool quiet) {
  seed(1);
  set_debug(!quiet);
  RandomWorldOptions o;
  o.width = o.height = 1000.0 * std::sqrt(n / 1000.0);
  const auto built_at = Clock::now();
  World w = random_world(n, o);
  const double build = seconds_since(built_at);

  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("/dev/null");
    return 1;
  }
  const auto started = Clock::now();
  const double cpu_started = cpu_seconds();
  simulate(w, dt, days);
  std::fflush(stdout);
  const double elapsed = seconds_since(started);
  const double cpu = cpu_seconds() - cpu_started;

  // The loop runs t = 0, dt, ..., tmax: one step more than tmax / dt.
  const long steps = static_cast<long>(days * w.steps_per_day) / dt + 1;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double person_steps = static_cast<double>(n) * static_cast<double>(steps);
  std::fprintf(
      stderr,
      "N=%-8d debug=%-3s build=%7.3fs simulate=%8.3fs (cpu %8.3fs) steps=%ld "
      "person-steps/s=%6.2fM (per cpu second %6.2fM) peak RSS=%8.1f MB (%.0f bytes/person)\n",
      n, quiet ? "off" : "on", build, elapsed, cpu, steps, person_steps / elapsed / 1e6,
      person_steps / cpu / 1e6, usage.ru_maxrss / 1024.0, usage.ru_maxrss * 1024.0 / n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return run(std::atoi(argv[1]), argc > 2 && std::strcmp(argv[2], "quiet") == 0);
  for (const char* n : {"1000", "100000", "1000000"}) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    if (child == 0) {
      execl("/proc/self/exe", argv[0], n, static_cast<char*>(nullptr));
      std::perror("exec");
      _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "run of %s persons failed\n", n);
      return 1;
    }
  }
  return 0;
}

// The cost of interventions on a whole 100-day outbreak of 100,000 persons at the
// default density (5% carriers, steps of 100 time units), with the debug flag off and the
// run's standard output sent to /dev/null.
//
//   bench_interventions_bench             paired runs, each in a process of its own:
//                                         without interventions, then with isolate, trace
//                                         and vaccinate all on from day 0, five times over;
//                                         the median ratio of their processor times and
//                                         of their peak memory
//   bench_interventions_bench none|all [N] [D] [FILE]
//                                         one run of N persons (100000) for D days (100);
//                                         FILE receives its processor seconds and peak
//                                         memory
//
// One line per run on standard error: processor seconds of the run and the process's
// peak resident memory. The machine is shared: processor time is the measure, and the
// pairs are run one after the other so that both sides of a pair see the same machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rizuze/construction.h"
#include "rizuze/driver.h"
#include "rizuze/interventions.h"

namespace {

using namespace rizuze;

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<Intervention> all_on() {
  Intervention isolate = default_intervention(InterventionKind::isolate);
  isolate.find = 0.5;
  isolate.test = 0.1;
  Intervention trace = default_intervention(InterventionKind::trace);
  trace.find = 0.5;
  Intervention vaccinate = default_intervention(InterventionKind::vaccinate);
  vaccinate.doses_share = 0.01;
  return {isolate, trace, vaccinate};
}

// Writes the run's processor seconds and peak memory (KB) to `report` when given.
int run(bool with, int n, double days, const char* report) {
  set_debug(false);
  seed(1);
  RandomWorldOptions o;
  o.width = o.height = 1000.0 * std::sqrt(n / 1000.0);
  World w = random_world(n, o);
  if (with) set_interventions(w, all_on(), 1);
  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  const double started = cpu_seconds(RUSAGE_SELF);
  simulate(w, 100, days);
  std::fflush(stdout);
  const double cpu = cpu_seconds(RUSAGE_SELF) - started;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const InterventionTotals t = intervention_totals(w);
  std::fprintf(stderr,
               "interventions=%-4s N=%d days=%g simulate cpu=%8.3fs peak RSS=%8.1f MB "
               "(isolated %lld, traced %lld, doses %lld)\n",
               with ? "all" : "none", n, days, cpu, usage.ru_maxrss / 1024.0,
               static_cast<long long>(t.isolated), static_cast<long long>(t.traced),
               static_cast<long long>(t.doses));
  if (report != nullptr) {
    FILE* f = std::fopen(report, "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "%.6f %ld\n", cpu, usage.ru_maxrss);
    std::fclose(f);
  }
  return 0;
}

// Runs one side in a child; returns its processor seconds and peak memory (KB).
bool child(const char* self, const char* mode, double& cpu, long& rss) {
  std::fflush(stderr);
  const std::string report = "/tmp/interventions-bench-" + std::to_string(getpid());
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl("/proc/self/exe", self, mode, "100000", "100", report.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  FILE* f = std::fopen(report.c_str(), "r");
  const bool read = f != nullptr && std::fscanf(f, "%lf %ld", &cpu, &rss) == 2;
  if (f != nullptr) std::fclose(f);
  std::remove(report.c_str());
  return read;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool with = std::strcmp(argv[1], "all") == 0;
    const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
    const double days = argc > 3 ? std::atof(argv[3]) : 100.0;
    return run(with, n, days, argc > 4 ? argv[4] : nullptr);
  }
  std::vector<double> time_ratio, memory_ratio;
  for (int pair = 0; pair < 5; ++pair) {
    double cpu_none = 0, cpu_all = 0;
    long rss_none = 0, rss_all = 0;
    if (!child(argv[0], "none", cpu_none, rss_none) || !child(argv[0], "all", cpu_all, rss_all))
      return 1;
    time_ratio.push_back(cpu_all / cpu_none);
    memory_ratio.push_back(static_cast<double>(rss_all) / static_cast<double>(rss_none));
  }
  std::fprintf(stderr, "median ratio, all on / none: processor time %.3f, peak memory %.3f\n",
               median(time_ratio), median(memory_ratio));
  return 0;
}

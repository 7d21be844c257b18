#include "rizuze/driver.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "rizuze/step.h"
#include "stats.h"
#include "time_series.h"

namespace rizuze {

namespace {

// Set by the handler while a batch run may take the request; the loop takes it
// before each step, so the world is always left between two steps. Atomic rather
// than volatile: another thread of the program may ask for the stop, and a lock-free
// atomic is as safe as a sig_atomic_t in a handler.
std::atomic<int> interrupt_requested = 0;
std::atomic<int> catching = 0;
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction previous_action {};  // what Ctrl-C did before the first run

extern "C" void on_interrupt(int sig) {
  if (catching) {
    interrupt_requested = 1;
    return;
  }
  // Outside a batch run nothing would ever look at the request: Ctrl-C keeps
  // ending the program the way it did before the first run.
  if (previous_action.sa_flags & SA_SIGINFO) {
    if (previous_action.sa_sigaction != nullptr)
      previous_action.sa_sigaction(sig, nullptr, nullptr);
    return;
  }
  if (previous_action.sa_handler == SIG_IGN) return;
  if (previous_action.sa_handler != SIG_DFL) {
    previous_action.sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installed at every run, not once: the window may have put its own handler back
// since the last run.
void catch_interrupts() {
  catching = 1;
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == on_interrupt) return;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &previous_action);
}

struct Interrupted {};

// Requests are honoured only while simulate runs, whichever way it ends; one that
// came too late for the loop (during the report) is dropped with the run.
struct CatchingScope {
  CatchingScope() { catch_interrupts(); }
  ~CatchingScope() {
    catching = 0;
    interrupt_requested = 0;
  }
  CatchingScope(const CatchingScope&) = delete;
  CatchingScope& operator=(const CatchingScope&) = delete;
};

void loop(World& w, Time start, Time tmax, int dt) {
  const int spd = w.steps_per_day;
  const std::int64_t machine_period = 100 * static_cast<std::int64_t>(dt);
  const bool long_run = spd != 0 && tmax / spd > 5;
  const Time p = dt != 0 ? (tmax / dt) / 100 : 0;
  for (std::int64_t tt = start; tt <= tmax; tt += dt) {
    if (interrupt_requested) {
      interrupt_requested = 0;
      throw Interrupted{};
    }
    const Time t = static_cast<Time>(tt);
    if (dt == 0 || spd == 0) throw Failure("Division_by_zero");
    if (t % machine_period < dt) {
      const auto [h, m, s] = time_of_day(static_cast<double>(t) / spd);
      std::printf("  Machine time=%i, Day %u, time=%ih %imin %isec.\n", t,
                  static_cast<unsigned>(t / spd), h, m, s);
    }
    if (long_run) {
      if (t / spd != intp(static_cast<double>(t - dt) / spd))
        std::printf("Simulating Day #%u\n", static_cast<unsigned>(t / spd));
    } else if (p != 0 && (t / dt) % p == 0) {
      std::printf("Progress %i%%\n", (t / dt) / p);
    }
    step(w, t);
  }
}

}  // namespace

void interrupt_simulation() { interrupt_requested = 1; }

std::tuple<int, int, int> time_of_day(double day) {
  const double f = day - std::floor(day);
  const double h = 24.0 * f;
  const double hh = std::floor(h);
  const double m = 60.0 * (h - hh);
  const double mm = std::floor(m);
  const double s = 60.0 * (m - mm);
  return {static_cast<int>(hh), static_cast<int>(mm), static_cast<int>(s)};
}

std::tuple<int, int, int> timeoclock(const World& w) { return time_of_day(get_days(w)); }

int intp(double x) { return static_cast<int>(std::floor(x)); }

bool simulate(World& w, std::optional<int> dt_opt, double days) {
  const int spd = w.steps_per_day;
  const double end = static_cast<double>(spd) * days;
  if (!(std::fabs(end) < static_cast<double>(std::numeric_limits<Time>::max())))
    throw Failure("simulate: duration out of range");
  const Time tmax = static_cast<Time>(end);
  const int dt = dt_opt ? *dt_opt : std::max(1, tmax / 1000);
  if (dt < 0) throw Failure("simulate: negative time step");
  time_series::set_warning(
      dt > std::numeric_limits<int>::max() / 10 ? std::numeric_limits<int>::max() : 10 * dt);
  std::printf("Time step = %f min = %f hours = %f days\n", 1440.0 * dt / spd, 24.0 * dt / spd,
              static_cast<double>(dt) / spd);
  const CatchingScope scope;
  bool completed = true;
  try {
    if (!w.last_time) {
      std::puts("Starting a new simulation.");
      loop(w, 0, tmax, dt);
    } else {
      const Time t0 = *w.last_time;
      if (static_cast<std::int64_t>(tmax) > static_cast<std::int64_t>(t0) + dt)
        std::printf("Resuming simulation at time t0=%i = %f days.\n", t0, get_days(w));
      else
        std::printf("Please indicate a duration larger than the previously run time t=%i.\n", t0);
      loop(w, t0, tmax, dt);
    }
  } catch (const Interrupted&) {
    completed = false;
    std::printf("Interrupted by user at t=%i\n", remove_option(w.last_time));
  }
  stats::print_stats(w.stats);
  std::printf("Grid size: %u x %u\n", static_cast<unsigned>(w.grid.nx),
              static_cast<unsigned>(w.grid.ny));
  std::fflush(stdout);
  return completed;
}

}  // namespace rizuze

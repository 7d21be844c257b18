"""The module's speed against the programs'.

    ./run python bench/python_bench.py [N] [quiet]

  simulate   the run of `bench_simulate_bench N [quiet]`: N persons (default 100,000) at the
             default density for 10 days in steps of 100, seed 1, from Python. Its output
             goes once straight to descriptor 1 (a terminal or a script's output) and once
             through sys.stdout (a notebook's way: a pipe and a thread).
  frames     population_frame() and log_frame() of a world of 1,000,000 persons.

Figures go to standard error, with the processor time: on a shared machine the wall time
also counts what other programs took.
"""
import io
import math
import os
import resource
import sys
import time

import rizuze


def cpu():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


def world(n):
    side = 1000.0 * math.sqrt(n / 1000.0)
    return rizuze.random_world(n, width=side, height=side)


def simulate(n, quiet, route):
    rizuze.reset(seed=1)
    rizuze.set_debug(not quiet)
    w = world(n)
    saved = sys.stdout
    if route == "python":
        sys.stdout = io.StringIO()
    else:
        # The model writes to descriptor 1, which goes nowhere, as the program's does.
        sys.stdout.flush()
        keep = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)
    start, cpu_start = time.perf_counter(), cpu()
    try:
        rizuze.simulate(w, dt=100, days=10)
    finally:
        elapsed, cpu_spent = time.perf_counter() - start, cpu() - cpu_start
        if route == "python":
            lines = sys.stdout.getvalue().count("\n")
            sys.stdout = saved
        else:
            lines = None
            os.dup2(keep, 1)
            os.close(keep)
    steps = 10 * 1000 // 100 + 1
    print(f"simulate N={n:<8} debug={'off' if quiet else 'on':<3} output={route:<10} "
          f"simulate={elapsed:8.3f}s (cpu {cpu_spent:8.3f}s) "
          f"person-steps/s={n * steps / elapsed / 1e6:6.2f}M"
          + (f" lines={lines}" if lines is not None else ""), file=sys.stderr, flush=True)


def frames(n):
    rizuze.reset(seed=1)
    w = world(n)
    rizuze.simulate(w, dt=100, days=1)  # states and counters that a run leaves
    for name in ["population_frame", "log_frame"]:
        start, cpu_start = time.perf_counter(), cpu()
        frame = getattr(w, name)()
        elapsed, cpu_spent = time.perf_counter() - start, cpu() - cpu_start
        print(f"{name}() N={n}: {elapsed:.3f}s (cpu {cpu_spent:.3f}s), {len(frame)} rows x "
              f"{len(frame.columns)} columns", file=sys.stderr, flush=True)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    quiet = len(sys.argv) > 2 and sys.argv[2] == "quiet"
    import pandas  # noqa: F401  (loaded once, before any timing)
    simulate(n, quiet, "descriptor")
    simulate(n, quiet, "python")
    saved = sys.stdout
    sys.stdout = io.StringIO()
    try:
        frames(1_000_000)
    finally:
        sys.stdout = saved


if __name__ == "__main__":
    main()

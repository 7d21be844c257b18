"""The cost of a calibration and the share of it that is the optimiser's.

    ./run python bench/calibrate_bench.py [TRIALS]

Fits carrier_percent and excretion_rate of the default scenario (1000 persons, 100 days)
to data the model made at 3% and 0.0003, over TRIALS trials (default 100) of 5 replicates
on every core. Prints the whole time, the trials' own time (their replicates and the
mismatch), and what is left: the optimiser, its study file and the module's start.
"""
import os
import sys
import tempfile
import time

import pandas as pd

import rizuze

trials = int(sys.argv[1]) if len(sys.argv) > 1 else 100
truth = rizuze.experiment({"carrier_percent": 3, "excretion_rate": 0.0003}, replicates=5,
                          seed=99, quiet=True, figures=False)
data = pd.DataFrame({"day": range(0, 101, 2)})
for column in ("infected", "dead"):
    mean = truth._band(column)[0]
    data[column] = [mean[d] for d in data["day"]]

with tempfile.TemporaryDirectory() as out:
    started = time.monotonic()
    c = rizuze.calibrate({}, data, {"carrier_percent": (0.5, 10),
                                    "excretion_rate": (0.0001, 0.001)},
                         trials=trials, replicates=5, seed=1, out=os.path.join(out, "cal"),
                         quiet=True)
    whole = time.monotonic() - started
trials_time = c.trials["seconds"].sum()
print(f"{trials} trials of 5 replicates on {os.cpu_count()} cores: {whole:.1f} s in all, "
      f"{trials_time:.1f} s in the trials; the rest, {whole - trials_time:.1f} s, is "
      f"{100 * (whole - trials_time) / whole:.1f}% of it")
print(f"best: {c.best} (true: carrier_percent 3, excretion_rate 0.0003), "
      f"mismatch {c.mismatch:.4g}")

import json
import os
import re
import signal
import struct
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import rizuze

STATES = ["Healthy", "Latent", "Carrier", "Sick", "Critical", "Recovered", "Dormant", "Dead"]
SMALL = {"persons": 200, "days": 5}


def test_a_sweep_on_two_workers_gives_runs_and_summary_frames(scratch):
    e = rizuze.experiment(SMALL, sweep={"carrier_percent": [2, 10]}, replicates=3, seed=11, jobs=2)
    runs, summary = e
    assert list(runs.columns) == [
        "set", "replicate", "seed", "carrier_percent", "healthy", "latent", "carrier", "sick",
        "critical", "recovered", "dormant", "dead", "peak_infected", "peak_day", "attack_rate",
        "seconds"]
    assert runs.dtypes["seed"] == np.uint64 and runs.dtypes["carrier_percent"] == np.float64
    assert runs.dtypes["healthy"] == np.int64 and runs.dtypes["attack_rate"] == np.float64
    assert runs[["set", "replicate"]].values.tolist() == [[1, 1], [1, 2], [1, 3], [2, 1], [2, 2], [2, 3]]
    assert runs["carrier_percent"].tolist() == [2.0] * 3 + [10.0] * 3
    # Common random numbers: replicate k has the same seed in every set.
    assert runs["seed"].iloc[:3].tolist() == runs["seed"].iloc[3:].tolist()
    assert (runs[[s.lower() for s in STATES]].sum(axis=1) == 200).all()
    assert runs["attack_rate"].between(0, 1).all()

    assert list(summary.columns) == ["set", "carrier_percent", "day", "state", "mean", "sd", "p05",
                                     "p50", "p95", "n"]
    assert len(summary) == 2 * 6 * 8
    assert list(summary["state"].cat.categories) == STATES
    assert (summary["n"] == 3).all()
    assert summary["day"].tolist()[:16] == [0] * 8 + [1] * 8
    final = summary[(summary["day"] == 5) & (summary["set"] == 2)].set_index("state")["mean"]
    assert final["Dead"] == pytest.approx(runs["dead"].iloc[3:].mean())
    assert e.base_seed == 11 and e.replicates == 3 and e.out is None
    assert not any(scratch.iterdir())  # nothing is kept without `out`

    # The results do not depend on the number of workers.
    one_runs, one_summary = rizuze.experiment(SMALL, sweep={"carrier_percent": [2, 10]},
                                              replicates=3, seed=11, jobs=1)
    pd.testing.assert_frame_equal(runs.drop(columns="seconds"), one_runs.drop(columns="seconds"))
    pd.testing.assert_frame_equal(summary, one_summary)


def test_with_out_it_writes_the_folder_the_program_writes(tmp_path, capsys):
    scenario = tmp_path / "town.toml"
    scenario.write_text("persons = 150\ndays = 3\n[sweep]\nsame_speed = [false, true]\n"
                        "[experiment]\nreplicates = 2\nseed = 5\n")
    out = tmp_path / "results"
    runs, summary = rizuze.experiment(scenario, jobs=2, out=out, figures=False)
    assert sorted(p.name for p in out.iterdir()) == ["manifest.json", "runs.csv", "set-1", "set-2",
                                                     "summary.csv"]
    assert (out / "set-2" / "rep-2-pop.csv").exists()
    manifest = json.loads((out / "manifest.json").read_text())
    assert manifest["complete"] is True and manifest["base_seed"] == 5
    assert manifest["command_line"][0] == "rizuze.experiment"
    pd.testing.assert_frame_equal(pd.read_csv(out / "runs.csv"), runs, check_dtype=False)
    from_file = pd.read_csv(out / "summary.csv")
    pd.testing.assert_frame_equal(from_file.drop(columns="state"), summary.drop(columns="state"),
                                  check_dtype=False)
    assert from_file["state"].tolist() == summary["state"].astype(str).tolist()
    assert runs["same_speed"].dtype == bool
    assert "Results in " in capsys.readouterr().out

    with pytest.raises(ValueError, match="holds an earlier experiment") as refused:
        rizuze.experiment(scenario, out=out)
    # In Python's terms: force is an argument, not an option.
    assert "force=True" in str(refused.value) and "--force" not in str(refused.value)
    rizuze.experiment(scenario, out=out, force=True, replicates=1, figures=False)
    assert len(pd.read_csv(out / "runs.csv")) == 2


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(sweep={"carrier_percent": []}), "the sweep of carrier_percent has no values"),
        (dict(sweep={"carrier_percnt": [1]}), 'unknown parameter "carrier_percnt"'),
        (dict(sweep={"carrier_percent": [1, 1.0]}), "the sweep of carrier_percent has the value 1 twice"),
        (dict(sweep={"carrier_percent": "1,5"}), "the sweep of carrier_percent must be a list"),
        (dict(sweep={"carrier_percent": [5, 500]}), "carrier_percent must be a number from 0 to 100 (got 500)"),
        (dict(scenario={"persons": -5}), "persons must be a whole number from 0 to 100000000 (got -5)"),
        (dict(scenario={"experiment": {"replicats": 2}}), 'unknown key "replicats" in "experiment"'),
        (dict(scenario={"sweep": {"decay_days": [5]}}), "decay_days must be more than peak_days"),
        (dict(replicates=0), "replicates must be from 1 to 1000000 (got 0)"),
        (dict(scenario={"experiment": {"replicates": 2**40}}),
         "replicates must be from 1 to 1000000 (got 1099511627776)"),
        (dict(jobs=0), "jobs must be from 1 to 4096 (got 0)"),
        (dict(seed=-1), "the seed must be an integer from 0 to 18446744073709551615"),
        (dict(scenario="no-such-scenario.toml"), "no-such-scenario.toml: No such file or directory"),
        (dict(scenario="."), ".: Is a directory"),
    ],
)
def test_bad_input_raises_value_error_and_writes_nothing(arguments, message, tmp_path):
    out = tmp_path / "results"
    with pytest.raises(ValueError, match=re.escape(message)):
        rizuze.experiment(**{"scenario": SMALL, "replicates": 1, "out": out, **arguments})
    assert not out.exists()


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(scenario=5), "scenario must be a scenario file's path or a dict (got 5)"),
        (dict(scenario=[1, 2]), "scenario must be a scenario file's path or a dict (got [1, 2])"),
        (dict(scenario=list(range(100000))),
         "scenario must be a scenario file's path or a dict (got [0, 1, 2,"),
        (dict(out=5), "out must be a folder's path (got 5)"),
    ],
)
def test_an_argument_of_the_wrong_type_is_named_with_the_type_expected(arguments, message, scratch):
    with pytest.raises(TypeError, match=re.escape(message)) as refused:
        rizuze.experiment(**{"scenario": SMALL, "replicates": 1, **arguments})
    assert len(str(refused.value)) < 200  # a long value is cut
    assert not any(scratch.iterdir())


# A script that runs an experiment without `out`, long enough to be stopped.
UNKEPT = """
import rizuze
rizuze.experiment({"persons": 5000, "days": 20}, replicates=400, seed=1, jobs=2, figures=False)
"""


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_stopped_experiment_without_out_leaves_no_folder_and_names_none(sig, scratch):
    run = subprocess.Popen([sys.executable, "-c", UNKEPT], stderr=subprocess.PIPE, text=True)
    # Stopped once a replicate is done, whatever the machine's speed.
    lines = []
    for line in run.stderr:
        lines.append(line)
        if " done in " in line:
            break
    run.send_signal(sig)
    lines += run.stderr.readlines()
    assert run.wait(timeout=120) == -sig, "".join(lines)
    said = "".join(lines)
    assert re.search(r"^Interrupted: \d+ of 400 replicates finished; with no output folder, none "
                     r"is kept\.$", said, re.M), said
    assert "rizuze-experiment-" not in said
    assert not any(scratch.iterdir())


def test_a_failed_experiment_without_out_names_the_failure_and_no_folder(scratch):
    # Files may not pass 100 kB: the population of 3000 persons does.
    script = """
import resource, rizuze
resource.setrlimit(resource.RLIMIT_FSIZE, (100000, resource.RLIM_INFINITY))
try:
    rizuze.experiment({"persons": 3000, "days": 3}, replicates=2, seed=1, jobs=1, figures=False)
except RuntimeError as e:
    print(e)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert re.match(r"the experiment stopped: set 1, replicate 1 \(seed \d+\): .*rep-1-pop\.csv: "
                    r"File too large$", run.stdout), run.stdout
    assert run.stderr.splitlines()[-1] == ("Stopped: 0 of 2 replicates finished; with no output "
                                           "folder, none is kept."), run.stderr
    assert not any(scratch.iterdir())


def test_ctrl_c_stops_the_experiment_and_keeps_what_finished(tmp_path):
    out = tmp_path / "results"

    # Ctrl-C once two replicates have written their files, whatever the machine's speed.
    def interrupt():
        while len(list((out / "set-1").glob("rep-*-pop.csv"))) < 2:
            time.sleep(0.005)
        os.kill(os.getpid(), signal.SIGINT)
    watcher = threading.Thread(target=interrupt, daemon=True)
    watcher.start()
    with pytest.raises(KeyboardInterrupt):
        rizuze.experiment({"persons": 5000, "days": 20}, replicates=400, seed=1, jobs=2,
                          out=out, figures=False, quiet=True)
    watcher.join()
    manifest = json.loads((out / "manifest.json").read_text())
    assert manifest["complete"] is False
    assert len(pd.read_csv(out / "runs.csv")) == len(manifest["runs"]) < 400
    assert not list(out.rglob(".*tmp-*"))


def test_figures_are_the_experiment_s_own_and_show_as_png(tmp_path):
    out = tmp_path / "results"
    e = rizuze.experiment(SMALL, sweep={"carrier_percent": [2, 10]}, replicates=2, seed=1, jobs=2,
                          out=out)
    for kind, file in [("infected", "set-2-infected.png"), ("states", "set-2-states.png"),
                       ("sweep", "sweep-infected.png")]:
        png = e.figure(kind, set=2)._repr_png_()
        assert png[:8] == b"\x89PNG\r\n\x1a\n"
        assert struct.unpack(">II", png[16:24]) == (900, 560)
        # Drawn by the same device as the files the experiment writes.
        assert png == (out / "figures" / file).read_bytes(), kind
    e.figure().save(tmp_path / "infected.svg")
    assert "<svg" in (tmp_path / "infected.svg").read_text()
    with pytest.raises(ValueError, match='"infected", "states", "measures" or "sweep"'):
        e.figure("deaths")
    with pytest.raises(ValueError, match="sets 1 to 2 \\(got 3\\)"):
        e.figure("states", set=3)
    with pytest.raises(ValueError, match="gif"):
        e.figure().save(tmp_path / "infected.gif")
    with pytest.raises(OSError):
        e.figure().save(tmp_path / "missing" / "infected.png")

import fcntl
import json
import os
import signal
import subprocess

import pandas as pd
import pytest

import rizuze
from conftest import BUILD

# A small outbreak, short enough for many trials: the first carriers shape its first days.
WORLD = {"persons": 1000, "days": 12}
SEED, K = 7, 3
CALIBRATE = str(BUILD / "simulations" / "calibrate")


def model_data(carrier_percent, every=2, columns=("infected", "dead")):
    """The model's own mean, at a known carrier_percent, as observed data."""
    e = rizuze.experiment(dict(WORLD, carrier_percent=carrier_percent), replicates=K, seed=SEED,
                          quiet=True, figures=False)
    frame = {"day": list(range(0, int(WORLD["days"]) + 1, every))}
    for c in columns:
        mean = e._band(c)[0]
        frame[c] = [mean[d] for d in frame["day"]]
    return pd.DataFrame(frame)


@pytest.fixture(scope="module")
def data_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("data") / "observed.csv"
    model_data(3).to_csv(path, index=False)
    return path


@pytest.fixture(scope="module")
def scenario_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("scenario") / "small.toml"
    path.write_text("persons = 1000\ndays = 12\n")
    return path


def test_the_model_own_mean_scores_zero_and_a_fit_recovers_its_parameter(tmp_path, data_file):
    own = rizuze.calibrate(WORLD, data_file, fit={"carrier_percent": (2.999, 3.001)}, trials=1,
                           replicates=K, seed=SEED, quiet=True)
    assert own.mismatch == 0

    c = rizuze.calibrate(WORLD, data_file, fit={"carrier_percent": (0.5, 20)}, trials=20,
                         replicates=K, seed=SEED, out=tmp_path / "fit", quiet=True)
    assert abs(c.best["carrier_percent"] - 3) <= 0.2 * 3
    assert len(c.trials) == 20
    assert list(c.trials.columns) == ["trial", "carrier_percent", "mismatch", "mismatch_infected",
                                      "mismatch_dead", "seconds"]
    assert c.mismatch == c.trials["mismatch"].min()
    terms = c.trials["mismatch_infected"] + c.trials["mismatch_dead"]
    assert (abs(terms - c.trials["mismatch"]) < 1e-12).all()
    for kind in ("fit", "progress"):
        assert c.figure(kind)._repr_png_()[1:4] == b"PNG"
        assert (tmp_path / "fit" / f"{kind}.png").read_bytes() == c.figure(kind)._repr_png_()

    # best.toml run as an experiment gives the best trial's mean: the same mismatch.
    best = rizuze.experiment(tmp_path / "fit" / "best.toml", quiet=True, figures=False)
    assert best.base_seed == SEED and best.replicates == K
    observed = rizuze._calibration.parse_observed(data_file.read_text(), "data", 12)
    total, _ = rizuze._calibration.mismatch(
        observed, [best._band(col)[0] for col in observed.columns], [1, 1])
    assert total == c.mismatch

    manifest = json.loads((tmp_path / "fit" / "manifest.json").read_text())
    assert manifest["kind"] == "calibration" and manifest["complete"]
    assert manifest["fit"] == {"carrier_percent": [0.5, 20]}
    assert manifest["replicate_seeds"] == rizuze._calibration.replicate_seeds(SEED, K)
    assert len(manifest["data_sha256"]) == 64
    saved = pd.read_csv(tmp_path / "fit" / "trials.csv", float_precision="round_trip")
    assert saved["mismatch"].tolist() == c.trials["mismatch"].tolist()


def test_resume_continues_the_same_study_and_a_folder_is_not_replaced_unasked(tmp_path,
                                                                               data_file):
    out = tmp_path / "cal"
    kwargs = dict(fit={"carrier_percent": (0.5, 20), "range": (5, 15)}, replicates=2, seed=3,
                  out=out, quiet=True)
    first = rizuze.calibrate(WORLD, data_file, trials=3, **kwargs)
    with pytest.raises(ValueError, match="holds an earlier calibration"):
        rizuze.calibrate(WORLD, data_file, trials=3, **kwargs)
    with pytest.raises(ValueError, match="another seed"):
        rizuze.calibrate(WORLD, data_file, trials=5, resume=True, **dict(kwargs, seed=4))
    # One calibration at a time in a folder: another that holds it makes this one refuse.
    held = os.open(out, os.O_RDONLY)
    fcntl.flock(held, fcntl.LOCK_EX)
    with pytest.raises(ValueError, match="in use by another calibration"):
        rizuze.calibrate(WORLD, data_file, trials=5, resume=True, **kwargs)
    os.close(held)
    more = rizuze.calibrate(WORLD, data_file, trials=5, resume=True, **kwargs)
    assert more.trials["trial"].tolist() == [0, 1, 2, 3, 4]
    pd.testing.assert_frame_equal(more.trials.iloc[:3].drop(columns="seconds"),
                                  first.trials.drop(columns="seconds"))
    tried = list(zip(more.trials["carrier_percent"], more.trials["range"]))
    assert len(set(tried)) == 5

    # --force replaces the calibration's own files and keeps the user's.
    (out / "notes.txt").write_text("mine")
    again = rizuze.calibrate(WORLD, data_file, trials=2, force=True, **kwargs)
    assert len(again.trials) == 2
    assert (out / "notes.txt").read_text() == "mine"


def run_calibrate(*args, env=None):
    return subprocess.run([CALIBRATE, *map(str, args)], capture_output=True, text=True,
                          env=env, timeout=300)


@pytest.mark.parametrize("data,args,message", [
    ("sick,dead\n1,2\n", [], "no \"day\" column"),
    ("day,deaths\n0,2\n", [], "unknown column \"deaths\""),
    ("day,sick\n0,x\n", [], "sick must be a number"),
    ("day,sick\n0,-3\n", [], "must be a count, not negative"),
    ("day,sick\n", [], "a header but no rows"),
    ("day,sick\n13,1\n", [], "day 13 is beyond the scenario's 12 days"),
    ("day,sick\n0,1\n", ["--fit", "carrier=1:2"], "unknown parameter"),
    ("day,sick\n0,1\n", ["--fit", "same_speed=0:1"], "not a number"),
    ("day,sick\n0,1\n", ["--fit", "carrier_percent=5:1"], "is empty (LOW must be below HIGH)"),
    ("day,sick\n0,1\n", ["--fit", "carrier_percent=1:200"], "not inside the parameter's range"),
    ("day,sick\n0,1\n", ["--trials", "0"], "trials must be at least 1"),
    ("day,sick\n0,1\n", ["--weight", "dead=1"], "the data has no column dead"),
])
def test_bad_input_is_refused_before_any_trial(tmp_path, scenario_file, data, args, message):
    (tmp_path / "obs.csv").write_text(data)
    fit = [] if "--fit" in args else ["--fit", "carrier_percent=1:10"]
    r = run_calibrate(scenario_file, "--data", tmp_path / "obs.csv", *fit, *args,
                      "--out", tmp_path / "out")
    assert r.returncode == 2, r.stderr
    assert message in r.stderr
    assert r.stderr.startswith("calibrate: ")
    assert not (tmp_path / "out").exists()


def test_missing_files_and_a_missing_optimiser_are_named(tmp_path, scenario_file, data_file):
    r = run_calibrate(scenario_file, "--data", tmp_path / "none.csv", "--fit",
                      "carrier_percent=1:10", "--out", tmp_path / "out")
    assert r.returncode == 2 and "none.csv: No such file or directory" in r.stderr

    fake = tmp_path / "no-optuna"
    fake.mkdir()
    (fake / "optuna.py").write_text("raise ImportError('No module named optuna')\n")
    env = dict(os.environ, PYTHONPATH=f"{fake}:{os.environ['PYTHONPATH']}")
    r = run_calibrate(scenario_file, "--data", data_file, "--fit", "carrier_percent=1:10",
                      "--out", tmp_path / "out", env=env)
    assert r.returncode == 2
    assert "install the Debian package python3-optuna" in r.stderr


def test_sigterm_stops_after_writing_the_trials_done_and_resume_finishes(tmp_path,
                                                                        scenario_file,
                                                                        data_file):
    out = tmp_path / "cal"
    args = [scenario_file, "--data", data_file, "--fit", "carrier_percent=0.5:20",
            "--replicates", "2", "--seed", "5", "--jobs", "1", "--out", out]
    p = subprocess.Popen([CALIBRATE, *map(str, args), "--trials", "500"],
                         stdout=subprocess.PIPE, text=True)
    for line in p.stdout:
        if line.startswith("Trial 3/500"):
            break
    p.send_signal(signal.SIGTERM)
    rest = p.stdout.read()
    assert p.wait(timeout=120) == 128 + signal.SIGTERM
    assert "Stopped by SIGTERM" in rest
    manifest = json.loads((out / "manifest.json").read_text())
    assert manifest["stopped_by"] == "SIGTERM" and not manifest["complete"]
    done = pd.read_csv(out / "trials.csv")
    assert len(done) == manifest["trials_done"] >= 3
    assert not [n for n in os.listdir(out) if ".tmp-" in n]

    r = run_calibrate(*args, "--trials", len(done) + 2, "--resume", "--quiet")
    assert r.returncode == 0, r.stderr
    after = pd.read_csv(out / "trials.csv")
    assert len(after) == len(done) + 2
    assert after["trial"].is_unique
    assert json.loads((out / "manifest.json").read_text())["complete"]


def test_an_intervention_field_is_fitted_to_its_measures(tmp_path):
    scenario = {"persons": 500, "width": 2000, "height": 2000, "carrier_percent": 4,
                "days": 16, "intervention": [{"kind": "isolate", "start": 2, "find": 0.5}]}
    e = rizuze.experiment(scenario, replicates=2, seed=SEED, quiet=True, figures=False)
    data = pd.DataFrame({"day": range(0, 17, 2)})
    for column in ("infected", "isolated"):
        data[column] = [e._band(column)[0][d] for d in data["day"]]

    c = rizuze.calibrate(scenario, data, fit={"isolate.find": (0.05, 0.95)}, trials=6,
                         replicates=2, seed=SEED, out=tmp_path / "cal", quiet=True)
    assert list(c.trials.columns) == ["trial", "isolate.find", "mismatch", "mismatch_infected",
                                      "mismatch_isolated", "seconds"]
    assert 0.05 <= c.best["isolate.find"] <= 0.95
    best = rizuze.experiment(tmp_path / "cal" / "best.toml", quiet=True, figures=False)
    observed = rizuze._calibration.parse_observed(data.to_csv(index=False), "data", 16)
    total, _ = rizuze._calibration.mismatch(
        observed, [best._band(col)[0] for col in observed.columns], [1, 1])
    assert total == c.mismatch

    with pytest.raises(ValueError, match="a measure of interventions, and the scenario has none"):
        rizuze.calibrate({"persons": 500, "days": 16}, data, fit={"carrier_percent": (1, 5)},
                         trials=1)
    with pytest.raises(ValueError, match="find must be from 0 to 1"):
        rizuze.calibrate(scenario, data, fit={"isolate.find": (0.5, 1.5)}, trials=1)

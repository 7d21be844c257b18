import io
import os
import pathlib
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
from conftest import BUILD, dense_world

STATES = ["Healthy", "Latent", "Carrier", "Sick", "Critical", "Recovered", "Dormant", "Dead"]


def test_the_parameter_table_has_every_parameter_with_its_default_and_value_in_force():
    rizuze.random_world(10, carrier_percent=12.5)
    table = rizuze.parameters().set_index("name")
    assert list(rizuze.parameters().columns) == ["name", "type", "default", "value", "range", "meaning"]
    assert table.loc["carrier_percent", "default"] == 5.0
    assert table.loc["carrier_percent", "value"] == 12.5
    assert table.loc["persons", "value"] == 10
    assert table.loc["carrier_percent", "range"] == "[0, 100]"
    assert table.loc["same_speed", "type"] == "bool"
    assert {"decay_days", "peak_days", "residual", "spread_factor"} <= set(table.index)
    assert all(table["meaning"].str.len() > 0)


@pytest.mark.parametrize(
    "parameters, message",
    [
        (dict(carrier_percnt=5), 'unknown parameter "carrier_percnt" (did you mean "carrier_percent"?)'),
        (dict(carrier_percent=150), "carrier_percent must be a number from 0 to 100 (got 150)"),
        (dict(persons=-1), "persons must be a whole number from 0 to 100000000 (got -1)"),
        (dict(persons=10.5), "persons must be a whole number from 0 to 100000000 (got 10.5)"),
        (dict(steps_per_day="many"), "steps_per_day must be a whole number (got 'many')"),
        (dict(carrier_percent=None), "carrier_percent must be a number (got None)"),
        (dict(same_speed=1), "same_speed must be true or false (got 1)"),
        (dict(range=0), "range must be a number above 0 and at most 1000000 (got 0)"),
        (dict(width=float("nan")), "width must be a number above 0 and at most 10000000 (got nan)"),
        (dict(decay_days=5, peak_days=10), "decay_days must be more than peak_days (got 5 and 10)"),
    ],
)
def test_bad_parameters_raise_value_error_with_the_table_message(parameters, message):
    before = rizuze.parameters()["value"].tolist()
    with pytest.raises(ValueError, match=re.escape(message)):
        rizuze.random_world(**parameters)
    assert rizuze.parameters()["value"].tolist() == before  # nothing was put in force


def test_numpy_values_are_taken_as_python_ones():
    w = rizuze.random_world(np.int64(20), carrier_percent=np.float64(50), same_speed=np.bool_(True))
    assert len(w) == 20
    assert rizuze.parameters().set_index("name").loc["same_speed", "value"] is True
    rizuze.simulate(w, dt=np.int32(100), days=np.float32(0.5))
    assert w.last_time is not None


def test_a_seeded_run_is_the_outbreak_program_s(tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["RIZUZE_SEED"] = "7"
    (tmp_path / "program").mkdir()
    subprocess.run([BUILD / "simulations" / "outbreak", "-o", "out"], cwd=tmp_path / "program",
                   env=env, check=True, stdout=subprocess.DEVNULL)

    rizuze.reset(seed=7)
    w = rizuze.random_world(1000)
    rizuze.simulate(w, dt=100, days=100)
    rizuze.save_log(w, tmp_path / "module")
    rizuze.save_population(w, tmp_path / "module")
    for suffix in ["-log.csv", "-pop.csv"]:
        assert (tmp_path / ("module" + suffix)).read_bytes() == \
            (tmp_path / "program" / ("out" + suffix)).read_bytes()

    # The frames hold the same numbers as the program's files, at the files' precision.
    pop = w.population_frame()
    csv = pd.read_csv(tmp_path / "program" / "out-pop.csv", dtype=str)
    assert len(pop) == len(csv) == 1000
    expected = pd.DataFrame({
        "Id": pop["id"].astype(str),
        "Age": pop["age"].astype(str),
        "Gender": pop["gender"].astype(str),
        "Location": ["(%.2f; %.2f)" % xy for xy in zip(pop["x"], pop["y"])],
        "State": pop["state"].astype(str),
        "Viral Load": ["%.3f" % v for v in pop["vload"]],
        "Vital Threshold": ["%.2f" % v for v in pop["vital_threshold"]],
        "Contacts": ["%.1f" % v for v in pop["contacts"]],
        "Expected Trans.": ["%.1f" % v for v in pop["expected_transmissions"]],
        "Transmissions": pop["transmissions"].astype(str),
        "Infections": pop["infections"].astype(str),
        "Isolated": pop["isolated"].map({True: "true", False: "false"}),
    })
    pd.testing.assert_frame_equal(expected, csv)

    log = w.log_frame()
    log_csv = pd.read_csv(tmp_path / "program" / "out-log.csv")
    assert log["day"].is_monotonic_increasing
    np.testing.assert_array_equal(log["day"].to_numpy()[::-1], log_csv["Day"].to_numpy())
    np.testing.assert_array_equal(log[STATES].to_numpy()[::-1], log_csv[STATES].to_numpy())


def test_the_frames_have_their_columns_and_dtypes():
    w = rizuze.random_world(300)
    rizuze.simulate(w, days=3)
    log = w.log_frame()
    assert list(log.columns) == ["day"] + STATES
    assert log["day"].dtype == np.float64
    assert all(log[s].dtype == np.int64 for s in STATES)
    assert log["day"].iloc[0] == 0.0 and log["day"].is_monotonic_increasing
    assert (log[STATES].sum(axis=1) == 300).all()

    pop = w.population_frame()
    dtypes = {
        "id": "int64", "age": "int64", "gender": "category", "x": "float64", "y": "float64",
        "state": "category", "vload": "float64", "vital_threshold": "float64",
        "contacts": "float64", "expected_transmissions": "float64", "transmissions": "int64",
        "infections": "int64", "isolated": "bool",
    }
    assert {c: str(t) for c, t in pop.dtypes.items()} == dtypes
    assert list(pop["state"].cat.categories) == STATES
    assert list(pop["gender"].cat.categories) == ["male", "female", "other"]
    assert pop["id"].tolist() == list(range(1, 301))
    assert pop["x"].between(0, 1000).all() and pop["y"].between(0, 1000).all()
    assert pop["state"].value_counts().to_dict() == w.counts()
    assert list(w.counts()) == STATES


def test_a_world_without_persons_gives_empty_frames():
    w = rizuze.random_world(0)
    assert w.population_frame().empty and list(w.population_frame().columns)[:3] == ["id", "age", "gender"]
    assert w.log_frame().empty
    rizuze.simulate(w, days=1)
    assert len(w.log_frame()) == 1 and w.counts() == dict.fromkeys(STATES, 0)


def test_steps_one_at_a_time_make_the_run_that_simulate_makes():
    rizuze.reset(seed=3)
    whole = rizuze.random_world(300)
    rizuze.simulate(whole, dt=50, days=2)  # steps at 0, 50, ..., 2000
    rizuze.reset(seed=3)
    stepped = rizuze.random_world(300)
    assert stepped.last_time is None
    for _ in range(41):
        rizuze.step(stepped, 50)
    assert stepped.last_time == whole.last_time == 2000
    pd.testing.assert_frame_equal(stepped.population_frame(), whole.population_frame())
    pd.testing.assert_frame_equal(stepped.log_frame(), whole.log_frame())


def test_the_driver_lines_go_to_python_s_stdout(capsys):
    w = rizuze.random_world(100)
    print("before")
    rizuze.simulate(w, days=1)
    print("after")
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "before"
    assert out[1] == "Time step = 144.000000 min = 2.400000 hours = 0.100000 days"
    assert out[2] == "Starting a new simulation."
    assert "┃  Population = 100    ┃" in out
    assert out[-2:] == ["Grid size: 51 x 51", "after"]


def test_the_lines_keep_their_order_when_stdout_is_the_process_s_own():
    # Here sys.stdout writes to descriptor 1 itself: the model's text joins it there.
    script = ("import rizuze\nw = rizuze.random_world(50)\nprint('before')\n"
              "rizuze.simulate(w, days=1)\nprint('after')\n")
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    assert out[0] == "before" and out[1].startswith("Time step =") and out[-1] == "after"
    assert out[-2] == "Grid size: 51 x 51"


def test_a_stream_that_fails_raises_its_error_after_the_run(monkeypatch):
    class Broken(io.StringIO):
        def write(self, text):
            raise OSError("the stream is closed")
    w = rizuze.random_world(50)
    monkeypatch.setattr(sys, "stdout", Broken())
    with pytest.raises(OSError, match="the stream is closed"):
        rizuze.simulate(w, days=1)
    monkeypatch.undo()
    assert w.last_time == 1000  # the run itself went to its end


def test_ctrl_c_stops_a_run_between_two_steps_and_it_resumes(capsys):
    w = dense_world(20000)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            rizuze.simulate(w, days=100)
    finally:
        timer.join()
    stopped = w.last_time
    assert 0 < stopped < 100000 and stopped % 100 == 0
    out = capsys.readouterr().out
    assert f"Interrupted by user at t={stopped}\n" in out
    assert out.endswith("Grid size: 224 x 224\n")  # the report still came

    rizuze.simulate(w, days=(stopped + 250) / 1000)
    assert f"Resuming simulation at time t0={stopped} = " in capsys.readouterr().out
    assert w.last_time == stopped + 200


def test_the_model_runs_without_the_gil_and_one_call_at_a_time():
    w = dense_world(5000)
    other = rizuze.random_world(10)
    run = threading.Thread(target=rizuze.simulate, args=(w,), kwargs={"days": 30})
    run.start()
    refusal = None
    # This thread gets its turn while the other is in the model only if the GIL was released.
    while run.is_alive() and refusal is None:
        try:
            other.counts()
        except RuntimeError as e:
            refusal = str(e)
        time.sleep(0.002)
    run.join()
    assert refusal == ("the model is busy with a call from another thread: "
                       "one world runs at a time per process")
    assert w.last_time == 30000


def test_reset_returns_to_the_start_up_state():
    first = rizuze.random_world(3, carrier_percent=50)
    rizuze.set_debug(True)
    assert first.population_frame()["id"].tolist() == [1, 2, 3]
    assert rizuze.random_world(2).population_frame()["id"].tolist() == [4, 5]
    rizuze.random_world(1, carrier_percent=50)
    rizuze.reset(seed=1)
    assert rizuze.random_world(2).population_frame()["id"].tolist() == [1, 2]
    assert rizuze.parameters().set_index("name").loc["carrier_percent", "value"] == 5.0
    assert rizuze.debug() is False
    assert rizuze.interactive() is True


def test_the_same_seed_gives_the_same_world_and_another_seed_another():
    def world(seed):
        rizuze.reset(seed=seed)
        w = rizuze.random_world(200)
        rizuze.simulate(w, days=5)
        return w.population_frame()
    pd.testing.assert_frame_equal(world(4), world(4))
    assert not world(4).equals(world(5))


def test_a_seed_drawn_from_the_system_is_shown_and_repeats_the_run(capsys):
    def run():
        w = rizuze.random_world(200)
        rizuze.simulate(w, days=3)
        return w.population_frame()
    rizuze.reset()
    err = capsys.readouterr().err
    drawn = re.fullmatch(r"Seed: (\d+) \(use rizuze.reset\(seed=\1\) to repeat this run\)\n", err)
    assert drawn, err
    first = run()
    rizuze.reset(seed=int(drawn.group(1)))
    pd.testing.assert_frame_equal(run(), first)


@pytest.mark.parametrize("seed, outcome", [("9", 0), ("", 0), ("9x", 1)])
def test_rizuze_seed_is_read_at_import(seed, outcome):
    script = "import rizuze; w = rizuze.random_world(50); print(w.population_frame()['age'].sum())"
    env = {**os.environ, "RIZUZE_SEED": seed}
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert run.returncode == outcome, run.stderr
    if seed == "9":
        rizuze.reset(seed=9)
        assert run.stdout == f"{rizuze.random_world(50).population_frame()['age'].sum()}\n"
        assert run.stderr == ""
    elif seed == "":
        assert run.stderr.startswith("Seed: ")
    else:
        assert 'RIZUZE_SEED must be an integer from 0 to 18446744073709551615 (got "9x")' in run.stderr


@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_any_thread_count_gives_the_committed_files(tmp_path, threads):
    before = rizuze.threads()
    rizuze.set_threads(threads)
    try:
        assert rizuze.threads() == threads
        rizuze.reset(seed=1)
        w = rizuze.random_world(1000)
        rizuze.simulate(w, dt=100, days=100)
        rizuze.save_log(w, tmp_path / "run")
        rizuze.save_population(w, tmp_path / "run")
    finally:
        rizuze.set_threads(before)
    data = pathlib.Path(__file__).resolve().parents[1] / "data"
    for part in ["log.csv", "pop.csv"]:
        assert (tmp_path / f"run-{part}").read_bytes() == (data / f"outbreak-seed1-{part}").read_bytes()


@pytest.mark.parametrize("value", [0, 1025, -2, 2.5, "2", None])
def test_a_thread_count_is_a_whole_number_from_1_to_1024(value):
    before = rizuze.threads()
    with pytest.raises(ValueError):
        rizuze.set_threads(value)
    assert rizuze.threads() == before


@pytest.mark.parametrize("value, outcome", [("3", 0), ("", 0), ("0", 1), ("3x", 1)])
def test_rizuze_threads_is_read_at_import(value, outcome):
    script = "import rizuze; print(rizuze.threads())"
    env = {**os.environ, "RIZUZE_THREADS": value, "RIZUZE_SEED": "1"}
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert run.returncode == outcome, run.stderr
    if value == "3":
        assert run.stdout == "3\n"
    elif outcome:
        assert f'RIZUZE_THREADS must be an integer from 1 to 1024 (got "{value}")' in run.stderr


@pytest.mark.parametrize("value", [-1, 2**64, 1.5, True, "7"])
def test_a_seed_is_an_integer_from_0_to_2_to_the_64(value):
    with pytest.raises(ValueError, match=r"the seed must be an integer from 0 to 18446744073709551615"):
        rizuze.seed(value)


def test_a_bad_step_is_refused_before_the_model_runs():
    w = rizuze.random_world(10)
    for dt in [0, -5, 2.5]:
        with pytest.raises(ValueError, match="dt must be a whole number"):
            rizuze.simulate(w, dt=dt, days=1)
    for days, error, message in [
        (float("inf"), ValueError, "days must be a finite number"),
        (-5, ValueError, "days must be 0 or more (got -5)"),
        ("a", TypeError, "days must be a number (got 'a')"),
        (True, TypeError, "days must be a number (got True)"),
        (1j, TypeError, "days must be a number (got 1j)"),
    ]:
        with pytest.raises(error, match=re.escape(message)):
            rizuze.simulate(w, days=days)
    assert w.last_time is None


def test_saving_where_no_file_can_be_written_raises_os_error(tmp_path):
    w = rizuze.random_world(10)
    with pytest.raises(OSError, match="missing"):
        rizuze.save_population(w, tmp_path / "missing" / "run")
    rizuze.save_log(w, str(tmp_path / "run"))
    assert (tmp_path / "run-log.csv").read_text().startswith("Day,Healthy,")


def test_a_world_s_course_is_a_figure_that_shows_as_png():
    w = rizuze.random_world(300)
    with pytest.raises(ValueError, match="has not run yet"):
        w.figure()
    rizuze.simulate(w, days=10)
    f = w.figure()
    png = f._repr_png_()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", png[16:24]) == (f.width, f.height) == (900, 560)

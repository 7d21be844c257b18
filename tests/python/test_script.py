import sys

import pytest

import rizuze

REFUSAL = ("Not running outbreak because we're on interactive session.\n\n"
           "Use 'run_from_script ~force:true \"outbreak\" make_world' to force running.\n")


def test_inside_python_the_runner_refuses_without_force(capsys):
    made = []
    result = rizuze.run_from_script("outbreak", lambda: made.append(1) or rizuze.random_world(10))
    assert result is None
    assert made == []
    assert capsys.readouterr().out == REFUSAL


def test_forced_it_runs_the_world_and_leaves_the_command_line_alone(tmp_path, capsys, monkeypatch,
                                                                     no_display):
    # Words a script would take as options: inside Python nothing reads them.
    monkeypatch.setattr(sys, "argv", ["outbreak", "-l", "-o", str(tmp_path / "ignored")])
    rizuze.set_debug(True)
    made = []

    def make_world():
        made.append(rizuze.random_world(100))
        return made[-1]

    w = rizuze.run_from_script("outbreak", make_world, days=2, dt=100, force=True,
                               file=str(tmp_path / "run"))
    assert w is made[0]  # the world made, run and handed back
    assert w.last_time == 2000
    assert rizuze.debug() is True  # a command-line script would have turned it off
    out = capsys.readouterr().out
    assert "Starting a new simulation.\n" in out
    assert "Machine time = " in out
    assert ("No display found (DISPLAY is not set): the charts are not shown.\n" if rizuze.has_window
            else "This program was built without the window: the charts are not shown.\n") in out
    assert (tmp_path / "run-log.csv").exists() and (tmp_path / "run-pop.csv").exists()
    assert not list(tmp_path.glob("ignored*"))


def test_a_make_world_that_returns_no_world_is_a_type_error(no_display):
    with pytest.raises(TypeError, match=r"make_world must return a World \(got 42\)"):
        rizuze.run_from_script("outbreak", lambda: 42, days=1, force=True)


def test_a_dump_that_cannot_be_written_is_refused_before_the_world_is_made(tmp_path, no_display):
    made = []
    with pytest.raises(OSError, match="missing"):
        rizuze.run_from_script("outbreak", lambda: made.append(1) or rizuze.random_world(5),
                               days=1, force=True, file=str(tmp_path / "missing" / "run"))
    assert made == []


def test_a_forced_live_run_without_a_display_raises_runtime_error(no_display):
    made = []
    message = ("needs a display, and DISPLAY is not set" if rizuze.has_window
               else "needs the window, and the module was built without it")
    with pytest.raises(RuntimeError, match=message):
        rizuze.run_from_script("outbreak", lambda: made.append(1) or rizuze.random_world(5),
                               force=True, live=True)
    assert made == []

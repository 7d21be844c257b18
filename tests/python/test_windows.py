import os
import subprocess
import sys

import pytest

import rizuze


def test_live_without_a_display_raises_runtime_error(no_display):
    w = rizuze.random_world(10)
    message = ("live\\(\\) needs a display, and DISPLAY is not set" if rizuze.has_window
               else "live\\(\\) is not available: the module was built without views")
    with pytest.raises(RuntimeError, match=message):
        rizuze.live(w)
    assert w.last_time is None


@pytest.mark.skipif(not rizuze.has_window, reason="the module was built without the window")
@pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs an X display")
def test_live_runs_the_world_in_a_window_that_ctrl_c_closes():
    # In a process of its own: the engine, once started, stays for the process's life.
    script = """
import os, signal, threading, rizuze
w = rizuze.random_world(200)
threading.Timer(3.0, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    rizuze.live(w)
except KeyboardInterrupt:
    print("interrupted at day", int(w.days))
w2 = rizuze.random_world(5)
rizuze.simulate(w2, days=1)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    out = run.stdout
    assert "Raising up SDL..." in out
    assert "Population = 200" in out  # the report after the window closed
    assert "interrupted at day" in out
    assert out.rstrip().endswith("Grid size: 51 x 51")  # and Python went on

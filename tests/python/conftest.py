import os
import pathlib

import pytest

import rizuze

# The build the module comes from: its programs are compared with the module's runs.
BUILD = pathlib.Path(os.environ.get("RIZUZE_BUILD", pathlib.Path(rizuze.__file__).parents[1]))


@pytest.fixture(autouse=True)
def fresh_model():
    """Every test starts from the module's start-up state, with a known seed."""
    rizuze.reset(seed=12345)
    yield


@pytest.fixture
def scratch(tmp_path, monkeypatch):
    """The temporary folder experiments without `out` work in."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setenv("TMPDIR", str(folder))
    return folder


@pytest.fixture
def no_display(monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)


def dense_world(persons, **parameters):
    """A world at the default density of 1000 persons per 1000 x 1000 map."""
    side = 1000.0 * (persons / 1000.0) ** 0.5
    return rizuze.random_world(persons, width=side, height=side, **parameters)

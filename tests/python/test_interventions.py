import numpy as np
import pandas as pd
import pytest

import rizuze

from conftest import dense_world


def test_building_blocks_isolate_readmit_and_vaccinate():
    w = dense_world(300, carrier_percent=10)
    pop = w.population_frame()
    first, second = int(pop["id"].iloc[0]), int(pop["id"].iloc[1])
    w.isolate([first, second, 10**9])
    assert len(w) == 300
    isolated = w.population_frame().set_index("id")["isolated"]
    assert isolated[first] and isolated[second] and isolated.sum() == 2
    rizuze.simulate(w, days=2)
    assert w.population_frame().set_index("id")["isolated"][first], "stays out until readmitted"
    w.readmit([first])
    isolated = w.population_frame().set_index("id")["isolated"]
    assert not isolated[first] and isolated[second]
    w.vaccinate([first, first, second], efficacy=1.0)
    assert w.vaccinated() == sorted([first, second])
    with pytest.raises(ValueError, match="efficacy must be from 0 to 1"):
        w.vaccinate([first], efficacy=2)
    with pytest.raises(ValueError, match="no person has the id -1"):
        w.isolate([-1])


def test_a_callback_runs_at_every_whole_day_and_can_act_as_a_policy():
    w = dense_world(400, carrier_percent=10)
    days = []

    def isolate_the_sick(world, day):
        days.append(day)
        pop = world.population_frame()
        world.isolate(pop.loc[(pop["state"] == "Sick") & ~pop["isolated"], "id"].tolist())

    rizuze.simulate(w, days=6, on_day=isolate_the_sick)
    assert days == list(range(7))
    assert w.days == 6
    pop = w.population_frame()
    sick = pop[pop["state"] == "Sick"]
    assert len(sick) > 0 and len(pop[pop["isolated"]]) >= 1
    # Resumed, it goes on from the next step and the next day.
    rizuze.simulate(w, days=8, on_day=lambda world, day: days.append(day))
    assert days[-2:] == [7, 8]
    with pytest.raises(ZeroDivisionError):
        rizuze.simulate(w, days=10, on_day=lambda world, day: 1 / 0)


def test_a_world_takes_interventions_and_reports_its_measures():
    def run(interventions):
        rizuze.reset(seed=3)
        w = dense_world(500, carrier_percent=5)
        if interventions is not None:
            w.set_interventions(interventions, seed=9)
        rizuze.simulate(w, days=12)
        return w

    base = run(None)
    never = run([{"kind": "isolate", "start": 50}, {"kind": "vaccinate", "doses": 0}])
    pd.testing.assert_frame_equal(base.population_frame(), never.population_frame())
    m = never.measures_frame()
    assert list(m.columns) == ["day", "isolated", "traced", "vaccinated", "doses", "isolate_on",
                               "vaccinate_on"]
    assert m["day"].tolist() == list(range(13)) and (m["isolated"] == 0).all()

    acting = run([{"kind": "isolate", "start": 2, "test": 0.5},
                  {"kind": "vaccinate", "name": "old", "doses": 10, "ages": (60, 120),
                   "delay": 0, "efficacy": 1.0}])
    m = acting.measures_frame()
    assert m["isolate_on"].tolist() == [0, 0] + [1] * 11
    assert m["isolated"].max() > 0
    assert m["doses"].iloc[0] == 10 and m["vaccinated"].is_monotonic_increasing
    pop = acting.population_frame().set_index("id")
    assert (pop.loc[acting.vaccinated(), "age"] >= 60).all()

    for bad, says in [
        ([{"kind": "curfew"}], 'unknown kind "curfew"'),
        ([{"kind": "isolate", "find": 2}], "find must be from 0 to 1"),
        ([{"kind": "isolate", "fnid": 1}], 'unknown field "fnid"'),
        ([{"kind": "masks", "start": 3, "on_above": 0.1}], "both fixed days"),
        ([{"kind": "masks"}, {"kind": "masks"}], 'two interventions are named "masks"'),
        ({"kind": "masks"}, "a list of dicts"),
    ]:
        with pytest.raises(ValueError, match=says):
            base.set_interventions(bad)


def test_experiment_takes_interventions_and_gives_their_measures(scratch):
    scenario = {"persons": 300, "days": 10,
                "intervention": [{"kind": "isolate", "start": 2}, {"kind": "trace", "start": 2}],
                "sweep": {"isolate.find": [0.3, 0.9]}}
    e = rizuze.experiment(scenario, replicates=2, seed=4, jobs=2)
    assert list(e.runs.columns[-5:]) == ["isolated", "traced", "doses", "isolate_days_on",
                                         "trace_days_on"]
    assert e.runs["isolate.find"].tolist() == [0.3, 0.3, 0.9, 0.9]
    assert (e.runs["isolate_days_on"] == 9).all()
    m = e.measures
    assert list(m.columns) == ["set", "isolate.find", "day", "measure", "mean", "sd", "p05", "p50",
                               "p95", "n"]
    assert len(m) == 2 * 11 * 6
    on = m[(m["measure"] == "isolate_on") & (m["set"] == 1)]["mean"].tolist()
    assert on == [0, 0] + [1] * 9
    assert e.figure("measures", set=2) is not None
    assert rizuze.experiment({"persons": 100, "days": 2}, replicates=1, seed=1).measures is None
    with pytest.raises(ValueError, match='no intervention is named "isolat"'):
        rizuze.experiment(scenario, sweep={"isolat.find": [0.1]}, replicates=1, seed=1)

/*
 * Checks the disease rules one at a time: the viral load curve, what set_state and set_state_stat
 * change, the threshold transitions of update_state, how often the laws are evaluated, the debug
 * notices, immunity after recovery, re-anchoring the curves, the agenda and hospital hooks, and
 * finally a whole illness. Each test runs on a fresh seeded 100 x 100 world with debug printing
 * off, and most build their persons through person(), whose load is a constant, so each threshold
 * comparison is exact.
 */
#include "rizuze/disease.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rizuze/construction.h"

namespace rizuze {
namespace {

// A load law that ignores the time, so the state a person reaches depends only on v and the
// thresholds.
Law constant(double v) {
  return [v](Time) { return v; };
}

class DiseaseTest : public ::testing::Test {
 protected:
  // Resetting the person counter makes the first person added #1, which the debug notice test
  // relies on.
  void SetUp() override {
    seed(3);
    reset_person_counter();
    set_debug(false);
    w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  }
  void TearDown() override { set_debug(true); }

  // A person whose effective load is the constant e (no immunity), with thresholds
  // sick 0.5, critical 0.7, vital 0.9.
  Person& person(HealthState s, double e) {
    // A non-null motion, so SetStateSideEffects can see which states clear it.
    motion::Motion m = [](int) { return Position{1.0, 1.0}; };
    return add_person(w, create_person(50, Gender::male, 0.5, 0.7, 0.9, 0.5, s, constant(e), 0,
                                       std::move(m), {}, 1.0, 1.0));
  }

  World w;
};

// Past day 25 the load is exactly the flat 0.05, hence the zero tolerances for 25001 and 1000000.
TEST_F(DiseaseTest, ViralLoadCurve) {
  const Law load = cov2_load(1000);
  struct Case {
    Time t;
    double expected, tolerance;
  };
  for (const Case& c :
       {Case{2000, 0.19496, 1e-5}, Case{5000, 0.65965, 1e-5}, Case{10000, 0.80773, 1e-5},
        Case{15000, 0.69806, 1e-5}, Case{20000, 0.35778, 1e-5}, Case{24000, 0.06093, 1e-5},
        Case{25000, 0.05394, 1e-5}, Case{0, 3.2e-7, 1e-8}, Case{25001, 0.05, 0.0},
        Case{1000000, 0.05, 0.0}})
    EXPECT_NEAR(load(c.t), c.expected, c.tolerance) << c.t;
  // The peak lies between days 9 and 10.5; it must reach vload_max and never exceed it.
  double top = 0.0;
  for (Time t = 9000; t <= 10500; ++t) top = std::max(top, load(t));
  EXPECT_NEAR(top, vload_max, 1e-9);
  EXPECT_LE(top, vload_max);
  // The day is the elapsed time over the steps per day.
  EXPECT_EQ(cov2_load(24)(240), load(10000));
}

// Only Sick and Recovered keep the plot, and only Critical and Dead lose their motion.
TEST_F(DiseaseTest, SetStateSideEffects) {
  struct Case {
    HealthState s;
    bool clears_plot, stops_motion;
  };
  for (const Case& c :
       {Case{Healthy, true, false}, Case{Latent, true, false}, Case{Carrier, true, false},
        Case{Sick, false, false}, Case{Critical, true, true}, Case{Recovered, false, false},
        Case{Dormant, true, false}, Case{Dead, true, true}}) {
    Person& p = person(Latent, 0.3);
    // Time 400 gives a Healthy person a load origin to check against.
    p.time = 400;
    p.plot = std::make_shared<rudazu::text_object>();
    set_state(p, c.s);
    EXPECT_EQ(p.state, c.s);
    EXPECT_EQ(p.plot == nullptr, c.clears_plot) << c.s;
    EXPECT_EQ(p.motion == nullptr, c.stops_motion) << c.s;
    // Only Healthy drops the load, from the person's time on.
    EXPECT_EQ(time_series::value(p.vload), c.s == Healthy ? 0.0 : 0.3) << c.s;
    EXPECT_EQ(time_series::compute(p.vload, 5000), c.s == Healthy ? 0.0 : 0.3) << c.s;
    if (c.s == Healthy) {
      EXPECT_EQ(p.vload.origin, 400);
    }
  }
  EXPECT_EQ(stats::get_field(Latent, w.stats), 8);  // set_state alone leaves counters be
}

// The Healthy person keeps the total at 2 while one count moves from Sick to Critical.
TEST_F(DiseaseTest, SetStateStatMovesOneCount) {
  Person& p = person(Sick, 0.3);
  person(Healthy, 0.0);
  set_state_stat(p, Critical, w.stats);
  EXPECT_EQ(stats::get_field(Sick, w.stats), 0);
  EXPECT_EQ(stats::get_field(Critical, w.stats), 1);
  EXPECT_EQ(stats::fields_total(w.stats), 2);
}

TEST_F(DiseaseTest, UpdateStateRules) {
  // Thresholds: carrier 0.1, sick 0.5, critical 0.7, vital 0.9; comparisons strict.
  struct Case {
    HealthState from;
    double e;
    HealthState to;
  };
  const Case cases[] = {
      {Latent, 0.0, Healthy},
      {Latent, 0.1, Latent},
      {Latent, 0.05, Latent},
      {Latent, 0.11, Carrier},
      {Carrier, 0.5, Carrier},
      {Carrier, 0.51, Sick},
      {Carrier, 0.1, Carrier},
      {Carrier, 0.09, Latent},
      {Carrier, 0.0, Latent},
      {Sick, 0.95, Critical},
      {Sick, 0.7, Sick},
      {Sick, 0.5, Sick},
      {Sick, 0.49, Recovered},
      {Critical, 0.95, Dead},
      {Critical, 0.9, Critical},
      {Critical, 0.7, Critical},
      {Critical, 0.69, Sick},
      {Critical, 0.2, Sick},
      {Recovered, 0.05, Dormant},
      {Recovered, 0.1, Recovered},
      {Recovered, 0.3, Recovered},
      {Recovered, 0.6, Recovered},
      {Recovered, 0.95, Recovered},
      {Dormant, 0.0, Healthy},
      {Dormant, 0.05, Dormant},
      {Dormant, 0.1, Dormant},
      {Dormant, 0.11, Carrier},
      {Healthy, 0.95, Healthy},
      {Dead, 0.0, Dead},
  };
  // The counters are zeroed before add_person counts the new person in c.from, so after
  // update_state exactly one count must sit in c.to.
  for (const Case& c : cases) {
    w.stats = stats::make_stat(0);
    Person& p = person(c.from, c.e);
    update_state(w, 700, p);
    EXPECT_EQ(p.state, c.to) << stats::field_to_string(c.from) << " e=" << c.e;
    EXPECT_EQ(p.time, 700);
    stats::Stat expected = stats::make_stat(0);
    stats::incr_field(c.to, expected);
    EXPECT_EQ(w.stats, expected) << stats::field_to_string(c.from) << " e=" << c.e;
  }
}

// Healthy and Dead record the step time without evaluating the load law and without advancing
// either curve.
TEST_F(DiseaseTest, HealthyAndDeadOnlyRecordTheTime) {
  int calls = 0;
  for (HealthState s : {Healthy, Dead}) {
    Person& p = add_person(w, create_person(
                                  50, Gender::male, 0.5, 0.7, 0.9, 0.5, s,
                                  [&](Time) {
                                    ++calls;
                                    return 0.7;
                                  },
                                  0, {}, {}, 1.0, 1.0));
    // Zeroed after the person is added, so only calls made inside update_state are counted.
    calls = 0;
    update_state(w, 900, p);
    EXPECT_EQ(p.time, 900);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(time_series::time(p.vload), 0);
    EXPECT_EQ(time_series::time(p.immunity.curve), 0);
  }
}

// A second update at the same time reuses the cached values: one call in all, with both curves now
// at 100.
TEST_F(DiseaseTest, EachLawIsEvaluatedOncePerStep) {
  int calls = 0;
  Person& p = add_person(w, create_person(
                                50, Gender::male, 0.5, 0.7, 0.9, 0.5, Latent,
                                [&](Time) {
                                  ++calls;
                                  return 0.05;
                                },
                                0, {}, {}, 1.0, 1.0));
  calls = 0;
  update_state(w, 100, p);
  update_state(w, 100, p);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(time_series::time(p.vload), 100);
  EXPECT_EQ(time_series::time(p.immunity.curve), 100);
}

// With debug on, the Carrier falling back prints its direct notice before the state line. With
// debug off it prints nothing and still falls back to Latent.
TEST_F(DiseaseTest, CarrierFallingBackPrintsItsNoticeFirst) {
  Person& p = person(Carrier, 0.09);
  set_debug(true);
  testing::internal::CaptureStdout();
  update_state(w, 10, p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Direct Carrier ==> Latent\nPerson #1 is Latent\n");

  Person& q = person(Carrier, 0.09);
  set_debug(false);
  testing::internal::CaptureStdout();
  update_state(w, 10, q);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(q.state, Latent);
}

// The immunity law is taken from the disease and anchored at the step time 5000: 0 at once, 1 ten
// days later at 15000, and the residual 0.8 by 35000.
TEST_F(DiseaseTest, RecoveredTurnsDormantWithTheDiseaseImmunity) {
  w.disease.immunity_law = cov2_immunity(1000);
  Person& p = person(Recovered, 0.05);
  update_state(w, 5000, p);
  ASSERT_EQ(p.state, Dormant);
  EXPECT_EQ(p.immunity.curve.origin, 5000);
  EXPECT_EQ(time_series::value(p.immunity.curve), 0.0);
  EXPECT_EQ(p.immunity.residual, 0.8);
  EXPECT_NEAR(time_series::compute(p.immunity.curve, 15000), 1.0, 1e-9);
  EXPECT_NEAR(time_series::compute(p.immunity.curve, 35000), 0.8, 1e-9);
  // From then on the immunity scales the load down: 0.6 x (1 - 0.8).
  set_vload(p, constant(0.6));
  update_state(w, 35000, p);
  EXPECT_NEAR(effective_vload(p), 0.12, 1e-9);
  // 0.12 is above the carrier threshold 0.1, so Dormant turns Carrier.
  EXPECT_EQ(p.state, Carrier);
}

// The immunity is 0.8 at time 0, so the effective load is 0.8 x (1 - 0.8) = 0.16.
TEST_F(DiseaseTest, EffectiveLoadUsesTheCachedValues) {
  Person& p = person(Carrier, 0.8);
  p.immunity.curve = time_series::init<double>([](int t) { return t < 100 ? 0.8 : 0.0; }, 0);
  EXPECT_NEAR(effective_vload(p), 0.16, 1e-12);
  p.vload.function = constant(0.1);  // not re-evaluated until the next update
  EXPECT_NEAR(effective_vload(p), 0.16, 1e-12);
}

// The load is advanced to 9000 first, so the test can show that init_time moves the origin back to
// 3000 and resets the argument to 0.
TEST_F(DiseaseTest, InitTimeReanchorsBothCurves) {
  Person& p = add_person(w, create_person(50, Gender::male, 0.5, 0.7, 0.9, 0.5, Carrier,
                                          cov2_load(1000), 0, {}, {}, 1.0, 1.0));
  time_series::update(p.vload, 9000);
  init_time(3000, p);
  EXPECT_EQ(p.time, 3000);
  EXPECT_EQ(p.vload.origin, 3000);
  EXPECT_EQ(time_series::argument(p.vload), 0);
  EXPECT_EQ(time_series::value(p.vload), cov2_load(1000)(0));
  EXPECT_EQ(p.immunity.curve.origin, 3000);
}

// Without an agenda check_agenda does nothing. With one, it passes the time on. go_to_hospital
// clears the motion.
TEST_F(DiseaseTest, AgendaAndHospital) {
  Person& p = person(Sick, 0.3);
  Time seen = -1;
  check_agenda(5, p);  // no agenda: nothing
  p.agenda = [&](Time t) { seen = t; };
  check_agenda(8, p);
  EXPECT_EQ(seen, 8);
  go_to_hospital(p);
  EXPECT_FALSE(p.motion);
}

// The load peaks near 0.808. ill crosses its sick (0.6) and critical (0.75) thresholds but never
// its vital one (0.9). mild never reaches its sick threshold of 0.9.
TEST_F(DiseaseTest, FirstIllnessFollowsTheLoadCurve) {
  // An infected person with a low sick threshold goes through the whole course; one
  // with a high threshold only carries the virus and falls back to Latent for good.
  w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  Person& ill = add_person(w, create_person(50, Gender::male, 0.6, 0.75, 0.9, 0.5, Latent,
                                            w.disease.vload_law, 0, {}, {}, 1.0, 1.0));
  Person& mild = add_person(w, create_person(50, Gender::male, 0.9, 1.0, 1.1, 0.5, Latent,
                                             w.disease.vload_law, 0, {}, {}, 1.0, 1.0));
  std::vector<std::pair<HealthState, Time>> ill_states, mild_states;
  // 401 updates at steps of 100 over 40 days. Only changes of state are recorded, with the time
  // they happened.
  for (Time t = 0; t <= 40000; t += 100) {
    const HealthState a = ill.state, b = mild.state;
    update_state(w, t, ill);
    update_state(w, t, mild);
    if (ill.state != a) ill_states.emplace_back(ill.state, t);
    if (mild.state != b) mild_states.emplace_back(mild.state, t);
  }
  ASSERT_EQ(ill_states.size(), 7u);
  EXPECT_EQ(ill_states[0], (std::pair{Carrier, 1600}));  // passes 0.1 at about day 1.53
  EXPECT_EQ(ill_states[1].first, Sick);
  EXPECT_EQ(ill_states[2].first, Critical);
  EXPECT_EQ(ill_states[3].first, Sick);
  EXPECT_EQ(ill_states[4].first, Recovered);
  EXPECT_EQ(ill_states[5], (std::pair{Dormant, 23000}));  // falls below 0.1 at about day 22.95
  // Ten days later the immunity peaks at exactly 1: the effective load is 0.
  EXPECT_EQ(ill_states[6], (std::pair{Healthy, 33000}));
  ASSERT_EQ(mild_states.size(), 2u);
  EXPECT_EQ(mild_states[0], (std::pair{Carrier, 1600}));
  EXPECT_EQ(mild_states[1], (std::pair{Latent, 23000}));
  // Updates move counts and never add them: still two persons in all.
  EXPECT_EQ(stats::fields_total(w.stats), 2);
}

}  // namespace
}  // namespace rizuze

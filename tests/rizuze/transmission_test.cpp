#include "rizuze/transmission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rizuze/construction.h"
#include "rizuze/disease.h"
#include "rizuze/movement.h"
#include "rizuze/step.h"

namespace rizuze {
namespace {

Law constant(double v) {
  return [v](Time) { return v; };
}

class TransmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed(17);
    reset_person_counter();
    set_debug(false);
    // Cells of 20, spread 30.
    w = make_world(200.0, 200.0, 1000, 10.0, {20.0, 20.0});
    w.last_step = 1;
  }
  void TearDown() override { set_debug(true); }

  Person& at(double x, double y, HealthState s, double load = 0.0, double relative_age = 0.0) {
    return add_person(w, create_person(30, Gender::female, 0.9, 0.95, 0.99, relative_age, s,
                                       constant(load), 0, {}, {}, x, y));
  }

  // Whether the generator has moved on by exactly n uniform draws since seed(s).
  static bool drew(std::uint64_t s, int n) {
    const double next = random_float(1.0);
    seed(s);
    for (int k = 0; k < n; ++k) random_float(1.0);
    return random_float(1.0) == next;
  }

  World w;
};

TEST_F(TransmissionTest, ExcretionCurve) {
  struct Case {
    double d, expected, tolerance;
  };
  for (const Case& c :
       {Case{0.0, 0.3154, 1e-12}, Case{2.0, 0.01064, 1e-12}, Case{10.0, 0.0015653, 1e-7},
        Case{30.0, 0.0, 0.0}, Case{30.000001, 0.0, 0.0}, Case{1000.0, 0.0, 0.0}})
    EXPECT_NEAR(excretion_spread(30.0, c.d), c.expected, c.tolerance) << c.d;
  EXPECT_EQ(excretion_spread(30.0, 0.0), (0.00038 * 4.15 * 30.0) / 0.15);
}

TEST_F(TransmissionTest, Geometry) {
  EXPECT_EQ((Position{5.0, 1.0} - Position{2.0, 5.0}), (Position{3.0, -4.0}));
  EXPECT_EQ(norm2({3.0, -4.0}), 25.0);
  Person& p = at(2.0, 5.0, Healthy);
  Person& q = at(5.0, 1.0, Healthy);
  EXPECT_EQ(distance(p, q), 5.0);
}

TEST_F(TransmissionTest, InfectionRate) {
  Person& p = at(50.0, 50.0, Carrier, vload_max);
  Person& q = at(50.0, 50.0, Healthy);
  time_series::update(p.vload, 1);
  EXPECT_NEAR(infection_proba(30.0, p, q), 0.3154, 1e-12);
  EXPECT_EQ(p.contacts, 1.0);
  EXPECT_EQ(q.contacts, 1.0);
  // Both ages lower the rate; the target's own load and immunity do not count.
  p.relative_age = 0.5;
  q.relative_age = 0.2;
  q.vload = time_series::init<double>(constant(0.7), 0);
  EXPECT_NEAR(infection_proba(30.0, p, q), 0.3154 * 0.8 * 0.5, 1e-12);
  // Loads at or under 0.1 do not infect; the load band scales linearly above it.
  Person& weak = at(50.0, 50.0, Carrier, 0.1);
  EXPECT_EQ(infection_proba(30.0, weak, q), 0.0);
  Person& mid = at(50.0, 50.0, Carrier, 0.1 + 0.7081299306709748 / 2.0);
  EXPECT_NEAR(infection_proba(30.0, mid, q), 0.3154 * 0.5 * 0.8, 1e-12);
  EXPECT_EQ(q.contacts, 4.0);
}

TEST_F(TransmissionTest, WhoIsInfectious) {
  for (auto [s, infectious] : {std::pair{Healthy, false},
                               {Latent, false},
                               {Carrier, true},
                               {Sick, true},
                               {Critical, true},
                               {Recovered, true},
                               {Dormant, false},
                               {Dead, false}}) {
    Person& p = at(1.0, 1.0, s);
    EXPECT_EQ(is_infectious(p), infectious) << s;
  }
}

TEST_F(TransmissionTest, InfectingAHealthyPerson) {
  Person& q = at(10.0, 10.0, Healthy);
  q.time = 4200;
  q.immunity = immunity::make(1000, 15.0, 10.0, 0.8, 0);
  infect_person(w, q);
  EXPECT_EQ(q.state, Latent);
  EXPECT_EQ(q.infections, 1u);
  EXPECT_EQ(stats::get_field(Healthy, w.stats), 0);
  EXPECT_EQ(stats::get_field(Latent, w.stats), 1);
  EXPECT_EQ(q.immunity.curve.origin, 4200);
  EXPECT_EQ(time_series::compute(q.immunity.curve, 20000), 0.0);  // the null profile
  EXPECT_EQ(q.vload.origin, 4200);
  EXPECT_EQ(time_series::compute(q.vload, 4200 + 9000), cov2_load(1000)(9000));
}

TEST_F(TransmissionTest, InfectingADormantPersonKeepsItsStateAndImmunity) {
  Person& q = at(10.0, 10.0, Dormant);
  q.time = 4200;
  q.immunity = immunity::make(1000, 15.0, 10.0, 0.8, 100);
  const stats::Stat before = w.stats;
  infect_person(w, q);
  infect_person(w, q);
  EXPECT_EQ(q.state, Dormant);
  EXPECT_EQ(q.infections, 3u);  // created Dormant: already one
  EXPECT_EQ(w.stats, before);
  EXPECT_EQ(q.immunity.curve.origin, 100);
  EXPECT_EQ(q.immunity.residual, 0.8);
  EXPECT_EQ(q.vload.origin, 4200);
}

TEST_F(TransmissionTest, InfectingAnyOtherStateFails) {
  for (HealthState s : {Latent, Carrier, Sick, Critical, Recovered, Dead}) {
    Person& q = at(10.0, 10.0, s);
    try {
      infect_person(w, q);
      FAIL() << "no failure for " << s;
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Cannot infect person of state ") + stats::field_to_string(s));
    }
    EXPECT_EQ(q.state, s);
  }
}

TEST_F(TransmissionTest, PairTestsAndTheirDraws) {
  // Each case: one infector p at (50, 50) and one target; how many draws the pair takes
  // and whether contacts are counted.
  struct Case {
    const char* what;
    HealthState p_state, q_state;
    double p_load, distance;
    bool same;
    int draws;
  };
  const Case cases[] = {
      {"not infectious", Latent, Healthy, 0.8, 1.0, false, 0},
      {"dormant never infects", Dormant, Healthy, 0.8, 1.0, false, 0},
      {"target not susceptible", Carrier, Latent, 0.8, 1.0, false, 0},
      {"target a carrier", Carrier, Carrier, 0.8, 1.0, false, 0},
      {"itself", Sick, Healthy, 0.8, 0.0, true, 0},
      {"exactly at the spread", Carrier, Healthy, 0.8, 30.0, false, 0},
      {"just inside the spread", Carrier, Healthy, 0.8, 29.999, false, 1},
      {"weak load, probability 0", Carrier, Healthy, 0.05, 1.0, false, 1},
      {"recovered infects", Recovered, Healthy, 0.8, 1.0, false, 1},
      {"dormant target", Critical, Dormant, 0.8, 1.0, false, 1},
  };
  for (const Case& c : cases) {
    w = make_world(200.0, 200.0, 1000, 10.0, {20.0, 20.0});
    w.last_step = 1;
    Person& p = at(50.0, 50.0, c.p_state, c.p_load);
    Person& q = c.same ? p : at(50.0 + c.distance, 50.0, c.q_state);
    seed(99);
    may_infect_person(w, p, q);
    EXPECT_TRUE(drew(99, c.draws)) << c.what;
    EXPECT_EQ(p.contacts, c.draws) << c.what;
    if (!c.same) {
      EXPECT_EQ(q.contacts, c.draws) << c.what;
    }
  }
}

TEST_F(TransmissionTest, FirstStepAccruesNoProbabilityButStillDraws) {
  w.last_step.reset();
  Person& p = at(50.0, 50.0, Carrier, vload_max);
  Person& q = at(50.0, 50.0, Healthy);
  seed(5);
  may_infect_person(w, p, q);
  EXPECT_TRUE(drew(5, 1));
  EXPECT_EQ(q.state, Healthy);
  EXPECT_EQ(p.expected_transmissions, 0.0);
  EXPECT_EQ(q.contacts, 1.0);
}

TEST_F(TransmissionTest, StrongInfectorInfects) {
  Person& p = at(50.0, 50.0, Carrier, vload_max);
  Person& q = at(50.0, 50.0, Healthy);
  q.time = 77;
  may_infect_person(w, p, q);
  const double prob = 1.0 - std::exp(-0.3154 * 86.4);
  EXPECT_NEAR(p.expected_transmissions, prob, 1e-12);
  EXPECT_EQ(q.state, Latent);
  EXPECT_EQ(p.transmissions, 1u);
  EXPECT_EQ(q.infections, 1u);
  EXPECT_EQ(q.vload.origin, 77);
  EXPECT_EQ(stats::get_field(Latent, w.stats), 1);
  EXPECT_EQ(stats::get_field(Healthy, w.stats), 0);
}

TEST_F(TransmissionTest, ProbabilityOverTheStepDuration) {
  // Rate r over a step of 40 units at 1000 units a day: P = 1 - exp(-r x 3456 s).
  w.last_step = 40;
  Person& p = at(50.0, 50.0, Carrier, 0.15);
  Person& q = at(60.0, 50.0, Healthy, 0.0, 0.4);
  time_series::update(p.vload, 1);
  const double r = ((0.15 - 0.1) / 0.7081299306709748) * excretion_spread(30.0, 10.0) * 0.6;
  may_infect_person(w, p, q);
  EXPECT_NEAR(p.expected_transmissions, 1.0 - std::exp(-r * 3456.0), 1e-15);
}

TEST_F(TransmissionTest, AnInfectorAloneTestsNobody) {
  at(50.0, 50.0, Carrier, vload_max);
  at(90.0, 90.0, Healthy);  // two cells away in both directions
  seed(8);
  infect_world(w);
  EXPECT_TRUE(drew(8, 0));
  for (const Person& p : w.population) EXPECT_EQ(p.contacts, 0.0);
}

TEST_F(TransmissionTest, TwoColumnsOverIsNeverTested) {
  at(19.0, 10.0, Carrier, vload_max);      // column 0
  Person& far = at(41.0, 10.0, Healthy);   // column 2, 22 away
  Person& near = at(39.0, 30.0, Healthy);  // column 1, row 1
  infect_world(w);
  EXPECT_EQ(far.contacts, 0.0);
  EXPECT_EQ(far.state, Healthy);
  EXPECT_EQ(near.contacts, 1.0);
}

TEST_F(TransmissionTest, InfectionsTakeEffectWithinTheSweep) {
  // Two strong infectors around one healthy person: the lower id infects it first,
  // after which it is Latent and the second never tests it.
  Person& first = at(50.0, 50.0, Carrier, vload_max);
  Person& second = at(50.0, 50.0, Carrier, vload_max);
  Person& target = at(50.0, 50.0, Healthy);
  Person& dormant = at(50.0, 50.0, Dormant);
  infect_world(w);
  EXPECT_EQ(target.state, Latent);
  EXPECT_EQ(target.contacts, 1.0);
  EXPECT_EQ(first.transmissions, 2u);
  EXPECT_EQ(second.transmissions, 1u);
  EXPECT_EQ(target.infections, 1u);
  // A Dormant person stays susceptible: both infect it in the same sweep.
  EXPECT_EQ(dormant.infections, 3u);
  EXPECT_EQ(dormant.state, Dormant);
  EXPECT_EQ(dormant.contacts, 2.0);
}

TEST_F(TransmissionTest, EachSweepSeesStatesAndPositionsAsTheyAreNow) {
  // Changes made between sweeps without moving anyone through a walk (so the grid
  // has no reason to file anyone again) still count at the next sweep.
  w.last_step = 0;  // probability 0: only the contacts tell which pairs were tested
  Person& infector = at(50.0, 50.0, Carrier, vload_max);
  Person& target = at(55.0, 50.0, Healthy);
  Person& latent = at(45.0, 50.0, Latent);
  infect_world(w);
  EXPECT_EQ(target.contacts, 1.0);
  EXPECT_EQ(latent.contacts, 0.0);

  target.pos = {50.0, 81.0};  // 31 away, still filed in its old cell
  latent.state = Dormant;     // susceptible now
  infect_world(w);
  EXPECT_EQ(target.contacts, 1.0);
  EXPECT_EQ(latent.contacts, 1.0);

  target.pos = {50.0, 79.5};
  infector.state = Latent;  // no longer infectious: nobody is tested
  infect_world(w);
  EXPECT_EQ(target.contacts, 1.0);
  EXPECT_EQ(latent.contacts, 1.0);
  infector.state = Recovered;
  infect_world(w);
  EXPECT_EQ(target.contacts, 2.0);
  EXPECT_EQ(latent.contacts, 2.0);
}

TEST_F(TransmissionTest, IsolatedPersonsTakeNoPart) {
  Person& sick = at(50.0, 50.0, Sick, vload_max);
  Person& healthy = at(50.0, 50.0, Healthy);
  Person& other = at(55.0, 50.0, Carrier, vload_max);
  isolate_person(w, sick);
  isolate_person(w, healthy);
  infect_world(w);
  infect_world_grid(w);
  EXPECT_EQ(sick.contacts, 0.0);
  EXPECT_EQ(healthy.contacts, 0.0);
  EXPECT_EQ(healthy.state, Healthy);
  EXPECT_EQ(other.contacts, 0.0);
}

World advanced_world(std::uint64_t s, int steps, double carrier_percent = 20.0,
                     double side = 300.0) {
  seed(s);
  reset_person_counter();
  RandomWorldOptions o;
  o.width = side;
  o.height = side;
  o.generator = person_generator(100.0, carrier_percent, false);
  World w = random_world(400, o);
  for (Person& p : w.population) init_time(0, p);
  for (int k = 0; k < steps; ++k) step(w, 100 * k);
  return w;
}

TEST_F(TransmissionTest, SweepOrdersTestTheSamePairs) {
  // Without a step length nothing is infected, so both sweeps count the same contacts:
  // with infectors few, as an epidemic starts, and with targets few, as at its height;
  // with a dozen persons around each infector, and with fifty, more than the step's
  // sweep gathers ahead of an infector's turn.
  const struct { double carriers, side; } cases[] = {{20.0, 300.0}, {80.0, 300.0}, {20.0, 150.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.carriers << "% carriers, side " << c.side);
    World a = advanced_world(21, 0, c.carriers, c.side);
    World b = advanced_world(21, 0, c.carriers, c.side);
    infect_world(a);
    infect_world_grid(b);
    double total = 0.0;
    for (std::size_t k = 0; k < a.population.size(); ++k) {
      EXPECT_EQ(a.population[k].contacts, b.population[k].contacts) << k;
      total += a.population[k].contacts;
    }
    EXPECT_GT(total, 0.0);
  }
}

TEST_F(TransmissionTest, GridSweepInfectsToo) {
  Person& p = at(40.0, 40.0, Carrier, vload_max);  // cell (2, 2)
  Person& q = at(39.99, 40.0, Healthy);            // cell (1, 2)
  infect_world_grid(w);
  EXPECT_EQ(q.state, Latent);
  EXPECT_EQ(p.transmissions, 1u);
}

TEST_F(TransmissionTest, FixedSeedRunsRepeatExactly) {
  set_debug(false);
  testing::internal::CaptureStdout();
  World a = advanced_world(42, 60);
  World b = advanced_world(42, 60);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.stats, b.stats);
  ASSERT_EQ(a.population.size(), b.population.size());
  for (std::size_t k = 0; k < a.population.size(); ++k) {
    const Person &p = a.population[k], &q = b.population[k];
    EXPECT_EQ(p.state, q.state);
    EXPECT_EQ(p.pos, q.pos);
    EXPECT_EQ(p.contacts, q.contacts);
    EXPECT_EQ(p.infections, q.infections);
    EXPECT_EQ(p.transmissions, q.transmissions);
  }
  unsigned transmissions = 0;
  for (const Person& p : a.population) transmissions += p.transmissions;
  EXPECT_GT(transmissions, 0u);  // the run did spread the disease
  set_debug(true);
  EXPECT_EQ(world_population(a), 400);
  stats::Stat counted = stats::make_stat(0);
  for (const Person& p : a.population) stats::incr_field(p.state, counted);
  EXPECT_EQ(counted, a.stats);
}

}  // namespace
}  // namespace rizuze

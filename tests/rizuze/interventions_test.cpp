#include "rizuze/interventions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

#include "dense_world.h"
#include "rizuze/construction.h"
#include "rizuze/disease.h"
#include "rizuze/startup.h"
#include "rizuze/step.h"
#include "threads.h"

namespace rizuze {
namespace {

constexpr int spd = 1000;
constexpr Time dt = 100;

class InterventionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset(1);
    set_debug(false);
  }
  void TearDown() override { set_debug(true); }

  // Steps from 0 through `days`, calling each(t) after every step.
  template <class Each>
  static void run(World& w, int days, Each&& each) {
    for (Time t = 0; t <= days * spd; t += dt) {
      step(w, t);
      each(t);
    }
  }
  static void run(World& w, int days) {
    run(w, days, [](Time) {});
  }

  static void expect_same(World& a, World& b) {
    EXPECT_EQ(a.stats, b.stats);
    ASSERT_EQ(a.log.size(), b.log.size());
    for (std::size_t k = 0; k < a.log.size(); ++k) ASSERT_EQ(a.log[k].counts, b.log[k].counts);
    ASSERT_EQ(a.population.size(), b.population.size());
    for (std::size_t k = 0; k < a.population.size(); ++k) {
      const Person &p = a.population[k], &q = b.population[k];
      ASSERT_EQ(print_person(p), print_person(q));
      ASSERT_EQ(p.pos, q.pos) << p.id;
      ASSERT_EQ(p.expected_transmissions, q.expected_transmissions) << p.id;
    }
  }
};

Intervention never_acting(InterventionKind kind, int variant) {
  Intervention i = default_intervention(kind);
  i.find = i.test = 1.0;
  i.factor = 0.1;
  i.out = i.in = 0.2;
  i.doses = 50;
  i.efficacy = 1.0;
  i.delay = 0;
  switch (variant) {
    case 0:  // starts after the run's end
      i.start = 1000;
      break;
    case 1:  // nobody complies
      i.share = 0.0;
      break;
    case 2:  // targets nobody
      i.min_age = 500;
      break;
  }
  if (kind == InterventionKind::vaccinate && variant == 1) {
    i.share = 1.0;
    i.doses = 0;  // gives no dose
  }
  return i;
}

// An intervention that never acts changes nothing of the run, whatever it would do.
TEST_F(InterventionsTest, NeverActingInterventionsLeaveTheRunAsItWas) {
  World base = dense_world(5);
  run(base, 12);
  ASSERT_GT(base.stats[Sick] + base.stats[Recovered] + base.stats[Dormant], 0);
  for (const auto kind :
       {InterventionKind::isolate, InterventionKind::trace, InterventionKind::distance,
        InterventionKind::masks, InterventionKind::vaccinate})
    for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " variant " + std::to_string(variant));
      World w = dense_world(5);
      // Tracing needs isolation to find anyone: give it one that finds nobody.
      std::vector<Intervention> list{never_acting(kind, variant)};
      if (kind == InterventionKind::trace)
        list.push_back(never_acting(InterventionKind::isolate, 0));
      set_interventions(w, list, 77);
      run(w, 12);
      expect_same(base, w);
      const InterventionTotals totals = intervention_totals(w);
      EXPECT_EQ(totals.isolated + totals.traced + totals.doses, 0);
      ASSERT_EQ(measure_rows(w).size(), 13u);
    }
}

// Found with certainty and at once, a Sick person leaves the grid at the first step of
// the day after it fell sick at the latest.
TEST_F(InterventionsTest, IsolationLeavesNoSickPersonInTheGridForMoreThanADay) {
  World w = dense_world(7);
  Intervention i = default_intervention(InterventionKind::isolate);
  const int start = 3;
  i.start = start;
  set_interventions(w, {i}, 1);
  std::map<unsigned, Time> sick_in_grid_since;
  Time longest = 0;
  run(w, 25, [&](Time t) {
    std::map<unsigned, Time> now;
    for (const Person* p : w.persons)
      if (p->state == Sick) {
        const auto it = sick_in_grid_since.find(p->id);
        now[p->id] = it == sick_in_grid_since.end() ? t : it->second;
        if (t >= (start + 1) * spd)
          longest = std::max(longest, t - std::max(now[p->id], start * spd));
      }
    sick_in_grid_since = std::move(now);
  });
  EXPECT_LE(longest, spd);
  const InterventionTotals totals = intervention_totals(w);
  EXPECT_GT(totals.isolated, 10);
  EXPECT_EQ(totals.traced, 0);
  EXPECT_EQ(measure_rows(w).back().isolated, static_cast<std::int64_t>(w.isolated_persons.size()));
}

// With full efficacy from the dose on, no vaccinated person is infected again, and a day's
// doses never exceed the persons who may have one.
TEST_F(InterventionsTest, FullyEfficientVaccinationProtectsAndNeverOverdoses) {
  World w = dense_world(9);
  Intervention i = default_intervention(InterventionKind::vaccinate);
  i.start = 2;
  i.doses = 40;
  i.efficacy = 1.0;
  i.delay = 0;
  i.order = DoseOrder::random;
  set_interventions(w, {i}, 3);
  std::map<unsigned, unsigned> infections_at_dose;
  std::int64_t eligible = 0;
  run(w, 30, [&](Time t) {
    if (t % spd == 0) {
      const MeasureRow& row = measure_rows(w).back();
      EXPECT_LE(row.doses, eligible) << "day " << row.day;
      if (row.day >= i.start) {
        EXPECT_EQ(row.doses, std::min<std::int64_t>(40, eligible));
      }
    }
    for (const unsigned id : vaccinated_ids(w)) {
      const Person* p = w.persons.find(id);
      ASSERT_NE(p, nullptr);
      const auto [it, fresh] = infections_at_dose.emplace(id, p->infections);
      if (!fresh) {
        EXPECT_EQ(p->infections, it->second) << "person " << id << " at " << t;
      }
    }
    // Who may have a dose at the next day's start.
    if ((t + dt) % spd == 0) {
      eligible = 0;
      const std::vector<unsigned> done = vaccinated_ids(w);
      for (const Person& p : w.population)
        eligible += (p.state == Healthy || p.state == Dormant) &&
                    !std::binary_search(done.begin(), done.end(), p.id);
    }
  });
  EXPECT_GT(infections_at_dose.size(), 200u);
  EXPECT_EQ(intervention_totals(w).doses, static_cast<std::int64_t>(infections_at_dose.size()));
  EXPECT_EQ(measure_rows(w).back().vaccinated, intervention_totals(w).doses);
}

// Tracing isolates the persons the found one met, and only them, and lets them out after
// its days.
TEST_F(InterventionsTest, TracingFindsThePersonsMetAndReleasesThemAfterItsDays) {
  World w = make_world(200.0, 200.0, spd, 10.0, {20.0, 20.0});
  reset_person_counter();
  // The index case carries the disease; its neighbour cannot catch it (relative age 1)
  // but is met at every step; the third stands far off.
  Person& index = add_person(w, create_person(40, Gender::male, 0.3, 0.95, 0.99, 0.0, Carrier,
                                              w.disease.vload_law, 0, {}, {}, 50.0, 50.0));
  Person& near = add_person(
      w, create_person(40, Gender::male, 0.3, 0.95, 0.99, 1.0, Healthy, {}, 0, {}, {}, 51.0, 50.0));
  Person& far = add_person(w, create_person(40, Gender::male, 0.3, 0.95, 0.99, 0.0, Healthy, {}, 0,
                                            {}, {}, 150.0, 150.0));
  Intervention isolate = default_intervention(InterventionKind::isolate);
  isolate.test = 1.0;
  isolate.start = 1;  // after the two have met
  Intervention trace = default_intervention(InterventionKind::trace);
  trace.days_back = 2;
  trace.days = 3;
  set_interventions(w, {isolate, trace}, 11);
  std::optional<int> found;
  run(w, 20, [&](Time t) {
    if (!found && index.isolated) found = t / spd;
  });
  ASSERT_TRUE(found) << "the index case was never found";
  ASSERT_GT(*found, 0);
  for (const MeasureRow& row : measure_rows(w)) {
    SCOPED_TRACE("day " + std::to_string(row.day));
    EXPECT_EQ(row.traced, row.day >= *found && row.day < *found + 3 ? 1 : 0);
  }
  EXPECT_FALSE(near.isolated);
  EXPECT_FALSE(far.isolated);
  const InterventionTotals totals = intervention_totals(w);
  EXPECT_EQ(totals.traced, 1);
  EXPECT_EQ(totals.isolated, 2);
}

// Every kind of intervention at once gives the same run on any number of threads: the
// rate factors are read by the sweep's threads, the contacts noted in its ordered pass,
// and the persons who stand still are left where they are by both updates.
TEST_F(InterventionsTest, EveryKindGivesTheSameRunOnAnyNumberOfThreads) {
  auto make = [](World& w) {
    w = dense_world(8);
    Intervention isolate = default_intervention(InterventionKind::isolate);
    isolate.test = 0.5;
    Intervention trace = default_intervention(InterventionKind::trace);
    Intervention distance = default_intervention(InterventionKind::distance);
    distance.share = 0.5;
    distance.factor = 0.3;
    Intervention masks = default_intervention(InterventionKind::masks);
    masks.share = 0.6;
    Intervention vaccinate = default_intervention(InterventionKind::vaccinate);
    vaccinate.doses = 20;
    set_interventions(w, {isolate, trace, distance, masks, vaccinate}, 21);
  };
  const int before = threads();
  set_threads(1);
  World one;
  make(one);
  run(one, 15);
  for (const int n : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    set_threads(n);
    World many;
    make(many);
    run(many, 15);
    expect_same(one, many);
    const InterventionTotals a = intervention_totals(one), b = intervention_totals(many);
    EXPECT_EQ(a.traced, b.traced);
    EXPECT_EQ(a.isolated, b.isolated);
    EXPECT_EQ(a.doses, b.doses);
  }
  set_threads(before);
  EXPECT_GT(intervention_totals(one).traced, 0);
}

// The days a trigger is on, for series of the measure read day by day.
TEST(TriggerDays, SwitchesOnAboveAndOffBelowAfterItsLeastDays) {
  struct Case {
    const char* what;
    Trigger trigger;
    std::vector<double> measure;
    std::vector<bool> on;
  };
  const Case cases[] = {
      {"never above", {TriggerMeasure::sick, 0.1, 0.05, 0}, {0, 0.05, 0.1, 0.1}, {0, 0, 0, 0}},
      {"on above, off below",
       {TriggerMeasure::sick, 0.1, 0.05, 0},
       {0, 0.2, 0.3, 0.07, 0.04, 0.08, 0.11},
       {0, 1, 1, 1, 0, 0, 1}},
      {"at the thresholds themselves it holds",
       {TriggerMeasure::sick, 0.1, 0.05, 0},
       {0.1, 0.2, 0.05, 0.049},
       {0, 1, 1, 0}},
      {"min_days keeps it on",
       {TriggerMeasure::infected, 0.1, 0.05, 3},
       {0.2, 0.0, 0.0, 0.0, 0.0},
       {1, 1, 1, 0, 0}},
      {"min_days keeps it off",
       {TriggerMeasure::sick, 0.1, 0.05, 2},
       {0.2, 0.0, 0.0, 0.3, 0.3, 0.3},
       {1, 1, 0, 0, 1, 1}},
      {"on at once: no switch before the first",
       {TriggerMeasure::sick, 0.1, 0.05, 5},
       {0.0, 0.0, 0.0, 0.3},
       {0, 0, 0, 1}},
      {"equal thresholds",
       {TriggerMeasure::sick, 0.1, 0.1, 0},
       {0.11, 0.1, 0.09, 0.1, 0.2},
       {1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trigger_days(c.trigger, c.measure), c.on);
  }
}

// A threshold in a world: the on days follow the share of sick persons day by day.
TEST_F(InterventionsTest, ThresholdFollowsTheMeasureOfTheWorld) {
  World w = dense_world(5);
  Intervention i = default_intervention(InterventionKind::distance);
  i.share = 0.0;  // acts on nobody, so the measure is the baseline's
  i.trigger = Trigger{TriggerMeasure::sick, 0.02, 0.01, 2};
  set_interventions(w, {i}, 1);
  std::vector<double> sick;
  run(w, 30, [&](Time t) {
    if ((t + dt) % spd != 0) return;
    // What the first step of the next day reads.
    const double living = static_cast<double>(stats::fields_total(w.stats) - w.stats[Dead]);
    sick.push_back((w.stats[Sick] + w.stats[Critical]) / living);
  });
  sick.insert(sick.begin(), 0.0);  // day 0 reads the world as made: nobody sick
  const std::vector<bool> expected = trigger_days(*i.trigger, sick);
  ASSERT_EQ(measure_rows(w).size(), expected.size());
  int days_on = 0;
  for (std::size_t d = 0; d < expected.size(); ++d) {
    EXPECT_EQ(measure_rows(w)[d].on[0], expected[d]) << "day " << d;
    days_on += expected[d];
  }
  EXPECT_GT(days_on, 0);
  EXPECT_EQ(intervention_totals(w).days_on[0], days_on);
}

// Distancing with a factor of 0 stops every infection while it is on; masks lower the
// expected number of infections.
TEST_F(InterventionsTest, RateFactorsLowerInfections) {
  auto infections = [&](std::vector<Intervention> list) {
    World w = dense_world(21);
    if (!list.empty()) set_interventions(w, list, 5);
    run(w, 4);
    double n = 0;
    for (const Person& p : w.population) n += p.expected_transmissions;
    return n;
  };
  const double base = infections({});
  Intervention stop = default_intervention(InterventionKind::distance);
  stop.factor = 0.0;
  EXPECT_EQ(infections({stop}), 0.0);
  Intervention masks = default_intervention(InterventionKind::masks);
  masks.out = masks.in = 0.3;
  EXPECT_LT(infections({masks}), base);
}

TEST_F(InterventionsTest, BuildingBlocksIsolateReadmitAndVaccinate) {
  World w = dense_world(3);
  const unsigned a = w.population[0].id, b = w.population[1].id;
  isolate_ids(w, {a, b, 999999});
  EXPECT_TRUE(w.population[0].isolated);
  EXPECT_TRUE(w.population[1].isolated);
  run(w, 3);
  EXPECT_TRUE(w.population[0].isolated) << "isolated by hand: stays out until readmitted";
  readmit_ids(w, {a});
  EXPECT_FALSE(w.population[0].isolated);
  EXPECT_TRUE(w.population[1].isolated);
  vaccinate_ids(w, {a, a}, 0.5);
  EXPECT_EQ(vaccinated_ids(w), std::vector<unsigned>{a});
  EXPECT_EQ(intervention_totals(w).doses, 1);
  EXPECT_THROW(vaccinate_ids(w, {b}, 1.5), ParameterError);
}

TEST(InterventionFields, SettingChecksRangesAndNames) {
  Intervention i = default_intervention(InterventionKind::isolate);
  set_intervention_field(i, "find", 0.25);
  EXPECT_EQ(i.find, 0.25);
  set_intervention_field(i, "max_days", std::numeric_limits<double>::infinity());
  EXPECT_EQ(i.max_days, never);
  struct Bad {
    const char* field;
    double value;
    const char* says;
  };
  for (const Bad& bad :
       {Bad{"find", 1.5, "find must be from 0 to 1"},
        Bad{"share", -0.1, "share must be from 0 to 1"},
        Bad{"delay", -1, "delay must be at least 0"}, Bad{"delay", 1.5, "whole number"},
        Bad{"start", std::numeric_limits<double>::infinity(), "start must be"},
        Bad{"finde", 1, "did you mean \"find\""},
        Bad{"efficacy", 1, "unknown field \"efficacy\" for isolate"}}) {
    try {
      set_intervention_field(i, bad.field, bad.value);
      ADD_FAILURE() << bad.field << " = " << bad.value << " was taken";
    } catch (const ParameterError& e) {
      EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
    }
  }
  Intervention both = default_intervention(InterventionKind::masks);
  both.start = 4;
  set_intervention_field(both, "on_above", 0.1);
  EXPECT_THROW(check_intervention(both), ParameterError);
  Intervention crossed = default_intervention(InterventionKind::masks);
  set_intervention_field(crossed, "on_above", 0.1);
  set_intervention_field(crossed, "off_below", 0.2);
  EXPECT_THROW(check_intervention(crossed), ParameterError);
  Intervention early = default_intervention(InterventionKind::masks);
  early.start = 5;
  early.end = 4;
  EXPECT_THROW(check_intervention(early), ParameterError);
  EXPECT_THROW(check_interventions({i, i}), ParameterError);
}

}  // namespace
}  // namespace rizuze

#include "rizuze/step.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dense_world.h"
#include "motion.h"
#include "rizuze/construction.h"
#include "rizuze/disease.h"
#include "rizuze/log.h"
#include "rizuze/movement.h"
#include "rizuze/startup.h"
#include "rizuze/transmission.h"
#include "threads.h"

namespace rizuze {
namespace {

class StepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset(1);
    set_debug(false);
  }
  void TearDown() override { set_debug(true); }

  // A world large enough for every thread of a step to take runs of it.
  static World large_world(std::uint64_t s) { return seeded_world(s, 6000, 1200.0, 98.0, 10.0); }

  static void expect_same(World& a, World& b) {
    EXPECT_EQ(a.stats, b.stats);
    EXPECT_EQ(a.last_time, b.last_time);
    EXPECT_EQ(a.last_step, b.last_step);
    ASSERT_EQ(a.log.size(), b.log.size());
    ASSERT_EQ(a.population.size(), b.population.size());
    for (std::size_t k = 0; k < a.population.size(); ++k) {
      const Person &p = a.population[k], &q = b.population[k];
      ASSERT_EQ(print_person(p), print_person(q));
      ASSERT_EQ(p.pos, q.pos) << p.id;  // all the bits, not the two decimals printed
      ASSERT_EQ(p.expected_transmissions, q.expected_transmissions) << p.id;
      ASSERT_EQ(time_series::value(p.immunity.curve), time_series::value(q.immunity.curve));
    }
    EXPECT_EQ(a.grid.cell, b.grid.cell);
    EXPECT_EQ(a.grid.changes, b.grid.changes);
  }

  // The infections of a run so far.
  static unsigned transmissions(const World& w) {
    unsigned n = 0;
    for (const Person& p : w.population) n += p.transmissions;
    return n;
  }
};

// The step's sweep works on what the world update prepared as it went; it must give
// what a sweep preparing everything afresh gives, step after step, with the same draws.
TEST_F(StepTest, StepIsTheWorldUpdateThenTheInfectionSweep) {
  World a = dense_world(5);
  World b = dense_world(5);
  for (Time t = 0; t <= 6000; t += 100) {
    seed(1000 + t);
    step(a, t);
    const double next_a = random_float(1.0);
    seed(1000 + t);
    update_world(b, t);
    infect_world(b);
    EXPECT_EQ(random_float(1.0), next_a) << "t = " << t;
  }
  expect_same(a, b);
  // The run had something to compare: infections, and persons in every course.
  EXPECT_GT(stats::get_field(Sick, a.stats) + stats::get_field(Recovered, a.stats), 0);
  EXPECT_GT(transmissions(a), 50u);
}

// An agenda may change any person, also one the update has already passed: the sweep
// must then see the world as it is after the update, not as the update left each person.
TEST_F(StepTest, AgendasThatChangeOthersAreSeenByTheSweep) {
  auto world_with_agenda = [](World& w) {
    // Person 1, Healthy, is made a carrier at full load by the agenda of the last person,
    // after the update has passed it; person 2 stands next to it.
    w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
    Person& one = add_person(w, create_person(30, Gender::male, 0.9, 0.95, 0.99, 0.0, Healthy, {},
                                              0, {}, {}, 50.0, 50.0));
    add_person(w, create_person(30, Gender::male, 0.9, 0.95, 0.99, 0.0, Healthy, {}, 0, {}, {},
                                52.0, 50.0));
    Person* first = &one;
    World* world = &w;
    add_person(w, create_person(
                      30, Gender::male, 0.9, 0.95, 0.99, 0.0, Healthy, {}, 0, {},
                      [first, world](Time t) {
                        if (t != 100) return;
                        set_state_stat(*first, Carrier, world->stats);
                        set_vload(*first, [](Time) { return vload_max; });
                      },
                      90.0, 90.0));
  };
  reset_person_counter();
  World a, b;
  world_with_agenda(a);
  reset_person_counter();
  world_with_agenda(b);
  for (Time t : {0, 100}) {
    seed(9);
    step(a, t);
    seed(9);
    update_world(b, t);
    infect_world(b);
  }
  expect_same(a, b);
  EXPECT_EQ(a.persons.find(2)->contacts, 1.0);  // met by the carrier the agenda made
}

// The threads of a step find in parallel only what needs no draw: any count of them gives
// the world and the generator that one thread gives, step after step. The world is large
// enough for every thread to take runs of it, and an agenda halfway through the map changes
// a person further on, which the threads must leave to the ordered update.
TEST_F(StepTest, AnyThreadCountGivesTheSameWorldAndDraws) {
  const int before = threads();
  auto make = [](World& w) {
    w = large_world(17);
    Person* later = w.persons.items()[5000];
    World* world = &w;
    w.persons.items()[3000]->agenda = [later, world](Time t) {
      if (t != 2000) return;
      // Moved by something other than its walk, and made a carrier.
      later->motion = nullptr;
      later->pos = Position{later->pos.x / 2.0, later->pos.y};
      set_state_stat(*later, Carrier, world->stats);
      set_vload(*later, [](Time) { return vload_max; });
    };
  };
  // The update as its definition says, one person after the other, then the sweep.
  auto reference_step = [](World& w, Time t) {
    if (!w.last_time) {
      init_world(w, t);
    } else {
      w.last_step = t - *w.last_time;
      w.last_time = t;
    }
    for (PersonMap* map : {&w.persons, &w.isolated_persons}) {
      const std::vector<Person*> persons = map->items();
      for (Person* p : persons) {
        if (p->agenda) p->agenda(t);
        update_pos(w, t, *p);
        update_state(w, t, *p);
      }
    }
    push_log(w);
    infect_world(w);
  };
  World one;
  make(one);
  set_threads(1);
  std::vector<double> draws;
  for (Time t = 0; t <= 4000; t += 100) {
    reference_step(one, t);
    draws.push_back(random_float(1.0));
  }
  for (const int n : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    World many;
    make(many);
    set_threads(n);
    for (Time t = 0; t <= 4000; t += 100) {
      step(many, t);
      ASSERT_EQ(random_float(1.0), draws[static_cast<std::size_t>(t / 100)]) << "t = " << t;
    }
    expect_same(one, many);
  }
  set_threads(before);
  EXPECT_GT(transmissions(one), 100u);
}

// The threads leave some persons to the step's ordered part whole, and the sweep must list
// them where they stand among the others: walkers whose walk is not kept in a box draw
// their segments in the middle of the other walkers' draws and are folded back into the
// map when they leave it, and a sick infector carried off by hand is not filed in the
// cell of its position. Any count of threads must give the world and the draws of one,
// whether the update takes the map in one round or, while an agenda is held somewhere in
// the process, in several.
TEST_F(StepTest, ThreadsListThePersonsLeftToTheOrderedPartWhereTheyStand) {
  const int before = threads();
  auto make = [](World& w) {
    w = large_world(23);
    for (std::size_t k = 0; k < w.population.size(); k += 97) {
      Person& p = w.population[k];
      p.motion = motion::brownian(motion::Inside([](Position) { return true; }), p.pos, 60.0, 300);
    }
  };
  auto run = [](World& w) {
    std::vector<double> draws;
    for (Time t = 0; t <= 4000; t += 100) {
      step(w, t);
      draws.push_back(random_float(1.0));
      for (Person& p : w.population)
        if (p.state == Sick) {
          p.pos = Position{p.pos.y, p.pos.x};
          break;
        }
    }
    return draws;
  };
  World one;
  make(one);
  set_threads(1);
  const std::vector<double> draws = run(one);
  for (const bool agenda_held : {false, true})
    for (const int n : {2, 3, 8}) {
      SCOPED_TRACE(std::to_string(n) + " threads" + (agenda_held ? ", an agenda held" : ""));
      const Agenda held = agenda_held ? Agenda([](Time) {}) : Agenda();
      World many;
      make(many);
      set_threads(n);
      EXPECT_EQ(run(many), draws);
      expect_same(one, many);
    }
  set_threads(before);
  EXPECT_GT(transmissions(one), 100u);
}

// A world first seen at a time other than 0 (the live view starts at the clock's first
// reading) is initialised there by its first step, which still moves everyone.
TEST_F(StepTest, FirstStepInitialisesTheWorldAtItsTime) {
  World w = dense_world(3);
  const auto healthy = stats::get_field(Healthy, w.stats);
  step(w, 2500);
  EXPECT_EQ(w.last_time, 2500);
  EXPECT_FALSE(w.last_step.has_value());
  for (const LogEntry& e : w.log) EXPECT_EQ(e.day, 2.5);
  for (const Person& p : w.population) ASSERT_EQ(p.time, 2500);
  // A step of no known length infects nobody.
  EXPECT_EQ(stats::get_field(Healthy, w.stats), healthy);
  step(w, 2600);
  EXPECT_EQ(w.last_step, 100);
}

}  // namespace
}  // namespace rizuze

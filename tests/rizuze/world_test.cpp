#include "rizuze/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rizuze/construction.h"
#include "rizuze/movement.h"

namespace rizuze {
namespace {

Person make_person(double x, double y, HealthState s = Healthy) {
  return create_person(30, Gender::female, 0.65, 0.85, 0.95, 0.3, s, {}, 0, {}, {}, x, y);
}

template <class Set>
std::vector<unsigned> ids_of(const Set& s) {
  std::vector<unsigned> out;
  for (const Person* p : s) out.push_back(p->id);
  return out;
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed(1);
    reset_person_counter();
    set_debug(true);
  }
  void TearDown() override { set_debug(true); }
};

TEST_F(WorldTest, PersonSetKeepsAscendingIdsAndIgnoresAbsentErase) {
  std::deque<Person> people;
  for (unsigned id : {5u, 2u, 9u, 1u, 7u}) {
    people.emplace_back();
    people.back().id = id;
  }
  PersonSet s;
  for (Person& p : people) s.insert(&p);
  s.insert(&people[0]);  // already there: still one element
  EXPECT_EQ(ids_of(s), (std::vector<unsigned>{1, 2, 5, 7, 9}));
  s.erase(4);
  EXPECT_EQ(s.size(), 5u);
  s.erase(5);
  EXPECT_EQ(ids_of(s), (std::vector<unsigned>{1, 2, 7, 9}));
  EXPECT_EQ(s.find(7), &people[4]);
  EXPECT_EQ(s.find(5), nullptr);
  EXPECT_FALSE(s.contains(3));
}

// A large population takes its later blocks from chunks of memory of another kind: every
// person keeps its slot and address as it grows past them, and moving the population
// hands over both kinds. A population told its size maps a shorter last chunk, and still
// grows past the size it was told.
TEST_F(WorldTest, PopulationKeepsItsPersonsInPlaceAsItGrows) {
  constexpr unsigned n = 60000;  // well past the blocks allocated one by one
  std::size_t mapped_unreserved = 0;
  for (const unsigned reserved : {0u, 45000u, n}) {
    SCOPED_TRACE(reserved);
    Population pop;
    pop.reserve(reserved);
    std::vector<const Person*> where;
    std::size_t mapped_at_reserved = 0;
    for (unsigned k = 0; k < n; ++k) {
      Person p;
      p.id = k + 1;
      p.pos = {static_cast<double>(k), 1.0};
      where.push_back(&pop.push_back(std::move(p)));
      if (k + 1 == reserved) mapped_at_reserved = pop.mapped_bytes();
    }
    if (reserved == 0) {
      mapped_unreserved = pop.mapped_bytes();
    } else if (reserved == n) {
      EXPECT_LT(pop.mapped_bytes(), mapped_unreserved);
    } else {
      EXPECT_GT(pop.mapped_bytes(), mapped_at_reserved);
    }
    Population moved(std::move(pop));
    EXPECT_TRUE(pop.empty());
    EXPECT_EQ(pop.mapped_bytes(), 0u);
    ASSERT_EQ(moved.size(), n);
    EXPECT_TRUE(moved.ids_ascending());
    for (unsigned k = 0; k < n; ++k) {
      ASSERT_EQ(&moved[k], where[k]) << k;
      ASSERT_EQ(moved[k].id, k + 1);
      ASSERT_EQ(moved[k].pos.x, static_cast<double>(k));
    }
    Population again;
    again = std::move(moved);
    EXPECT_EQ(&again.back(), where.back());
    while (again.size() > n / 2) again.pop_back();
    EXPECT_EQ(again.back().id, n / 2);
  }
}
TEST_F(WorldTest, GridCellsAndNeighbourhoods) {
  // A 5 x 4 grid with one person per cell, filed in an order unrelated to the ids.
  World w = make_world(90.0, 70.0, 1000, 10.0, {20.0, 20.0});
  ASSERT_EQ(w.grid.nx, 5);
  ASSERT_EQ(w.grid.ny, 4);
  for (int j = w.grid.ny - 1; j >= 0; --j)
    for (int i = w.grid.nx - 1; i >= 0; --i)
      add_person(w, make_person(20.0 * i + 1.0, 20.0 * j + 1.0));

  for (auto [i, j] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 4}, {-1000, 2000}})
    EXPECT_TRUE(get_cell(w, i, j).empty()) << i << "," << j;
  EXPECT_EQ(get_cell(w, 2, 3).size(), 1u);

  struct Case {
    int i, j;
    std::size_t cells;
  };
  for (const Case& c : {Case{0, 0, 4}, Case{4, 3, 4}, Case{0, 2, 6}, Case{2, 0, 6}, Case{4, 1, 6},
                        Case{2, 1, 9}, Case{3, 2, 9}, Case{-1, -1, 1}, Case{-2, 0, 0},
                        Case{std::numeric_limits<int>::min(), 0, 0}}) {
    const PersonSet n = get_neighbors(w, c.i, c.j);
    EXPECT_EQ(n.size(), c.cells) << c.i << "," << c.j;
    const auto ids = ids_of(n);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  }
}

TEST_F(WorldTest, CellIndexAndInsideAtTheBorders) {
  World w = make_world(1000.0, 1000.0, 1000, 10.0, {20.0, 20.0});
  EXPECT_EQ(cell_index(w, {1000.0, 1000.0}), (std::pair{50, 50}));
  EXPECT_EQ(w.grid.nx - 1, 50);
  EXPECT_TRUE(is_inside(w, {1000.0, 0.0}));
  EXPECT_EQ(cell_index(w, {-0.5, 39.9}), (std::pair{0, 1}));
  EXPECT_FALSE(is_inside(w, {-0.5, 39.9}));
  EXPECT_FALSE(is_inside(w, {1000.0, 1000.0001}));
  EXPECT_FALSE(is_inside(w, {std::nan(""), 1.0}));
  // A position no int can index lands outside every grid instead of overflowing.
  const auto far = cell_index(w, {std::nan(""), 1e300});
  EXPECT_LT(far.first, 0);
  EXPECT_LT(far.second, 0);
}

TEST_F(WorldTest, PowerTable) {
  EXPECT_TRUE(std::isnan(pwr(0, 0.0)));
  struct Case {
    int n;
    double x, expected;
  };
  for (const Case& c :
       {Case{-1, 0.0, std::numeric_limits<double>::infinity()}, Case{3, 0.0, 0.0},
        Case{0, 5.0, 1.0}, Case{-2, 2.0, 0.25}, Case{5, 2.0, 32.0}, Case{10, 2.0, 1024.0},
        Case{3, -2.0, -8.0}, Case{1, 7.5, 7.5}, Case{std::numeric_limits<int>::min(), 1.0, 1.0}})
    EXPECT_EQ(pwr(c.n, c.x), c.expected) << c.n << " " << c.x;
  EXPECT_EQ(sq(-3.0), 9.0);
}

TEST_F(WorldTest, PrintPersonRowBeforeAndAfterPlacement) {
  World w = make_world(1000.0, 1000.0, 1000, 10.0, {20.0, 20.0});
  Person p =
      create_person(34, Gender::female, 0.58, 0.78, 0.78, 0.34, Healthy, {}, 0, {}, {}, 12.5, 3.0);
  EXPECT_EQ(print_person(p), "1,34,female,(12.50; 3.00),Healthy,0.000,0.78,0.0,0.0,0,0,true");
  Person& placed = add_person(w, std::move(p));
  EXPECT_EQ(print_person(placed), "1,34,female,(12.50; 3.00),Healthy,0.000,0.78,0.0,0.0,0,0,false");

  Person q = create_person(
      80, Gender::other, 0.5, 0.6, 0.7, 0.8, Carrier, [](Time) { return 0.61234; }, 0, {}, {}, -1.0,
      1e7);
  q.contacts = 12.0;
  q.expected_transmissions = 0.25;
  q.transmissions = 3;
  EXPECT_EQ(print_person(q),
            "2,80,other,(-1.00; 10000000.00),Carrier,0.612,0.70,12.0,0.2,3,1,true");
  EXPECT_STREQ(print_gender(Gender::male), "male");
  EXPECT_EQ(pos_to_string({1e300, 0.0}).size(), 312u);  // no truncation of huge coordinates
}

TEST_F(WorldTest, DaysSurfaceAndDensity) {
  World w = random_world(1000);
  EXPECT_EQ(get_days(w), 0.0);
  w.last_time = 2500;
  EXPECT_EQ(get_days(w), 2.5);
  EXPECT_EQ(world_surface(w), 10000.0);
  EXPECT_EQ(world_population(w), 1000);
  EXPECT_EQ(world_density(w), 100000.0);
  EXPECT_EQ(world_size(w), (std::pair{1000.0, 1000.0}));
  EXPECT_EQ(location(*w.persons.find(1)),
            (std::pair{w.persons.find(1)->pos.x, w.persons.find(1)->pos.y}));
}

TEST_F(WorldTest, IterationOrders) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  // ids 1..4: placed so that grid order differs from id order.
  Person& a = add_person(w, make_person(50.0, 50.0));  // cell (2,2)
  Person& b = add_person(w, make_person(1.0, 90.0));   // cell (0,4)
  add_person(w, make_person(1.0, 1.0));                // cell (0,0)
  add_person(w, make_person(50.0, 51.0));              // cell (2,2)
  isolate_person(w, a);
  isolate_person(w, b);

  std::vector<unsigned> seen;
  iter_world([&](Person& p) { seen.push_back(p.id); }, w);
  EXPECT_EQ(seen, (std::vector<unsigned>{3, 4, 1, 2}));

  unisolate_person(w, b);
  seen.clear();
  iter_world_grid([&](Person& p) { seen.push_back(p.id); }, w);
  EXPECT_EQ(seen, (std::vector<unsigned>{3, 2, 4}));
}

TEST_F(WorldTest, IterWorldVisitsTheMapsAsTheyStandWhenReached) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  for (int k = 0; k < 3; ++k) add_person(w, make_person(10.0 * k, 10.0));
  std::vector<unsigned> seen;
  // Isolating during the sweep: the free persons are those of the call, and the
  // isolated map is read after them.
  iter_world(
      [&](Person& p) {
        seen.push_back(p.id);
        if (p.id == 1) isolate_person(w, *w.persons.find(3));
      },
      w);
  EXPECT_EQ(seen, (std::vector<unsigned>{1, 2, 3, 3}));
}

TEST_F(WorldTest, IterWorldGridVisitsEachCellAsItStandsWhenReached) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  Position to_a{50.0, 5.0}, to_b{5.0, 5.0};
  // 1 in (0, 0) and 2 in (1, 0); visiting 1 sends it on to (2, 0), visiting 2 sends it
  // back to (0, 0), which the sweep has already passed.
  Person& a = add_person(w, create_person(
                                30, Gender::female, 0.65, 0.85, 0.95, 0.3, Healthy, {}, 0,
                                [&](int) { return to_a; }, {}, 5.0, 5.0));
  Person& b = add_person(w, create_person(
                                30, Gender::female, 0.65, 0.85, 0.95, 0.3, Healthy, {}, 0,
                                [&](int) { return to_b; }, {}, 25.0, 5.0));
  std::vector<unsigned> seen;
  iter_world_grid(
      [&](Person& p) {
        seen.push_back(p.id);
        update_pos(w, static_cast<Time>(seen.size()), p);
      },
      w);
  EXPECT_EQ(seen, (std::vector<unsigned>{1, 2, 1}));
  EXPECT_EQ(ids_of(get_cell(w, 0, 0)), (std::vector<unsigned>{b.id}));
  EXPECT_EQ(ids_of(get_cell(w, 2, 0)), (std::vector<unsigned>{a.id}));
}

// Every cell must hold exactly the free persons whose position it contains, by ascending
// id, whatever sequence of moves, additions and isolations led there.
void expect_grid_matches_positions(const World& w) {
  std::vector<std::vector<unsigned>> want(w.grid.cell_count());
  for (const Person* p : w.persons) {
    auto [i, j] = cell_index(w, p->pos);
    ASSERT_TRUE(is_inside(w, p->pos));
    want[static_cast<std::size_t>(i) * w.grid.ny + j].push_back(p->id);
  }
  for (int i = 0; i < w.grid.nx; ++i)
    for (int j = 0; j < w.grid.ny; ++j)
      ASSERT_EQ(ids_of(get_cell(w, i, j)), want[static_cast<std::size_t>(i) * w.grid.ny + j])
          << i << "," << j;
}

TEST_F(WorldTest, GridFollowsMovesAdditionsAndIsolations) {
  RandomWorldOptions o;
  o.width = 200.0;
  o.height = 120.0;
  // Ids one after the other, as a world usually has them, and ids far apart, as when
  // several worlds are built at once.
  for (const unsigned gap : {0u, 5000u}) {
    World w = random_world(0, o);
    for (int k = 0; k < 300; ++k) {
      reset_person_counter(person_counter() + (k % 3 == 0 ? gap : 0));
      add_person(w, default_generator(w));
    }
    set_debug(false);
    for (Time t = 0; t <= 3000; t += 100) {
      for (Person* p : w.persons) update_pos(w, t, *p);
      // Read the grid only some of the time, so that several rounds of moves pile up.
      if (t % 300 == 0) expect_grid_matches_positions(w);
      if (t == 1000)
        for (std::size_t k = 19; k < 300; k += 20) isolate_person(w, w.population[k]);
      if (t == 2000) {
        unisolate_person(w, w.population[39]);
        add_person(w, default_generator(w));
      }
    }
    expect_grid_matches_positions(w);
    set_debug(true);
    EXPECT_EQ(world_population(w), 301);
    // A moved world keeps filing its own persons.
    World v(std::move(w));
    for (Person* p : v.persons) update_pos(v, 3100, *p);
    expect_grid_matches_positions(v);
    w = std::move(v);
    for (Person* p : w.persons) update_pos(w, 3200, *p);
    expect_grid_matches_positions(w);
    EXPECT_EQ(world_population(w), 301);
  }
}

TEST_F(WorldTest, ConsistencyCheckAcceptsIsolatedPersons) {
  World w = random_world(50);
  isolate_person(w, *w.persons.find(10));
  isolate_person(w, *w.persons.find(20));
  EXPECT_EQ(world_population(w), 50);
  EXPECT_EQ(w.persons.size(), 48u);
}

using WorldDeathTest = WorldTest;

TEST_F(WorldDeathTest, ConsistencyCheckStopsOnARealMismatch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  World w = random_world(5);
  // A person lost from its cell while still counted as free.
  Person* p = w.persons.find(3);
  const int cell = w.grid.cell[p->slot];
  w.grid.cell[p->slot] = -1;
  EXPECT_DEATH(world_population(w), "Assertion failed at .*world\\.cpp:[0-9]+");
  set_debug(false);
  EXPECT_EQ(world_population(w), 5);  // skipped without the debug flag
  set_debug(true);
  w.grid.cell[p->slot] = cell;
  EXPECT_EQ(world_population(w), 5);
  stats::incr_field(Dead, w.stats);  // counters out of step with the maps
  EXPECT_DEATH(world_population(w), "Assertion failed at .*world\\.cpp:[0-9]+");
}

TEST_F(WorldTest, PrFollowsTheDebugFlag) {
  testing::internal::CaptureStdout();
  pr("Person #%u is %s", 7u, "Sick");
  set_debug(false);
  pr("hidden %d", 1);
  EXPECT_FALSE(debug());
  set_debug(true);
  pr("plain");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Person #7 is Sick\nplain\n");
}

TEST_F(WorldTest, Options) {
  std::optional<int> none, some = 4;
  int got = 0;
  do_option([&](int v) { got = v; }, none);
  EXPECT_EQ(got, 0);
  do_option([&](int v) { got = v; }, some);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(remove_option(some), 4);
  try {
    remove_option(none);
    FAIL() << "no failure";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "remove_option");
  }
}

TEST_F(WorldTest, SetVloadAnchorsTheLawAtThePersonsTime) {
  Person p = make_person(0.0, 0.0);
  p.time = 700;
  set_vload(p, [](Time t) { return t * 0.001; });
  EXPECT_EQ(p.vload.origin, 700);
  EXPECT_EQ(time_series::value(p.vload), 0.0);
  EXPECT_DOUBLE_EQ(time_series::compute(p.vload, 1200), 0.5);
}

}  // namespace
}  // namespace rizuze

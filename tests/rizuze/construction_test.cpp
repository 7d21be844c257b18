/*
 * Tests how worlds and persons are built and filed. make_world and random_world set the grid size,
 * the disease laws and empty containers. Persons take ids from a global counter that keeps
 * counting across worlds. random_gender, random_person and random_walk make their random draws in
 * a fixed order, which the tests replay by hand from the same seed. add_person, isolate_person and
 * unisolate_person keep the population, the persons map, the cells and the stats in step.
 */
#include "rizuze/construction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "proba.h"
#include "rizuze/disease.h"

namespace rizuze {
namespace {

class ConstructionTest : public ::testing::Test {
 protected:
  // Each test starts from seed 11 and a counter at zero, so the first person created gets id 1.
  void SetUp() override {
    seed(11);
    reset_person_counter();
    set_debug(true);
  }
};

double dist(Position a, Position b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST_F(ConstructionTest, DefaultWorld) {
  World w = random_world(0);
  EXPECT_EQ(w.cell_width, 20.0);
  EXPECT_EQ(w.cell_height, 20.0);
  EXPECT_EQ(w.grid.nx, 51);
  EXPECT_EQ(w.grid.ny, 51);
  EXPECT_EQ(w.grid.cell_count(), 51u * 51u);
  EXPECT_EQ(w.disease.spread, 30.0);
  EXPECT_EQ(w.steps_per_day, 1000);
  EXPECT_FALSE(w.last_time);
  EXPECT_FALSE(w.last_step);
  EXPECT_TRUE(w.persons.empty());
  EXPECT_TRUE(w.isolated_persons.empty());
  EXPECT_EQ(w.stats, stats::make_stat(0));
  for (int i = 0; i < w.grid.nx; ++i)
    for (int j = 0; j < w.grid.ny; ++j) EXPECT_TRUE(get_cell(w, i, j).empty());
  // The disease's laws are those of the course, for this world's day length.
  EXPECT_EQ(w.disease.vload_law(9000), cov2_load(1000)(9000));
  immunity::ImmunityProfile got = w.disease.immunity_law(300);
  // The default disease's immunity profile matches immunity::make for a 1000-step day, decay 15,
  // peak 10 and residual 0.8, anchored at 300, and both curves must agree at time 10300.
  immunity::ImmunityProfile want = immunity::make(1000, 15.0, 10.0, 0.8, 300);
  EXPECT_EQ(got.residual, 0.8);
  EXPECT_EQ(got.peak_days, 10.0);
  EXPECT_EQ(got.decay_days, 15.0);
  EXPECT_EQ(time_series::compute(got.curve, 10300), time_series::compute(want.curve, 10300));

  RandomWorldOptions o;
  o.width = 90.0;
  o.height = 45.0;
  o.range = 5.0;
  o.steps_per_day = 24;
  World v = random_world(0, o);
  EXPECT_EQ(v.grid.nx, 10);
  EXPECT_EQ(v.grid.ny, 5);
  EXPECT_EQ(v.disease.spread, 15.0);
  // The expected sizes fit floor(extent / cell) + 1 cells per axis: 90 / 30 gives 3 + 1 = 4 and 45
  // / 45 gives 1 + 1 = 2.
  o.cell_size = std::pair{30.0, 45.0};
  World u = random_world(0, o);
  EXPECT_EQ(u.grid.nx, 4);
  EXPECT_EQ(u.grid.ny, 2);
}

TEST_F(ConstructionTest, MakeWorldRefusesCellSizesThatGiveNoGrid) {
  // A zero, negative, NaN or vanishingly small cell size throws Failure rather than building a
  // world.
  for (auto cell : {std::pair{0.0, 20.0}, {20.0, -1.0}, {std::nan(""), 20.0}, {1e-12, 1e-12}})
    EXPECT_THROW(make_world(1000.0, 1000.0, 1000, 10.0, cell), Failure);
}

TEST_F(ConstructionTest, IdsContinueAcrossWorldsAndStopAtOverflow) {
  World a = random_world(3);
  World b = random_world(2);
  // Ids continue across worlds: a takes 1 to 3 and b starts at 4, and afterwards the counter holds
  // the last id issued, 5.
  EXPECT_EQ(a.population.front().id, 1u);
  EXPECT_EQ(a.population.back().id, 3u);
  EXPECT_EQ(b.population.front().id, 4u);
  EXPECT_EQ(person_counter(), 5u);

  constexpr unsigned top = std::numeric_limits<unsigned>::max();
  // From top - 1, one more person gets id top. The next creation throws and leaves the counter at
  // top instead of wrapping to 0.
  reset_person_counter(top - 1);
  EXPECT_EQ(create_person(1, Gender::male, 0.6, 0.8, 0.9, 0.01).id, top);
  try {
    create_person(1, Gender::male, 0.6, 0.8, 0.9, 0.01);
    FAIL() << "no failure";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "Too many persons created");
  }
  EXPECT_EQ(person_counter(), top);
}

TEST_F(ConstructionTest, CreatePersonFields) {
  motion::Motion still = [](int) { return Position{4.0, 5.0}; };
  int agenda_calls = 0;
  // Arguments in order: age, gender, four health numbers, state, load law, load origin, motion,
  // agenda, x and y.
  Person p = create_person(
      20, Gender::other, 0.5, 0.7, 0.9, 0.2, Carrier, [](Time t) { return 0.5 + t; }, 100,
      std::move(still), [&](Time) { ++agenda_calls; }, 4.0, 5.0);
  EXPECT_EQ(p.id, 1u);
  EXPECT_EQ(p.pos, (Position{4.0, 5.0}));
  EXPECT_EQ(p.state, Carrier);
  EXPECT_EQ(p.infections, 1u);
  EXPECT_TRUE(p.isolated);
  EXPECT_EQ(p.vload.origin, 100);
  // At creation the load is evaluated at elapsed time 0: 0.5 + 0 = 0.5.
  EXPECT_EQ(time_series::value(p.vload), 0.5);
  EXPECT_EQ(p.immunity.curve.origin, 0);
  EXPECT_EQ(time_series::compute(p.immunity.curve, 5000), 0.0);
  EXPECT_EQ(p.time, 0);
  EXPECT_FALSE(p.plot);
  ASSERT_TRUE(p.motion);
  ASSERT_TRUE(p.agenda);
  p.agenda(3);
  EXPECT_EQ(agenda_calls, 1);

  Person h = create_person(20, Gender::male, 0.5, 0.7, 0.9, 0.2);
  EXPECT_EQ(h.infections, 0u);
  // Without a law, the viral load is 0 at any time, and a person with no motion gets an empty one.
  EXPECT_EQ(time_series::compute(h.vload, 123456), 0.0);  // default law: no load ever
  EXPECT_FALSE(h.motion);
}

TEST_F(ConstructionTest, RandomGenderDrawsOnceForOtherAndTwiceOtherwise) {
  int others = 0;
  for (std::uint64_t s = 0; s < 2000; ++s) {
    seed(s);
    // Three draws below 10000: a first draw under 40 gives other; otherwise a second draw under
    // 5158 gives female, and anything else gives male.
    const int first = random_int(10000), second = random_int(10000), third = random_int(10000);
    const Gender expected = first < 40      ? Gender::other
                            : second < 5158 ? Gender::female
                                            : Gender::male;
    others += first < 40;
    seed(s);
    EXPECT_EQ(random_gender(), expected);
    // The generator has moved on by exactly the draws made.
    EXPECT_EQ(random_int(10000), first < 40 ? second : third);
  }
  // Makes sure at least one seed took the other branch.
  EXPECT_GT(others, 0);
}

TEST_F(ConstructionTest, RandomPersonDrawOrder) {
  World w = make_world(800.0, 600.0, 1000, 10.0, {20.0, 20.0});
  int dead = 0, carriers = 0;
  for (std::uint64_t s = 1; s <= 40; ++s) {
    // The draws, replayed by hand in their documented order.
    seed(s);
    const double x = random_float(800.0);
    const double y = random_float(600.0);
    const int age = proba::random_age();
    const Gender gender = random_gender();
    const bool alive = random_float(100.0) < 80.0;
    const bool carrier = random_float(100.0) < 30.0;
    const double u = random_float(params().health_noise);
    const int r1 = random_int(100), r2 = random_int(100);
    // The health offset moves every threshold down by (age - 40) / 200 + u - 0.05.
    const double h = (age - 40) / 200.0 + u - 0.05;
    dead += !alive;
    carriers += alive && carrier;

    seed(s);
    const unsigned before = person_counter();
    Person p = random_person(80.0, 30.0, false, w);
    // Only a moving person draws its walk's duration.
    EXPECT_EQ(random_int(100), alive ? r2 : r1);
    EXPECT_EQ(p.id, before + 1);
    EXPECT_EQ(p.pos, (Position{x, y}));
    EXPECT_EQ(p.age, age);
    EXPECT_EQ(p.gender, gender);
    EXPECT_EQ(p.sick_threshold, params().sick_base - h);
    EXPECT_EQ(p.critical_threshold, params().critical_base - h);
    EXPECT_EQ(p.vital_threshold, params().vital_base - h);
    EXPECT_EQ(p.relative_age, age / 100.0);
    // Death wins over the carrier draw. Carrier is still drawn for the dead, and a dead carrier
    // gets the load law too.
    EXPECT_EQ(p.state, !alive ? Dead : carrier ? Carrier : Healthy);
    EXPECT_EQ(p.infections, p.state == Healthy ? 0u : 1u);
    EXPECT_EQ(static_cast<bool>(p.motion), alive);
    EXPECT_EQ(time_series::compute(p.vload, 9000), carrier ? cov2_load(1000)(9000) : 0.0);
    if (alive) {
      // The walk starts where the person stands; its first segment lasts
      // 4 x age + 10 + the drawn extra time units.
      const int n = r1 + 4 * (age < 2 ? 30 : age) + 10;
      EXPECT_EQ(p.motion(0), p.pos);
      const double d = dist(p.pos, p.motion(n));
      EXPECT_TRUE(std::abs(d - (age / 2.0 + 5.0)) < 1e-9 || d == 0.0) << d;  // 0: end fell outside
    }
  }
  EXPECT_GT(dead, 0);
  EXPECT_GT(carriers, 0);
}

TEST_F(ConstructionTest, ThresholdsFollowAgeAndHealthOffset) {
  // With a population of persons, every threshold pair keeps its fixed spacing and the
  // offset stays within its band around (age - 40) / 200.
  World w = random_world(300);
  for (const Person& p : w.population) {
    // The offset is recovered from the sick threshold. The 1e-12 slack absorbs rounding at both
    // ends of the ±0.05 band.
    const double h = params().sick_base - p.sick_threshold;
    EXPECT_GE(h, (p.age - 40) / 200.0 - 0.05 - 1e-12);
    EXPECT_LT(h, (p.age - 40) / 200.0 + 0.05 + 1e-12);
    // Critical sits 0.2 above sick and vital 0.3 above sick for every person, whatever the offset.
    EXPECT_NEAR(p.critical_threshold - p.sick_threshold, 0.2, 1e-12);
    EXPECT_NEAR(p.vital_threshold - p.sick_threshold, 0.3, 1e-12);
  }
}

TEST_F(ConstructionTest, RandomWalkSegmentLengthsAndDurations) {
  World w = make_world(10000.0, 10000.0, 1000, 10.0, {20.0, 20.0});
  struct Case {
    int age;
    bool same_speed;
    double length;
    int base_duration;  // before the uniform 0..99 part
  };
  // Lengths follow age / 2 + 5, so age 40 gives 25 and age 100 gives 55, except that same_speed
  // gives 5 at any age. Base durations are 4 × age + 10, with ages under 2 counted as 30.
  for (const Case& c :
       {Case{40, false, 25.0, 170}, Case{40, true, 5.0, 170}, Case{1, false, 5.5, 130},
        Case{0, false, 5.0, 130}, Case{2, false, 6.0, 18}, Case{100, false, 55.0, 410}}) {
    // Seeding the same way twice lets the test read the walk's duration draw before the walk makes
    // it.
    seed(static_cast<std::uint64_t>(c.age) + 100 * c.same_speed);
    const int n = random_int(100) + c.base_duration;
    seed(static_cast<std::uint64_t>(c.age) + 100 * c.same_speed);
    const Position start{5000.0, 5000.0};
    motion::Motion m = random_walk(c.same_speed, w, c.age, start);
    // First evaluated at 1000, the walk is still at its start and reaches its full length n units
    // later.
    EXPECT_EQ(m(1000), start);
    const Position before_end = m(1000 + n - 1);
    const Position end = m(1000 + n);
    EXPECT_NEAR(dist(start, end), c.length, 1e-9) << c.age;
    // One unit before the end the distance is length × (n - 1) / n, so the person moves at a
    // steady speed along a straight segment.
    EXPECT_NEAR(dist(start, before_end), c.length * (n - 1) / n, 1e-9) << c.age;
  }
}

TEST_F(ConstructionTest, AliveAndCarrierShares) {
  RandomWorldOptions o;
  // With 0% alive every person is dead: each is counted under Dead, has no motion, counts one
  // infection and is not isolated.
  o.generator = person_generator(0.0, 100.0, true);
  World dead = random_world(20, o);
  EXPECT_EQ(stats::get_field(Dead, dead.stats), 20);
  for (const Person& p : dead.population) {
    EXPECT_FALSE(p.motion);
    EXPECT_EQ(p.infections, 1u);
    EXPECT_FALSE(p.isolated);
  }
  o.generator = person_generator(100.0, 100.0, false);
  World carriers = random_world(20, o);
  EXPECT_EQ(stats::get_field(Carrier, carriers.stats), 20);
  o.generator = person_generator(100.0, 0.0, false);
  World healthy = random_world(200, o);
  EXPECT_EQ(stats::get_field(Healthy, healthy.stats), 200);
  for (const Person& p : healthy.population) {
    EXPECT_TRUE(p.motion);
    EXPECT_EQ(p.infections, 0u);
  }
}

TEST_F(ConstructionTest, DefaultGeneratorIsTheUsualPerson) {
  World w = random_world(0);
  // Under the same seed, the default generator gives the same person as random_person with 100%
  // alive and 5% carriers.
  seed(5);
  Person a = default_generator(w);
  seed(5);
  Person b = random_person(100.0, 5.0, false, w);
  EXPECT_EQ(a.pos, b.pos);
  EXPECT_EQ(a.age, b.age);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.sick_threshold, b.sick_threshold);
  seed(5);
  Person c = person_generator(100.0, 5.0, false)(w);
  EXPECT_EQ(a.pos, c.pos);
  EXPECT_EQ(a.sick_threshold, c.sick_threshold);
}

TEST_F(ConstructionTest, RandomWorldFilesEveryPersonInItsCell) {
  // Ids run 1 to 500 in population order. The persons map and the cells point at the world's own
  // population elements, not at copies.
  World w = random_world(500);
  EXPECT_EQ(world_population(w), 500);
  EXPECT_EQ(w.persons.size(), 500u);
  unsigned id = 0;
  for (Person& p : w.population) {
    EXPECT_EQ(p.id, ++id);
    EXPECT_EQ(w.persons.find(p.id), &p);  // the maps hold the world's own object
    auto [i, j] = cell_index(w, p.pos);
    EXPECT_EQ(get_cell(w, i, j).find(p.id), &p);
    EXPECT_FALSE(p.isolated);
  }
}

TEST_F(ConstructionTest, AddIsolateAndUnisolate) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  // Position (55, 35) with 20-wide cells falls in column 55 / 20 → 2 and row 35 / 20 → 1.
  Person& p = add_person(
      w, create_person(30, Gender::male, 0.6, 0.8, 0.9, 0.3, Sick, {}, 0, {}, {}, 55.0, 35.0));
  EXPECT_EQ(stats::get_field(Sick, w.stats), 1);
  EXPECT_FALSE(p.isolated);
  EXPECT_EQ(get_cell(w, 2, 1).find(p.id), &p);

  // Isolating takes the person out of its cell and the persons map and into isolated_persons. The
  // stats and world_population stay the same.
  isolate_person(w, p);
  EXPECT_TRUE(p.isolated);
  EXPECT_TRUE(get_cell(w, 2, 1).empty());
  EXPECT_FALSE(w.persons.contains(p.id));
  EXPECT_EQ(w.isolated_persons.find(p.id), &p);
  EXPECT_EQ(stats::get_field(Sick, w.stats), 1);
  EXPECT_EQ(world_population(w), 1);

  // Re-admission uses the current position: 5 / 20 → column 0 and 95 / 20 → row 4.
  p.pos = {5.0, 95.0};  // re-admitted where it now stands
  unisolate_person(w, p);
  EXPECT_FALSE(p.isolated);
  EXPECT_EQ(get_cell(w, 0, 4).find(p.id), &p);
  EXPECT_TRUE(w.isolated_persons.empty());
  EXPECT_EQ(w.persons.find(p.id), &p);
  EXPECT_EQ(world_population(w), 1);
}

TEST_F(ConstructionTest, PositionOutsideTheGridIsRefused) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  // Each of these falls outside the grid: -20.5 / 20 truncates to -1, 120 / 20 = 6 is past the
  // last column, 1e12 is far out, and NaN has no cell.
  for (Position pos : {Position{-20.5, 1.0}, Position{120.0, 1.0}, Position{1.0, 1e12},
                       Position{std::nan(""), 1.0}}) {
    EXPECT_THROW(add_person(w, create_person(30, Gender::male, 0.6, 0.8, 0.9, 0.3, Healthy, {}, 0,
                                             {}, {}, pos.x, pos.y)),
                 Failure);
  }
  // A refused add leaves no trace in the population, the map or the stats.
  EXPECT_TRUE(w.population.empty());
  EXPECT_TRUE(w.persons.empty());
  EXPECT_EQ(w.stats, stats::make_stat(0));
  // Slightly negative still truncates into column 0: accepted.
  add_person(
      w, create_person(30, Gender::male, 0.6, 0.8, 0.9, 0.3, Healthy, {}, 0, {}, {}, -0.5, 1.0));
  EXPECT_EQ(get_cell(w, 0, 0).size(), 1u);
}

}  // namespace
}  // namespace rizuze

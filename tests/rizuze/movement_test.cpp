/*
 * Tests update_pos, which moves a person to what its motion gives for a time, folds a position
 * outside the map back in by reflection, and keeps the grid of cells and the person's plotted
 * glyph in step with the new position. The fixture builds a 100 by 100 world with cells of 20 and
 * debug output on, so reflections print XREFLECT and YREFLECT lines that the tests count in
 * captured stdout. walker adds a person whose motion returns whatever the pointed-to Position
 * holds, so a test steers it by assigning to that variable between calls.
 */
#include "rizuze/movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "rizuze/construction.h"
#include "rizuze/disease.h"

namespace rizuze {
namespace {

// Counts the places where line followed by a newline occurs in the captured output.
int count_lines(const std::string& out, const std::string& line) {
  int n = 0;
  for (std::size_t at = out.find(line + "\n"); at != std::string::npos;
       at = out.find(line + "\n", at + 1))
    ++n;
  return n;
}

class MovementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed(5);
    reset_person_counter();
    set_debug(true);
    // 100 x 100 map, cells of 20: a 6 x 6 grid.
    w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  }
  void TearDown() override { set_debug(true); }

  // A person at `start` whose motion answers `to` at every time.
  Person& walker(Position start, Position* to, HealthState s = Healthy) {
    // Captures the pointer, not the value, so later assignments to *to steer the walker; the time
    // argument is ignored.
    motion::Motion m = [to](int) { return *to; };
    return add_person(w, create_person(30, Gender::male, 0.6, 0.8, 0.9, 0.3, s, {}, 0, std::move(m),
                                       {}, start.x, start.y));
  }

  World w;
};

TEST_F(MovementTest, ReflectionsFoldThePositionBackIntoTheMap) {
  struct Case {
    Position raw, landed;
    const char* line;
    int layers;  // lines printed by every later evaluation
  };
  // Each fold mirrors across the edge crossed: −1 goes to 1, 101.5 to 98.5, 250 to −50 and then
  // 50, and −330 goes to 330, −130, 130 and finally 70, four layers.
  for (const Case& c : {Case{{-1.0, 5.0}, {1.0, 5.0}, "XREFLECT", 1},
                        Case{{250.0, 5.0}, {50.0, 5.0}, "XREFLECT", 2},
                        Case{{101.5, 5.0}, {98.5, 5.0}, "XREFLECT", 1},
                        Case{{5.0, -3.0}, {5.0, 3.0}, "YREFLECT", 1},
                        Case{{5.0, 130.0}, {5.0, 70.0}, "YREFLECT", 1},
                        Case{{-330.0, 5.0}, {70.0, 5.0}, "XREFLECT", 4}}) {
    Position to = c.raw;
    Person& p = walker({5.0, 5.0}, &to);
    testing::internal::CaptureStdout();
    update_pos(w, 10, p);
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.pos, c.landed) << c.raw.x << "," << c.raw.y;
    auto [i, j] = cell_index(w, c.landed);
    EXPECT_EQ(get_cell(w, i, j).find(p.id), &p);
    // Refiling keeps the number of persons on the grid equal to the population size.
    EXPECT_EQ(world_population(w), static_cast<std::int64_t>(w.population.size()));
    // Layer k is evaluated by passes k + 1 onward: 0 + 1 + ... + layers lines.
    EXPECT_EQ(count_lines(first, c.line), c.layers * (c.layers + 1) / 2) << first;

    testing::internal::CaptureStdout();
    update_pos(w, 11, p);
    const std::string later = testing::internal::GetCapturedStdout();
    // A later evaluation prints one line per layer.
    EXPECT_EQ(count_lines(later, c.line), c.layers);
    EXPECT_EQ(p.pos, c.landed);  // the raw walk did not move: nor does its image
    // Isolation takes the walker out of its cell, as the stay-put test shows, so it does not crowd
    // the later cases.
    isolate_person(w, p);
  }
}

TEST_F(MovementTest, MixedCornerReflection) {
  Position to{-2.0, 104.0};
  Person& p = walker({5.0, 95.0}, &to);
  testing::internal::CaptureStdout();
  update_pos(w, 1, p);
  const std::string out = testing::internal::GetCapturedStdout();
  // x folds from −2 to 2 and y from 104 across 100 to 96.
  EXPECT_EQ(p.pos, (Position{2.0, 96.0}));
  EXPECT_EQ(out, "XREFLECT\nYREFLECT\nXREFLECT\n");  // x first, then y, outer layer first
}

// The far corner (100, 100) counts as inside and needs no reflection; its index 100 / 20 = 5 puts
// it in the sixth cell, which is why a width of 100 gives six columns.
TEST_F(MovementTest, BorderPointsAreAcceptedAndFiledInTheLastCell) {
  Position to{100.0, 100.0};
  Person& p = walker({50.0, 50.0}, &to);
  testing::internal::CaptureStdout();
  update_pos(w, 1, p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(p.pos, to);
  EXPECT_EQ(get_cell(w, 5, 5).find(p.id), &p);
  EXPECT_TRUE(get_cell(w, 2, 2).empty());
}

// Moving x from 5 to 45 changes column 0 to column 2; the move to (59, 19) stays in column 2, row
// 0, and the cell still holds one entry.
TEST_F(MovementTest, MovingRefilesOnlyOnACellChange) {
  Position to{45.0, 5.0};
  Person& p = walker({5.0, 5.0}, &to);
  update_pos(w, 1, p);
  EXPECT_TRUE(get_cell(w, 0, 0).empty());
  EXPECT_EQ(get_cell(w, 2, 0).find(p.id), &p);
  to = {59.0, 19.0};
  update_pos(w, 2, p);
  EXPECT_EQ(get_cell(w, 2, 0).size(), 1u);
  EXPECT_EQ(p.pos, to);
}

// The position does not change, yet the glyph is still moved from (1, 2) to the person's position
// (5, 5).
TEST_F(MovementTest, StandingStillWritesNothing) {
  Position to{5.0, 5.0};
  Person& p = walker({5.0, 5.0}, &to);
  p.plot = std::make_shared<rudazu::text_object>();
  p.plot->pos = {1.0, 2.0};
  update_pos(w, 1, p);
  EXPECT_EQ(p.pos, to);
  EXPECT_EQ(get_cell(w, 0, 0).size(), 1u);
  EXPECT_EQ(p.plot->pos, (rudazu::point{5.0, 5.0}));  // the glyph still follows the person
}

TEST_F(MovementTest, GlyphFollowsThePerson) {
  Position to{33.0, 44.0};
  Person& p = walker({5.0, 5.0}, &to);
  auto glyph = std::make_shared<rudazu::text_object>();
  glyph->image = rudazu::text_image_t{};
  p.plot = glyph;
  update_pos(w, 1, p);
  EXPECT_EQ(glyph->pos, (rudazu::point{33.0, 44.0}));
  EXPECT_TRUE(glyph->image);  // moving keeps the rendered image
}

// Sick, isolated and hospitalised persons keep their positions; the two on the grid stay in cell
// (0, 0), while the isolated one is not on it.
TEST_F(MovementTest, SickIsolatedAndMotionlessPersonsStayPut) {
  Position to{70.0, 70.0};
  Person& sick = walker({5.0, 5.0}, &to, Sick);
  Person& isolated = walker({5.0, 6.0}, &to);
  isolate_person(w, isolated);
  Person& still = walker({5.0, 7.0}, &to, Critical);
  go_to_hospital(still);
  for (Time t = 1; t < 5; ++t)
    for (Person* p : {&sick, &isolated, &still}) update_pos(w, t, *p);
  EXPECT_EQ(sick.pos, (Position{5.0, 5.0}));
  EXPECT_EQ(isolated.pos, (Position{5.0, 6.0}));
  EXPECT_EQ(still.pos, (Position{5.0, 7.0}));
  EXPECT_EQ(get_cell(w, 0, 0).size(), 2u);
  EXPECT_TRUE(get_cell(w, 3, 3).empty());
  // Recovering resumes the walk from wherever it now is.
  set_state(sick, Recovered);
  // The motion is asked again at t = 6 and the person lands on its target, cell (3, 3).
  update_pos(w, 6, sick);
  EXPECT_EQ(sick.pos, to);
  EXPECT_EQ(get_cell(w, 3, 3).find(sick.id), &sick);
}

// A NaN coordinate is not inside the map: with debug on an error line is printed, and the person
// leaves its cell but stays in persons.
TEST_F(MovementTest, NonNumericPositionLeavesTheGrid) {
  Position to{std::nan(""), 5.0};
  Person& p = walker({5.0, 5.0}, &to);
  testing::internal::CaptureStdout();
  update_pos(w, 1, p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: a person is leaving the world map at (nan; 5.00)\n");
  EXPECT_TRUE(get_cell(w, 0, 0).empty());
  EXPECT_TRUE(w.persons.contains(p.id));
  set_debug(false);
  testing::internal::CaptureStdout();
  to = {std::nan(""), 6.0};
  update_pos(w, 2, p);  // already out: no cell to leave, no message without debug
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  to = {50.0, 50.0};
  // A finite position inside the map files the person in a cell again.
  update_pos(w, 3, p);  // and back in
  EXPECT_EQ(get_cell(w, 2, 2).find(p.id), &p);
}

TEST_F(MovementTest, InfiniteOrHopelessPositionsDoNotLoopForever) {
  // 1e300 would need about 1e298 folds across a width of 100; update_pos must still return,
  // leaving the person outside the map and off the grid.
  for (Position raw : {Position{INFINITY, 5.0}, Position{5.0, -INFINITY}, Position{1e300, 5.0}}) {
    Position to = raw;
    Person& p = walker({5.0, 5.0}, &to);
    set_debug(false);
    testing::internal::CaptureStdout();
    update_pos(w, 1, p);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(is_inside(w, p.pos));
    EXPECT_TRUE(get_cell(w, 0, 0).empty());
    isolate_person(w, p);
  }
}

// 300 random walkers are moved every 50 time units up to 5000; afterwards each must be inside the
// map and filed in the cell its position indexes.
TEST_F(MovementTest, RandomWalkersStayInTheMapAndTheGridStaysConsistent) {
  RandomWorldOptions o;
  o.width = 200.0;
  o.height = 120.0;
  World v = random_world(300, o);
  set_debug(false);
  testing::internal::CaptureStdout();
  for (Time t = 0; t <= 5000; t += 50)
    for (Person* p : v.persons) update_pos(v, t, *p);
  testing::internal::GetCapturedStdout();
  set_debug(true);
  EXPECT_EQ(world_population(v), 300);
  for (const Person* p : v.persons) {
    EXPECT_TRUE(is_inside(v, p->pos));
    auto [i, j] = cell_index(v, p->pos);
    EXPECT_EQ(get_cell(v, i, j).find(p->id), p);
  }
}

}  // namespace
}  // namespace rizuze

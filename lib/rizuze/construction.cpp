/*
 * Builds persons and worlds, and files persons into a world's population, grid and person sets.
 * create_person takes ids from a file-level counter. add_person moves a person into w.population,
 * adds one slot to the grid's cell table and places the person by position; if placement fails,
 * both additions are undone. isolate_person and unisolate_person move a person between w.persons
 * and w.isolated_persons, clearing or restoring its grid cell. random_world makes a world with
 * make_world and then adds n persons from a generator, drawing from the process-wide generator in
 * a fixed order.
 */
#include "rizuze/construction.h"

#include <cmath>
#include <limits>
#include <string>

#include "proba.h"
#include "rizuze/disease.h"

namespace rizuze {

namespace {

// One counter serves every world, so ids stay distinct across worlds until it is reset.
unsigned counter = 0;

bool in_grid(const World& w, std::pair<int, int> ij) {
  return ij.first >= 0 && ij.first < w.grid.nx && ij.second >= 0 && ij.second < w.grid.ny;
}

}  // namespace

unsigned person_counter() { return counter; }

void reset_person_counter(unsigned value) { counter = value; }

Person create_person(int age, Gender gender, double sick_threshold, double critical_threshold,
                     double vital_threshold, double relative_age, HealthState state, Law vload_law,
                     Time start, motion::Motion motion, Agenda agenda, double x, double y) {
  Person p;
  p.immunity = immunity::none(0);
  p.vload = time_series::init<double>(std::move(vload_law), start);
  p.pos = Position{x, y};
  // Checked before the counter moves, so a refused person consumes no id.
  if (counter == std::numeric_limits<unsigned>::max()) throw Failure("Too many persons created");
  // After a reset to 0, the first person gets id 1.
  p.id = ++counter;
  p.age = age;
  p.gender = gender;
  p.state = state;
  p.sick_threshold = sick_threshold;
  p.critical_threshold = critical_threshold;
  p.vital_threshold = vital_threshold;
  p.plot = nullptr;
  p.motion = std::move(motion);
  p.agenda = std::move(agenda);
  p.relative_age = relative_age;
  p.time = 0;
  p.contacts = 0.0;
  p.transmissions = 0;
  p.expected_transmissions = 0.0;
  // Any state other than Healthy, Dead included, counts as one infection.
  p.infections = state == Healthy ? 0 : 1;
  // A person stays isolated and outside any grid cell until add_person_to_grid files it.
  p.isolated = true;
  return p;
}

void add_person_to_grid(World& w, Person& p) {
  // The person must be the element at its own slot, checked by address, so a copy of it or a
  // person of another world is refused.
  if (p.slot >= w.population.size() || &w.population[p.slot] != &p)
    throw Failure("add_person_to_grid: person #" + std::to_string(p.id) +
                  " belongs to another world");
  const auto ij = cell_index(w, p.pos);
  if (!in_grid(w, ij))
    throw Failure("index out of bounds: no grid cell at " + pos_to_string(p.pos));
  // Cells are numbered column by row: with ny = 50, cell (3,7) is 3*50 + 7 = 157.
  set_cell(w.grid, p.slot, ij.first * w.grid.ny + ij.second);
  w.persons.insert(&p);
  p.isolated = false;
}

Person& add_person(World& w, Person p) {
  // The slot is set before the move, so the stored person knows its own index.
  p.slot = static_cast<unsigned>(w.population.size());
  Person& q = w.population.push_back(std::move(p));
  // cell grows in step with population so that one slot indexes both. The new entry holds -1 until
  // set_cell places the person.
  w.grid.cell.push_back(-1);
  try {
    add_person_to_grid(w, q);
  } catch (...) {
    w.grid.cell.pop_back();
    w.population.pop_back();
    throw;
  }
  stats::incr_field(q.state, w.stats);
  return q;
}

void isolate_person(World& w, Person& p) {
  // The grid cell is cleared only for this world's person at its slot, but the flag and the sets
  // change in every case.
  if (p.slot < w.population.size() && &w.population[p.slot] == &p) set_cell(w.grid, p.slot, -1);
  p.isolated = true;
  w.persons.erase(p.id);
  w.isolated_persons.insert(&p);
}

// If add_person_to_grid throws, the person is still in the isolated set, because the erase comes
// after it.
void unisolate_person(World& w, Person& p) {
  add_person_to_grid(w, p);
  w.isolated_persons.erase(p.id);
}

namespace {

// A share drawn as a count out of 10000.
int per_ten_thousand(double share) { return static_cast<int>(std::lround(share * 10000.0)); }

}  // namespace

World make_world(double width, double height, int steps_per_day, double range,
                 std::pair<double, double> cell_size) {
  // A zero, negative or non-numeric extent would make the grid size undefined.
  const double cols = width / cell_size.first, rows = height / cell_size.second;
  // A person's cell number must fit an int.
  if (!(cell_size.first > 0.0 && cell_size.second > 0.0 && cols >= 0.0 && rows >= 0.0 &&
        cols < 1e9 && rows < 1e9 &&
        (std::floor(cols) + 1.0) * (std::floor(rows) + 1.0) <= std::numeric_limits<int>::max()))
    throw Failure("make_world: bad map or cell size");
  World w;
  // Example: width 1000 with a cell side of 20 gives 50 columns, and (50+1)*(50+1) = 2601 cells
  // passes the check.
  size_grid(w.grid, width, height, cell_size.first, cell_size.second);
  w.disease.vload_law = cov2_load(steps_per_day);
  w.disease.spread = params().spread_factor * range;
  w.disease.immunity_law = cov2_immunity(steps_per_day);
  w.stats = stats::make_stat(0);
  w.range = range;
  w.width = width;
  w.height = height;
  w.steps_per_day = steps_per_day;
  w.cell_height = cell_size.second;
  w.cell_width = cell_size.first;
  // random_walk shares this test among the walks it makes later for this world.
  w.map_test = motion::Walk_test(motion::inside_box(width, height));
  return w;
}

Gender random_gender() {
  const Parameters& p = params();
  // other is drawn first. The second draw, taken only when the first fails, splits the rest by
  // female_share. With other_share 0.01, a draw below 100 gives other.
  if (random_int(10000) < per_ten_thousand(p.other_share)) return Gender::other;
  return random_int(10000) < per_ten_thousand(p.female_share) ? Gender::female : Gender::male;
}

motion::Motion random_walk(bool same_speed, const World& w, int age, Position pos) {
  // The walks of a world share its test; a world made by other means than make_world
  // gets one of its own.
  const motion::Walk_test boundary =
      w.map_test ? w.map_test : motion::Walk_test(motion::inside_box(w.width, w.height));
  const Parameters& p = params();
  // Ages below walk_infant_age take walk_infant_years for the duration; the length still uses the
  // true age.
  const int a = age < p.walk_infant_age ? p.walk_infant_years : age;
  const int duration =
      random_int(p.walk_duration_jitter) + p.walk_duration_per_year * a + p.walk_duration_base;
  const double base = same_speed ? 0.0 : age * p.walk_length_per_year;
  // The length scales with range/10: a range of 10 leaves base + walk_length_base as it is.
  const double length = (base + p.walk_length_base) * w.range / 10.0;
  return motion::brownian(boundary, pos, length, duration);
}

Person random_person(double alive_percent, double carrier_percent, bool same_speed, World& w) {
  // The draws come in this order: x, y, age, gender, alive, carrier, health noise, then the walk's
  // draws. Dead persons make no walk and so take fewer draws. This order fixes which persons a
  // seed gives.
  const double x = random_float(w.width);
  const double y = random_float(w.height);
  const int age = proba::random_age();
  const Gender gender = random_gender();
  const bool alive = random_float(100.0) < alive_percent;
  const bool carrier = random_float(100.0) < carrier_percent;
  // A non-carrier gets an empty law.
  Law law = carrier ? w.disease.vload_law : Law{};
  const Parameters& p = params();
  // The random part is centred: half the noise is taken off again.
  const double h = (age - p.health_neutral_age) / p.health_ageing_years +
                   random_float(p.health_noise) - p.health_noise / 2.0;
  const double relative_age = static_cast<double>(age) / static_cast<double>(proba::max_age());
  motion::Motion motion;
  if (alive) motion = random_walk(same_speed, w, age, Position{x, y});
  // Dead takes precedence over carrier.
  const HealthState state = !alive ? Dead : carrier ? Carrier : Healthy;
  return create_person(age, gender, p.sick_base - h, p.critical_base - h, p.vital_base - h,
                       relative_age, state, std::move(law), 0, std::move(motion), {}, x, y);
}

Generator person_generator(double alive_percent, double carrier_percent, bool same_speed) {
  // The lambda captures by value, so the generator does not depend on the caller's variables.
  return [=](World& w) { return random_person(alive_percent, carrier_percent, same_speed, w); };
}

Person default_generator(World& w) {
  const Parameters& p = params();
  // Parameters are read on every call, so a change between persons applies to the next one.
  return random_person(p.alive_percent, p.carrier_percent, p.same_speed, w);
}

World random_world(int n, const RandomWorldOptions& options) {
  const double side = params().cell_factor * options.range;
  const auto cell = options.cell_size.value_or(std::pair{side, side});
  World w = make_world(options.width, options.height, options.steps_per_day, options.range, cell);
  // Reserving happens only for a positive n; with n of zero or less the loop adds no one.
  if (n > 0) {
    w.population.reserve(static_cast<std::size_t>(n));
    w.persons.reserve(static_cast<std::size_t>(n));
    w.grid.cell.reserve(static_cast<std::size_t>(n));
  }
  // Each person is generated with the world as it stands, then added before the next is drawn.
  for (int k = 1; k <= n; ++k) add_person(w, options.generator(w));
  return w;
}

World scenario_world() {
  const Parameters& p = params();
  RandomWorldOptions options;
  options.width = p.width;
  options.height = p.height;
  options.range = p.range;
  options.steps_per_day = p.steps_per_day;
  return random_world(p.persons, options);
}

}  // namespace rizuze

#pragma once
// Population parameters, and the construction of persons and worlds.
#include <functional>
#include <optional>
#include <utility>

#include "rizuze/parameters.h"
#include "rizuze/world.h"

namespace rizuze {

using Generator = std::function<Person(World&)>;

// The process-wide person counter: the next person gets counter + 1.
unsigned person_counter();
// Sets the counter (for tests that need ids from a known start).
void reset_person_counter(unsigned value = 0);

Person create_person(int age, Gender gender, double sick_threshold, double critical_threshold,
                     double vital_threshold, double relative_age, HealthState state = Healthy,
                     Law vload_law = {}, Time start = 0, motion::Motion motion = {},
                     Agenda agenda = {}, double x = 0.0, double y = 0.0);

// Each takes the world's own person (one of w.population): see add_person.
void add_person_to_grid(World& w, Person& p);
// Moves p into the world's population and files it; returns the world's person.
Person& add_person(World& w, Person p);
void isolate_person(World& w, Person& p);
void unisolate_person(World& w, Person& p);

World make_world(double width, double height, int steps_per_day, double range,
                 std::pair<double, double> cell_size);
Gender random_gender();
motion::Motion random_walk(bool same_speed, const World& w, int age, Position pos);
Person random_person(double alive_percent, double carrier_percent, bool same_speed, World& w);
Generator person_generator(double alive_percent, double carrier_percent, bool same_speed);
// random_person with the alive and carrier shares and the speed rule in force.
Person default_generator(World& w);

struct RandomWorldOptions {
  Generator generator = default_generator;
  double width = 1000.0;
  double height = 1000.0;
  double range = 10.0;
  int steps_per_day = 1000;
  std::optional<std::pair<double, double>> cell_size;  // default cell_factor x range square
};
World random_world(int n, const RandomWorldOptions& options = {});
// The world that the parameters in force describe: their number of persons, map,
// range and day, and persons drawn by default_generator.
World scenario_world();

}  // namespace rizuze

#pragma once
// The records the whole model shares: persons, the world and its grid, the ordered
// containers of persons, the debug flag, and the queries built on them.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "health_state.h"
#include "immunity.h"
#include "motion.h"
#include "position.h"
#include "random.h"
#include "rudazu/objects.h"
#include "stats.h"
#include "time_series.h"

namespace rizuze {

using Time = int;                              // time units; steps_per_day make a day
using Law = std::function<double(Time)>;       // elapsed time -> value
using Agenda = std::function<void(Time)>;

enum class Gender { male, female, other };

struct Person {
  unsigned id = 0;  // unique; orders every container of persons
  int age = 0;      // years
  Gender gender = Gender::male;
  Position pos;
  HealthState state = Healthy;
  time_series::Time_series<double> vload;
  immunity::ImmunityProfile immunity;
  double sick_threshold = 0.0;
  double critical_threshold = 0.0;
  double vital_threshold = 0.0;
  std::shared_ptr<rudazu::text_object> plot;  // cached glyph of the live view; null = none
  motion::Motion motion;                      // empty = the person does not move
  Agenda agenda;                              // empty = none
  double relative_age = 0.0;                  // age / max_age
  Time time = 0;                              // time of the last update
  double contacts = 0.0;
  unsigned transmissions = 0;
  double expected_transmissions = 0.0;
  unsigned infections = 0;
  bool isolated = true;  // true until placed in the grid, and while isolated
};

// Persons ordered by ascending id; also serves as the map from id to person, whose
// key is the person's own id. Iteration order decides the random draws.
class PersonSet {
 public:
  using const_iterator = std::vector<Person*>::const_iterator;
  void insert(Person* p);
  void erase(unsigned id);  // no effect when absent
  // Same as erase(p->id) but, for the small sets of grid cells, compares addresses
  // instead of reading the ids of the other members.
  void erase(const Person* p);
  Person* find(unsigned id) const;
  bool contains(unsigned id) const { return find(id) != nullptr; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  void clear() { items_.clear(); }
  const std::vector<Person*>& items() const { return items_; }

 private:
  std::vector<Person*> items_;
};
using PersonMap = PersonSet;

struct Disease {
  Law vload_law;
  double spread = 0.0;  // persons this far apart or farther never infect each other
  std::function<immunity::ImmunityProfile(Time)> immunity_law;  // origin -> new profile
};

struct LogEntry {
  double day = 0.0;
  stats::Stat counts{};
};

// Cells of non-isolated persons; the first index runs along x.
struct Grid {
  int nx = 0, ny = 0;
  std::vector<PersonSet> cells;  // cell (i, j) at i * ny + j
  PersonSet& at(int i, int j) { return cells[static_cast<std::size_t>(i) * ny + j]; }
  const PersonSet& at(int i, int j) const { return cells[static_cast<std::size_t>(i) * ny + j]; }
};

struct World {
  std::optional<Time> last_time;  // time of the last step
  std::optional<Time> last_step;  // length of the last step
  Disease disease;
  double range = 10.0;  // the model's length unit
  double width = 1000.0;
  double height = 1000.0;
  int steps_per_day = 1000;
  stats::Stat stats{};
  double cell_height = 20.0;
  double cell_width = 20.0;
  Grid grid;
  PersonMap persons;           // every person that is not isolated
  PersonMap isolated_persons;  // persons taken out of the grid
  std::vector<LogEntry> log;   // a stack: back() is the newest entry

  std::deque<Person> population;  // owns every person; addresses stay stable

  World() = default;
  World(World&&) = default;
  World& operator=(World&&) = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;
};

// Debug flag and traces.
bool debug();
void set_debug(bool on);
// printf-style; prints the line (a line end is added) only while the debug flag is on.
void pr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void set_vload(Person& p, Law law);
const char* print_gender(Gender g);
std::string pos_to_string(const Position& pos);
std::string print_person(const Person& p);
double get_days(const World& w);
double sq(double x);
double pwr(int n, double x);

const PersonSet& get_cell(const World& w, int i, int j);
PersonSet get_neighbors(const World& w, int i, int j);
std::pair<double, double> world_size(const World& w);
double world_surface(const World& w);
std::int64_t world_population(const World& w);
double world_density(const World& w);
void iter_world_grid(const std::function<void(Person&)>& action, World& w);
void iter_world(const std::function<void(Person&)>& action, World& w);
std::pair<double, double> location(const Person& p);
std::pair<int, int> cell_index(const World& w, const Position& pos);
bool is_inside(const World& w, const Position& pos);

template <class T, class F>
void do_option(F&& action, const std::optional<T>& v) {
  if (v) action(*v);
}
template <class T>
T remove_option(const std::optional<T>& v) {
  if (!v) throw Failure("remove_option");
  return *v;
}

}  // namespace rizuze

#pragma once
// The records the whole model shares: persons, the world and its grid, the ordered
// containers of persons, the debug flag, and the queries built on them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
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
#include "rare_function.h"
#include "rizuze/grid.h"
#include "rudazu/objects.h"
#include "stats.h"
#include "time_series.h"

namespace rizuze {

using Time = int;              // time units; steps_per_day make a day
using Law = time_series::Law;  // elapsed time -> value
using Agenda = Rare_function<void(Time)>;

enum class Gender : unsigned char { male, female, other };

inline constexpr unsigned no_slot = std::numeric_limits<unsigned>::max();

// One inhabitant. Fields are ordered by how often they are read: the first 64 bytes
// are what the infection sweep reads of the persons it meets, a step reads the next
// 72 (the agenda and the walk) of every person, and the next 96 only for persons in
// the course of the disease. A person is one object: it can be moved into its world
// but not copied.
struct Person {
  Position pos;
  HealthState state = Healthy;
  unsigned id = 0;            // unique; orders every container of persons
  Time time = 0;              // time of the last update
  unsigned slot = no_slot;    // index in its world's population; no_slot until added
  double relative_age = 0.0;  // age / max_age
  double contacts = 0.0;
  bool isolated = true;  // true until placed in the grid, and while isolated
  Gender gender = Gender::male;
  int age = 0;            // years
  Agenda agenda;          // none: no agenda
  motion::Motion motion;  // none: the person does not move

  time_series::Time_series<double> vload;
  double sick_threshold = 0.0;
  double critical_threshold = 0.0;
  double vital_threshold = 0.0;
  immunity::ImmunityProfile immunity;

  double expected_transmissions = 0.0;
  unsigned transmissions = 0;
  unsigned infections = 0;
  std::shared_ptr<rudazu::text_object> plot;  // cached glyph of the live view; null = none
};

// Persons ordered by ascending id; also serves as the map from id to person, whose
// key is the person's own id. Iteration order decides the random draws.
class PersonSet {
 public:
  using const_iterator = std::vector<Person*>::const_iterator;
  PersonSet() = default;
  // From persons already in ascending id order, each once.
  explicit PersonSet(std::vector<Person*> sorted) : items_(std::move(sorted)) {}
  void insert(Person* p);
  void erase(unsigned id);  // no effect when absent
  Person* find(unsigned id) const;
  bool contains(unsigned id) const { return find(id) != nullptr; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  const std::vector<Person*>& items() const { return items_; }

 private:
  std::vector<Person*> items_;
};
using PersonMap = PersonSet;

// Owns a world's persons: slot k holds the k-th person added. Persons are stored in
// blocks that never move, so a person keeps its address as the population grows, and
// persons added one after the other lie one after the other.
class Population {
 public:
  Population() = default;
  Population(Population&& o) noexcept;
  Population& operator=(Population&& o) noexcept;
  Population(const Population&) = delete;
  Population& operator=(const Population&) = delete;
  ~Population();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Person& operator[](std::size_t k) { return blocks_[k >> block_bits][k & block_mask]; }
  const Person& operator[](std::size_t k) const { return blocks_[k >> block_bits][k & block_mask]; }
  Person& front() { return (*this)[0]; }
  Person& back() { return (*this)[size_ - 1]; }
  // Takes p into the next slot; returns the population's person.
  Person& push_back(Person&& p);
  // Says that the population will hold n persons: the room it maps beyond its first
  // blocks then ends with the n-th person's block rather than a whole chunk later.
  void reserve(std::size_t n) { reserved_ = std::max(reserved_, n); }
  void pop_back();
  // Whether the ids rise with the slots, as they do when persons are added in the order
  // they were made. Sweeps then order persons by slot without reading their ids.
  bool ids_ascending() const { return ids_ascending_; }
  // Bytes held in chunks mapped apart from the heap (see new_block).
  std::size_t mapped_bytes() const { return mapped_bytes_; }

  template <class P, class Pop>
  class basic_iterator {
   public:
    using value_type = Person;
    using difference_type = std::ptrdiff_t;
    basic_iterator() = default;
    basic_iterator(Pop* pop, std::size_t k) : pop_(pop), k_(k) {}
    P& operator*() const { return (*pop_)[k_]; }
    P* operator->() const { return &(*pop_)[k_]; }
    basic_iterator& operator++() {
      ++k_;
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++k_;
      return old;
    }
    friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
      return a.k_ == b.k_;
    }

   private:
    Pop* pop_ = nullptr;
    std::size_t k_ = 0;
  };
  using iterator = basic_iterator<Person, Population>;
  using const_iterator = basic_iterator<const Person, const Population>;
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr unsigned block_bits = 10;
  static constexpr std::size_t block_size = std::size_t{1} << block_bits;
  static constexpr std::size_t block_mask = block_size - 1;
  static constexpr std::size_t block_bytes = sizeof(Person) * block_size;
  // The first blocks are allocated one by one; later ones come from chunks of whole
  // huge pages, each holding blocks_per_chunk blocks, but for a last chunk made to the
  // size reserved.
  static constexpr std::size_t blocks_before_chunks = 32;
  static constexpr std::size_t chunk_bytes = (block_bytes * 8 + (std::size_t{2} << 20) - 1) /
                                             (std::size_t{2} << 20) * (std::size_t{2} << 20);
  static constexpr std::size_t blocks_per_chunk = chunk_bytes / block_bytes;

  Person* new_block();

  std::vector<Person*> blocks_;  // each holds block_size persons' room
  struct Chunk {
    void* start;
    std::size_t bytes;
  };
  std::vector<Chunk> chunks_;
  std::size_t chunk_room_ = 0;  // blocks left in the last chunk
  std::size_t mapped_bytes_ = 0;
  std::size_t reserved_ = 0;
  std::size_t size_ = 0;
  bool ids_ascending_ = true;
};

struct Disease {
  Law vload_law;
  double spread = 0.0;  // persons this far apart or farther never infect each other
  std::function<immunity::ImmunityProfile(Time)> immunity_law;  // origin -> new profile
};

class Interventions;  // see interventions.h

struct LogEntry {
  double day = 0.0;
  stats::Stat counts{};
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
  Grid grid;                   // the cell of every person, by slot
  PersonMap persons;           // every person that is not isolated
  PersonMap isolated_persons;  // persons taken out of the grid
  std::vector<LogEntry> log;   // a stack: back() is the newest entry

  Population population;  // owns every person
  Scratch scratch;        // the sweeps' working memory
  // The box of the map, as the walks made in the world test the ends of their segments:
  // one test that they all share.
  motion::Walk_test map_test;
  // The interventions the world acts on, and what they have done; null when none (see
  // interventions.h). Shared only so that the record can be declared here.
  std::shared_ptr<Interventions> interventions;
};

// Whether p is one of the world's own persons.
inline bool owns(const World& w, const Person& p) {
  return p.slot < w.population.size() && &w.population[p.slot] == &p;
}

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

std::pair<double, double> world_size(const World& w);
double world_surface(const World& w);
std::int64_t world_population(const World& w);
double world_density(const World& w);
// Applies the action to every person of `persons` by ascending id, then to every person
// of `isolated_persons` by ascending id. Each map is visited as it stands when its turn
// comes, whatever the action does to the maps.
void iter_world(const std::function<void(Person&)>& action, World& w);
std::pair<double, double> location(const Person& p);

namespace detail {
// Asks for the memory at p to be brought into the cache. The empty statement after the
// request marks it as having an effect: otherwise a function holding nothing but such
// requests could be taken for one that does nothing, and its calls dropped.
inline void ask_for(const void* p) {
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
}

// Truncation toward zero that stays defined for values no int can hold: a
// not-a-number or a huge coordinate maps to an index outside every grid.
inline int truncate_index(double v) {
  if (!(v > static_cast<double>(std::numeric_limits<int>::min()) &&
        v < static_cast<double>(std::numeric_limits<int>::max())))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
}  // namespace detail

namespace detail {
// truncate_index(v / d). The quotient is taken as v times 1 / d, which a step computes
// from the world alone, ahead of v: the product is within two units in the last place
// of the quotient, so it has the quotient's integer part unless it lies closer than
// that to a whole number, when the division itself decides.
inline int truncate_quotient(double v, double d) {
  const double q = v * (1.0 / d);
  if (q >= 0.0 && q < 1e9) {
    const double k = static_cast<double>(static_cast<int>(q));
    const double margin = q * 0x1p-50;
    if (q - k > margin && k + 1.0 - q > margin) return static_cast<int>(k);
  }
  return truncate_index(v / d);
}
}  // namespace detail

inline std::pair<int, int> cell_index(const World& w, const Position& pos) {
  return {detail::truncate_quotient(pos.x, w.cell_width),
          detail::truncate_quotient(pos.y, w.cell_height)};
}
inline bool is_inside(const World& w, const Position& pos) {
  return 0.0 <= pos.x && pos.x <= w.width && 0.0 <= pos.y && pos.y <= w.height;
}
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

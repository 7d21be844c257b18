#pragma once
// The records the whole model shares: persons, the world and its grid, the ordered
// containers of persons, the debug flag, and the queries built on them.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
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
#include "rudazu/objects.h"
#include "stats.h"
#include "time_series.h"

namespace rizuze {

using Time = int;                         // time units; steps_per_day make a day
using Law = std::function<double(Time)>;  // elapsed time -> value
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
  // Grid cell (i * ny + j) the person is filed in; -1 for none. The grid's cells are
  // derived from it, so re-filing a person is a single store.
  int cell = -1;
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

// One person filed in the grid, with its id at hand so that ordering a block of cells
// does not go back to the persons themselves. `state` and `pos` are copies that only
// the transmission sweep makes and reads (see Grid::file_for_sweep).
struct GridEntry {
  Person* person;
  unsigned id;
  HealthState state;
  Position pos;
};

// The persons of one grid cell by ascending id: a view into the grid, valid until the
// grid is next rebuilt (after someone moves, is added or is isolated).
class CellView {
 public:
  // Walks the cell's entries and yields their persons.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Person*;
    using difference_type = std::ptrdiff_t;
    using pointer = Person* const*;
    using reference = Person* const&;

    const_iterator() = default;
    explicit const_iterator(const GridEntry* e) : e_(e) {}
    reference operator*() const { return e_->person; }
    reference operator[](difference_type n) const { return e_[n].person; }
    const_iterator& operator++() {
      ++e_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++e_;
      return old;
    }
    const_iterator& operator--() {
      --e_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --e_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      e_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      e_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) { return a.e_ - b.e_; }
    friend bool operator==(const_iterator a, const_iterator b) { return a.e_ == b.e_; }
    friend auto operator<=>(const_iterator a, const_iterator b) { return a.e_ <=> b.e_; }

   private:
    const GridEntry* e_ = nullptr;
  };

  CellView() = default;
  CellView(const GridEntry* first, const GridEntry* last) : first_(first), last_(last) {}
  const_iterator begin() const { return const_iterator(first_); }
  const_iterator end() const { return const_iterator(last_); }
  std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  Person* find(unsigned id) const;
  bool contains(unsigned id) const { return find(id) != nullptr; }
  // A set of one's own, for readers that keep the members beyond the next step.
  operator PersonSet() const { return PersonSet(std::vector<Person*>(begin(), end())); }

 private:
  const GridEntry* first_ = nullptr;
  const GridEntry* last_ = nullptr;
};

namespace detail {
// Storage for the grid's large arrays, which are read at random places: blocks of 2 MB
// and more are asked to be backed by large pages, so that reading them does not go
// through a page-table walk at nearly every access.
void* allocate_large(std::size_t bytes);
void deallocate_large(void* p, std::size_t bytes) noexcept;

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { deallocate_large(p, n * sizeof(T)); }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;
}  // namespace detail

// Cells of non-isolated persons; the first index runs along x.
//
// The cells are a function of the persons map and of each person's `cell`, so moving
// a person only updates its `cell` (and the copy below) and marks the grid stale; the
// first read after that files everyone again in one counting sort by cell over the map
// (ascending ids), into one flat array where cell c holds entries [first(c),
// first(c + 1)). Each cell thus lists its persons by ascending id, and the cells
// (i, j - 1 .. j + 1) of a column are one contiguous range.
//
// So that filing everyone again does not have to visit every person, the grid keeps a
// copy of the persons' cells indexed by id (a world's ids are nearly consecutive),
// which moves keep up to date; a change of the map itself makes it copy them afresh.
class Grid {
 public:
  int nx = 0, ny = 0;

  Grid() = default;
  Grid(Grid&& o) noexcept;
  Grid& operator=(Grid&& o) noexcept;
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  std::size_t cell_count() const {
    return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  }
  // The cell's persons; (i, j) must be inside the grid.
  CellView at(int i, int j) const;
  // The persons map changed, or some person's `cell` was set by other means than moved().
  void invalidate() {
    stale_ = true;
    synced_ = false;
  }
  // p, a member of the map, has just been given a new `cell`.
  void moved(const Person& p) {
    stale_ = true;
    if (!synced_) return;
    const std::size_t k = p.id - base_;  // wraps around to a huge index below base_
    if (dense_ && k < who_.size() && who_[k] == &p)
      cell_[k] = static_cast<unsigned>(p.cell) < cell_count() ? p.cell : -1;
    else
      synced_ = false;
  }
  // Rebuilds the cells now if they are stale; the accessors below need it first.
  void refresh() const {
    if (stale_) rebuild(false);
  }
  // Rebuilds the cells now, stale or not, with each entry's `state` and `pos` copied
  // from its person: the transmission sweep tests pairs on these copies (kept up to
  // date by itself) rather than on persons scattered in memory.
  void file_for_sweep() { rebuild(true); }
  // Entries [first(c), first(c + 1)) belong to cell c; valid after refresh().
  std::uint32_t first(std::size_t c) const { return start_[c]; }
  const GridEntry* entries() const { return entries_.data(); }
  GridEntry* entries() { return entries_.data(); }
  std::size_t filed() const { return entries_.size(); }

  // The map whose persons the grid files (the world's `persons`).
  void bind(const PersonSet* persons) {
    source_ = persons;
    invalidate();
  }

 private:
  void sync() const;
  void rebuild(bool copy_states) const;

  const PersonSet* source_ = nullptr;
  mutable bool stale_ = true;
  mutable detail::LargeVector<std::uint32_t> start_;  // cell_count() + 2 offsets; see rebuild()
  mutable detail::LargeVector<GridEntry> entries_;    // by cell, then ascending id

  // The copy of the map: slot k holds a person (or null) and its cell (or -1). Dense:
  // slot k is id base_ + k. Otherwise slot k is the map's k-th person, whose id is
  // sparse_ids_[k], and the copy is taken afresh at every rebuild.
  mutable bool synced_ = false;
  mutable bool dense_ = false;
  mutable unsigned base_ = 0;
  mutable detail::LargeVector<Person*> who_;
  mutable detail::LargeVector<int> cell_;
  mutable std::vector<unsigned> sparse_ids_;
};

// The world's fields; World below keeps the grid bound to its own persons map.
struct WorldRecord {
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
};

struct World : WorldRecord {
  World() { grid.bind(&persons); }
  World(World&& o) noexcept : WorldRecord(std::move(o)) { grid.bind(&persons); }
  World& operator=(World&& o) noexcept {
    WorldRecord::operator=(std::move(o));
    grid.bind(&persons);
    return *this;
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Reused by iter_world for its snapshot of a map, so that a step allocates nothing.
  std::vector<Person*> iteration_buffer;
  bool iterating = false;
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

CellView get_cell(const World& w, int i, int j);
PersonSet get_neighbors(const World& w, int i, int j);
std::pair<double, double> world_size(const World& w);
double world_surface(const World& w);
std::int64_t world_population(const World& w);
double world_density(const World& w);
void iter_world_grid(const std::function<void(Person&)>& action, World& w);
void iter_world(const std::function<void(Person&)>& action, World& w);
std::pair<double, double> location(const Person& p);

namespace detail {
// Truncation toward zero that stays defined for values no int can hold: a
// not-a-number or a huge coordinate maps to an index outside every grid.
inline int truncate_index(double v) {
  if (!(v > static_cast<double>(std::numeric_limits<int>::min()) &&
        v < static_cast<double>(std::numeric_limits<int>::max())))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
}  // namespace detail

inline std::pair<int, int> cell_index(const World& w, const Position& pos) {
  return {detail::truncate_index(pos.x / w.cell_width),
          detail::truncate_index(pos.y / w.cell_height)};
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

#include "rizuze/world.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace rizuze {

namespace {

bool debug_flag = true;

bool by_id(const Person* a, unsigned id) { return a->id < id; }

bool in_grid(const World& w, long long i, long long j) {
  return i >= 0 && i < w.grid.nx && j >= 0 && j < w.grid.ny;
}

}  // namespace

namespace detail {

namespace {
constexpr std::size_t large_page = std::size_t{2} << 20;
}

void* allocate_large(std::size_t bytes) {
  if (bytes < large_page) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  const std::size_t rounded = (bytes + large_page - 1) / large_page * large_page;
  void* p = std::aligned_alloc(large_page, rounded);
  if (p == nullptr) throw std::bad_alloc();
  // Only a request: without large pages the memory works the same.
  madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void deallocate_large(void* p, std::size_t) noexcept { std::free(p); }

}  // namespace detail

Person* CellView::find(unsigned id) const {
  const GridEntry* it =
      std::lower_bound(first_, last_, id, [](const GridEntry& e, unsigned v) { return e.id < v; });
  return it != last_ && it->id == id ? it->person : nullptr;
}

Grid::Grid(Grid&& o) noexcept : nx(o.nx), ny(o.ny) { *this = std::move(o); }

Grid& Grid::operator=(Grid&& o) noexcept {
  nx = o.nx;
  ny = o.ny;
  source_ = o.source_;
  start_ = std::move(o.start_);
  entries_ = std::move(o.entries_);
  who_ = std::move(o.who_);
  cell_ = std::move(o.cell_);
  sparse_ids_ = std::move(o.sparse_ids_);
  dense_ = o.dense_;
  base_ = o.base_;
  invalidate();
  o.invalidate();
  return *this;
}

CellView Grid::at(int i, int j) const {
  refresh();
  const std::size_t c =
      static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) + static_cast<std::size_t>(j);
  return CellView(entries_.data() + start_[c], entries_.data() + start_[c + 1]);
}

void Grid::sync() const {
  static const PersonSet none;
  const std::vector<Person*>& persons = (source_ ? *source_ : none).items();
  const std::size_t n = persons.size(), cells = cell_count();
  // A cell from some other grid is no cell of this one: never index out of bounds.
  auto cell_of = [cells](const Person* p) {
    return static_cast<unsigned>(p->cell) < cells ? p->cell : -1;
  };
  const std::size_t span = n == 0 ? 0 : std::size_t{persons.back()->id} - persons.front()->id + 1;
  dense_ = span <= 2 * n + 1024;
  if (dense_) {
    base_ = n == 0 ? 0 : persons.front()->id;
    who_.assign(span, nullptr);
    cell_.assign(span, -1);
    for (Person* p : persons) {
      who_[p->id - base_] = p;
      cell_[p->id - base_] = cell_of(p);
    }
    sparse_ids_.clear();
  } else {
    base_ = 0;
    who_.assign(persons.begin(), persons.end());
    cell_.resize(n);
    sparse_ids_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      cell_[k] = cell_of(persons[k]);
      sparse_ids_[k] = persons[k]->id;
    }
  }
  synced_ = true;
}

void Grid::rebuild(bool copy_states) const {
  // Counting sort of the copy by cell. Its slots are in ascending id order, which
  // placing the persons in slot order keeps within each cell.
  if (!synced_) sync();
  const std::size_t cells = cell_count(), slots = cell_.size();
  start_.assign(cells + 2, 0);
  std::uint32_t* start = start_.data();
  const int* cell = cell_.data();
  for (std::size_t k = 0; k < slots; ++k)
    if (cell[k] >= 0) ++start[static_cast<std::size_t>(cell[k]) + 2];
  // Now start[c + 2] counts cell c; after the running sum it is where cell c + 1
  // begins, and start[c + 1] where cell c begins. Placing a person at start[c + 1]++
  // leaves start[c + 1] at the end of cell c, that is at the start of c + 1, so the
  // finished array reads start[c] = first entry of c, start[c + 1] = one past its last.
  for (std::size_t c = 2; c < cells + 2; ++c) start[c] += start[c - 1];
  const std::size_t filed = start[cells + 1];
  entries_.resize(filed);
  GridEntry* entries = entries_.data();
  Person* const* who = who_.data();
  for (std::size_t k = 0; k < slots; ++k) {
    const int c = cell[k];
    if (c < 0) continue;
    const std::uint32_t at = start[static_cast<std::size_t>(c) + 1]++;
    GridEntry& e = entries[at];
    e.person = who[k];
    e.id = dense_ ? base_ + static_cast<unsigned>(k) : sparse_ids_[k];
    if (copy_states) {
      e.state = who[k]->state;
      e.pos = who[k]->pos;
    }
  }
  if (!dense_) synced_ = false;  // moves cannot be followed in this copy
  stale_ = false;
}

void PersonSet::insert(Person* p) {
  // Persons are mostly filed in creation order, so appending is the common case.
  if (items_.empty() || items_.back()->id < p->id) {
    items_.push_back(p);
    return;
  }
  auto it = std::lower_bound(items_.begin(), items_.end(), p->id, by_id);
  if (it != items_.end() && (*it)->id == p->id)
    *it = p;
  else
    items_.insert(it, p);
}

void PersonSet::erase(unsigned id) {
  auto it = std::lower_bound(items_.begin(), items_.end(), id, by_id);
  if (it != items_.end() && (*it)->id == id) items_.erase(it);
}

void PersonSet::erase(const Person* p) {
  if (items_.size() > 8) return erase(p->id);
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (*it == p) {
      items_.erase(it);
      return;
    }
}

Person* PersonSet::find(unsigned id) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), id, by_id);
  return it != items_.end() && (*it)->id == id ? *it : nullptr;
}

bool debug() { return debug_flag; }

void set_debug(bool on) { debug_flag = on; }

void pr(const char* fmt, ...) {
  if (!debug_flag) return;
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::putchar('\n');
}

void set_vload(Person& p, Law law) { p.vload = time_series::init<double>(std::move(law), p.time); }

const char* print_gender(Gender g) {
  switch (g) {
    case Gender::male:
      return "male";
    case Gender::female:
      return "female";
    case Gender::other:
      return "other";
  }
  return "other";
}

std::string pos_to_string(const Position& pos) {
  // "%.02f" of a huge coordinate runs to hundreds of digits: size the text to fit.
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "(%.02f; %.02f)", pos.x, pos.y);
  if (n < static_cast<int>(sizeof buf)) return std::string(buf, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "(%.02f; %.02f)", pos.x, pos.y);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string print_person(const Person& p) {
  // Positions far off the map can be long; size the buffer from the first attempt.
  const std::string pos = pos_to_string(p.pos);
  const char* fmt = "%u,%d,%s,%s,%s,%1.03f,%1.02f,%.01f,%.01f,%u,%u,%s";
  auto emit = [&](char* buf, std::size_t n) {
    return std::snprintf(buf, n, fmt, p.id, p.age, print_gender(p.gender), pos.c_str(),
                         stats::field_to_string(p.state), time_series::value(p.vload),
                         p.vital_threshold, p.contacts, p.expected_transmissions, p.transmissions,
                         p.infections, p.isolated ? "true" : "false");
  };
  char buf[256];
  const int n = emit(buf, sizeof buf);
  if (n < static_cast<int>(sizeof buf)) return std::string(buf, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  emit(out.data(), out.size());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

double get_days(const World& w) {
  if (!w.last_time) return 0.0;
  return static_cast<double>(*w.last_time) / static_cast<double>(w.steps_per_day);
}

double sq(double x) { return x * x; }

double pwr(int n, double x) {
  if (n == 0 && x == 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (n < 0 && x == 0.0) return std::numeric_limits<double>::infinity();
  if (n < 0) {
    // -n overflows for the smallest int: split off one factor first.
    if (n == std::numeric_limits<int>::min()) return pwr(-(n + 1), 1.0 / x) / x;
    return pwr(-n, 1.0 / x);
  }
  if (n == 0) return 1.0;
  if (x == 0.0) return 0.0;
  if (n % 2 == 0) return sq(pwr(n / 2, x));
  return pwr(n - 1, x) * x;
}

CellView get_cell(const World& w, int i, int j) {
  if (!in_grid(w, i, j)) return {};
  return w.grid.at(i, j);
}

PersonSet get_neighbors(const World& w, int i, int j) {
  std::vector<Person*> all;
  // Cells beyond the int range are off the grid anyway; 64-bit steps avoid overflow.
  for (long long a = i - 1LL; a <= i + 1LL; ++a)
    for (long long b = j - 1LL; b <= j + 1LL; ++b) {
      if (!in_grid(w, a, b)) continue;
      const CellView c = w.grid.at(static_cast<int>(a), static_cast<int>(b));
      all.insert(all.end(), c.begin(), c.end());
    }
  // A person is filed in one cell only, so the cells are disjoint.
  std::sort(all.begin(), all.end(), [](const Person* x, const Person* y) { return x->id < y->id; });
  return PersonSet(std::move(all));
}

std::pair<double, double> world_size(const World& w) { return {w.width, w.height}; }

double world_surface(const World& w) { return w.width * w.height / sq(w.range); }

std::int64_t world_population(const World& w) {
  const std::int64_t total = stats::fields_total(w.stats);
  if (debug_flag) {
    // Isolated persons sit in no cell, so the grid accounts for the free ones only.
    w.grid.refresh();
    RIZUZE_ASSERT(w.grid.filed() == w.persons.size());
    RIZUZE_ASSERT(static_cast<std::int64_t>(w.persons.size() + w.isolated_persons.size()) == total);
  }
  return total;
}

double world_density(const World& w) {
  return 1000000.0 * static_cast<double>(world_population(w)) / world_surface(w);
}

void iter_world_grid(const std::function<void(Person&)>& action, World& w) {
  // A cell is read when the sweep reaches it, so the action may move persons between
  // cells; the copy keeps the cell being visited stable meanwhile.
  // (An action that moves someone makes the next cell rebuild the grid first.)
  std::vector<Person*> cell;
  for (int i = 0; i < w.grid.nx; ++i)
    for (int j = 0; j < w.grid.ny; ++j) {
      const CellView c = w.grid.at(i, j);
      if (c.empty()) continue;
      cell.assign(c.begin(), c.end());
      for (Person* p : cell) action(*p);
    }
}

namespace {

void visit_snapshot(const std::function<void(Person&)>& action, const PersonSet& map,
                    std::vector<Person*>& buffer) {
  buffer.assign(map.begin(), map.end());
  for (Person* p : buffer) action(*p);
}

}  // namespace

void iter_world(const std::function<void(Person&)>& action, World& w) {
  // Each map is visited as it stands when its turn comes, whatever the action does to it.
  // The snapshot goes in the world's reusable buffer, unless an action iterates again
  // from inside, which gets a buffer of its own.
  if (w.iterating) {
    std::vector<Person*> buffer;
    visit_snapshot(action, w.persons, buffer);
    visit_snapshot(action, w.isolated_persons, buffer);
    return;
  }
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(w.iterating);
  visit_snapshot(action, w.persons, w.iteration_buffer);
  visit_snapshot(action, w.isolated_persons, w.iteration_buffer);
}

std::pair<double, double> location(const Person& p) { return {p.pos.x, p.pos.y}; }

}  // namespace rizuze

#include "rizuze/world.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace rizuze {

namespace {

bool debug_flag = true;

// An internal consistency check that stays in release builds (NDEBUG would drop assert).
[[noreturn]] void check_failed(const char* file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed at %s:%d\n", file, line);
  std::abort();
}
#define RIZUZE_CHECK(cond) \
  do {                     \
    if (!(cond)) check_failed(__FILE__, __LINE__); \
  } while (0)

bool by_id(const Person* a, unsigned id) { return a->id < id; }

// Truncation toward zero that stays defined for values no int can hold: a
// not-a-number or a huge coordinate maps to an index outside every grid.
int truncate_index(double v) {
  if (!(v > static_cast<double>(std::numeric_limits<int>::min()) &&
        v < static_cast<double>(std::numeric_limits<int>::max())))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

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
                         stats::field_to_string(p.state), time_series::value(p.vload), p.vital_threshold,
                         p.contacts, p.expected_transmissions, p.transmissions, p.infections,
                         p.isolated ? "true" : "false");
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

const PersonSet& get_cell(const World& w, int i, int j) {
  static const PersonSet empty;
  if (i < 0 || i >= w.grid.nx || j < 0 || j >= w.grid.ny) return empty;
  return w.grid.at(i, j);
}

PersonSet get_neighbors(const World& w, int i, int j) {
  std::vector<Person*> all;
  // Cells beyond the int range are off the grid anyway; 64-bit steps avoid overflow.
  for (long long a = i - 1LL; a <= i + 1LL; ++a)
    for (long long b = j - 1LL; b <= j + 1LL; ++b) {
      if (a < 0 || a >= w.grid.nx || b < 0 || b >= w.grid.ny) continue;
      const PersonSet& c = w.grid.at(static_cast<int>(a), static_cast<int>(b));
      all.insert(all.end(), c.begin(), c.end());
    }
  std::sort(all.begin(), all.end(), [](const Person* x, const Person* y) { return x->id < y->id; });
  PersonSet out;
  for (Person* p : all)
    if (out.empty() || out.items().back()->id != p->id) out.insert(p);
  return out;
}

std::pair<double, double> world_size(const World& w) { return {w.width, w.height}; }

double world_surface(const World& w) { return w.width * w.height / sq(w.range); }

std::int64_t world_population(const World& w) {
  const std::int64_t total = stats::fields_total(w.stats);
  if (debug_flag) {
    // Isolated persons sit in no cell, so the grid accounts for the free ones only.
    std::size_t in_grid = 0;
    for (const PersonSet& c : w.grid.cells) in_grid += c.size();
    RIZUZE_CHECK(in_grid == w.persons.size());
    RIZUZE_CHECK(static_cast<std::int64_t>(w.persons.size() + w.isolated_persons.size()) == total);
  }
  return total;
}

double world_density(const World& w) {
  return 1000000.0 * static_cast<double>(world_population(w)) / world_surface(w);
}

void iter_world_grid(const std::function<void(Person&)>& action, World& w) {
  // A cell is read when the sweep reaches it, so the action may move persons between
  // cells; the copy keeps the cell being visited stable meanwhile.
  std::vector<Person*> cell;
  for (int i = 0; i < w.grid.nx; ++i)
    for (int j = 0; j < w.grid.ny; ++j) {
      const auto& items = w.grid.at(i, j).items();
      cell.assign(items.begin(), items.end());
      for (Person* p : cell) action(*p);
    }
}

void iter_world(const std::function<void(Person&)>& action, World& w) {
  // Each map is visited as it stands when its turn comes, whatever the action does to it.
  const std::vector<Person*> free = w.persons.items();
  for (Person* p : free) action(*p);
  const std::vector<Person*> isolated = w.isolated_persons.items();
  for (Person* p : isolated) action(*p);
}

std::pair<double, double> location(const Person& p) { return {p.pos.x, p.pos.y}; }

std::pair<int, int> cell_index(const World& w, const Position& pos) {
  return {truncate_index(pos.x / w.cell_width), truncate_index(pos.y / w.cell_height)};
}

bool is_inside(const World& w, const Position& pos) {
  return 0.0 <= pos.x && pos.x <= w.width && 0.0 <= pos.y && pos.y <= w.height;
}

}  // namespace rizuze

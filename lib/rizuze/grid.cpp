#include "rizuze/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rizuze/world.h"

namespace rizuze {

namespace {

// Bounds are kept for grids of up to this many columns and rows.
constexpr int max_bounds = 1 << 20;

// The smallest x whose index truncate(x / d) is at least i: the index only grows with x,
// and i * d is within a unit in the last place of it.
double first_with_index(int i, double d) {
  auto index = [d](double x) { return detail::truncate_index(x / d); };
  const double down = -std::numeric_limits<double>::infinity();
  const double up = std::numeric_limits<double>::infinity();
  double x = i == 0 ? -d : i * d;
  while (index(x) >= i) x = std::nextafter(x, down);
  while (index(x) < i) x = std::nextafter(x, up);
  return x;
}

std::vector<double> bounds(int n, double d) {
  std::vector<double> from;
  if (n > max_bounds) return from;
  from.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) from.push_back(first_with_index(i, d));
  return from;
}

}  // namespace

namespace {

// The bits of `from` moved up (toward higher cells) by `by` bits, or-ed into `into`.
void or_shifted_up(const std::vector<std::uint64_t>& from, std::size_t by,
                   std::vector<std::uint64_t>& into) {
  const std::size_t words = by / 64, bits = by % 64, n = from.size();
  for (std::size_t k = n; k-- > words;) {
    std::uint64_t v = from[k - words] << bits;
    if (bits != 0 && k > words) v |= from[k - words - 1] >> (64 - bits);
    into[k] |= v;
  }
}

// The same, down.
void or_shifted_down(const std::vector<std::uint64_t>& from, std::size_t by,
                     std::vector<std::uint64_t>& into) {
  const std::size_t words = by / 64, bits = by % 64, n = from.size();
  for (std::size_t k = 0; k + words < n; ++k) {
    std::uint64_t v = from[k + words] >> bits;
    if (bits != 0 && k + words + 1 < n) v |= from[k + words + 1] << (64 - bits);
    into[k] |= v;
  }
}

}  // namespace

void CellSet::grow(std::size_t ny) {
  // Along each column into `spare`, then across the columns back into `words`. A copy
  // into a vector reuses the room it has, so a step allocates nothing here.
  spare = words;
  or_shifted_up(words, 1, spare);
  or_shifted_down(words, 1, spare);
  words = spare;
  or_shifted_up(spare, ny, words);
  or_shifted_down(spare, ny, words);
}

void size_grid(Grid& g, double width, double height, double cell_width, double cell_height) {
  g.nx = static_cast<int>(width / cell_width) + 1;
  g.ny = static_cast<int>(height / cell_height) + 1;
  g.cell.clear();
  ++g.changes;
  g.x_from =
      g.nx <= max_bounds && g.ny <= max_bounds ? bounds(g.nx, cell_width) : std::vector<double>{};
  g.y_from = g.x_from.empty() ? std::vector<double>{} : bounds(g.ny, cell_height);
}

void file_by_cell(const World& w, CellIndex& index) {
  file_by_cell(w.grid, index, [&w](auto&& f) {
    for (const Person* p : w.persons) f(p->slot);
  });
}

namespace {

bool in_grid(const Grid& g, long long i, long long j) {
  return i >= 0 && i < g.nx && j >= 0 && j < g.ny;
}

// The filed persons whose cell passes the test, by ascending id.
template <class Test>
PersonSet filed_where(const World& w, Test&& test) {
  std::vector<Person*> found;
  const std::vector<int>& cell = w.grid.cell;
  for (std::size_t s = 0; s < cell.size(); ++s)
    if (cell[s] >= 0 && test(cell[s])) found.push_back(const_cast<Person*>(&w.population[s]));
  if (!w.population.ids_ascending())
    std::sort(found.begin(), found.end(),
              [](const Person* a, const Person* b) { return a->id < b->id; });
  return PersonSet(std::move(found));
}

}  // namespace

PersonSet get_cell(const World& w, int i, int j) {
  if (!in_grid(w.grid, i, j)) return {};
  const int c = i * w.grid.ny + j;
  return filed_where(w, [c](int k) { return k == c; });
}

PersonSet get_neighbors(const World& w, int i, int j) {
  const int ny = w.grid.ny;
  // 64-bit: cells beyond the int range are off the grid anyway.
  return filed_where(w, [i, j, ny](int c) {
    const long long di = c / ny - static_cast<long long>(i),
                    dj = c % ny - static_cast<long long>(j);
    return di >= -1 && di <= 1 && dj >= -1 && dj <= 1;
  });
}

void iter_world_grid(const std::function<void(Person&)>& action, World& w) {
  CellIndex index;
  file_by_cell(w, index);
  std::vector<Person*> cell;
  for (std::size_t c = 0; c < w.grid.cell_count(); ++c) {
    // The action may have moved persons since the index was filed.
    if (index.changes != w.grid.changes) file_by_cell(w, index);
    cell.clear();
    index.for_each_in(c, [&](std::uint32_t s) { cell.push_back(&w.population[s]); });
    for (Person* p : cell) action(*p);
  }
}

}  // namespace rizuze

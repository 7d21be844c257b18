#pragma once
// The grid of cells over the map, as data the world owns: the cell of each person by
// its slot, and the persons of each cell filed from them when a sweep needs them.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "stats.h"
#include "time_series.h"

namespace rizuze {

struct Person;
struct World;
class PersonSet;

// Cells are numbered i * ny + j; the first index runs along x.
struct Grid {
  int nx = 0, ny = 0;
  std::vector<int> cell;      // by slot: the cell the person is filed in, -1 for none
  std::uint64_t changes = 0;  // how many times `cell` has changed: an index filed before
                              // the latest change is out of date
  // Where the columns begin: column i holds the x with x_from[i] <= x < x_from[i + 1],
  // those whose cell index is i; rows likewise. A walker that stays between the bounds
  // of its cell is known to stay in it without working out its cell again. Empty for
  // grids too large to keep them.
  std::vector<double> x_from, y_from;

  std::size_t cell_count() const {
    return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  }
};

// Sizes the grid for the map and the cells: nx x ny cells and their bounds, nobody filed.
void size_grid(Grid& g, double width, double height, double cell_width, double cell_height);

// Whether a position lies in cell c, by the bounds (false when the grid has none).
inline bool in_cell(const Grid& g, int c, double x, double y) {
  if (g.x_from.empty() || c < 0) return false;
  const int i = c / g.ny, j = c - i * g.ny;
  return g.x_from[i] <= x && x < g.x_from[i + 1] && g.y_from[j] <= y && y < g.y_from[j + 1];
}

// Files the person of `slot` in cell c (-1 for none).
// Without a branch: whether a walker left its cell is hard to foresee.
inline void set_cell(Grid& g, std::size_t slot, int c) {
  g.changes += g.cell[slot] != c;
  g.cell[slot] = c;
}

// What a person can be in the infection sweep, by slot.
enum class Role : std::uint8_t { none, target, infector };

// A set of cells, one bit each.
struct CellSet {
  std::vector<std::uint64_t> words;
  std::vector<std::uint64_t> spare;  // grow's working copy, kept for its room

  void clear(std::size_t cells) { words.assign(cells / 64 + 2, 0); }
  bool contains(std::size_t c) const { return words[c >> 6] >> (c & 63) & 1; }
  // The n <= 3 cells from c on.
  void insert_run(std::size_t c, std::size_t n) {
    for (std::size_t k = c; k < c + n; ++k) words[k >> 6] |= std::uint64_t{1} << (k & 63);
  }
  // Adds every cell next to a cell of the set along either axis (i * ny + j has the
  // neighbours numbered one and ny away), and some more: the last row of a column
  // passes for a neighbour of the first row of the next.
  void grow(std::size_t ny);
  bool any_in_run(std::size_t c, std::size_t n) const {
    const std::size_t w = c >> 6, b = c & 63;
    std::uint64_t bits = words[w] >> b;
    if (b + n > 64) bits |= words[w + 1] << (64 - b);
    return (bits & ((std::uint64_t{1} << n) - 1)) != 0;
  }
};

// The number of bits set in x. std::popcount is a library call unless the build may use
// the processor's own instruction, which a portable build may not; this takes a dozen
// instructions inline.
inline std::uint32_t count_ones(std::uint64_t x) {
#ifdef __POPCNT__
  return static_cast<std::uint32_t>(std::popcount(x));
#else
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
#endif
}

// Persons filed by cell. Only the cells that hold someone take room in it, since most
// cells of a sweep's index are empty: a bit per cell says which cells are filled, and
// the r-th filled cell (r counted from 0, by cell number) holds the slots
// order[first[r] .. first[r + 1]), by ascending id. It is filed from the grid when
// needed and kept up to date by no one.
struct CellIndex {
  CellSet filled;                     // once filed: the grid's cells and one word more
  std::vector<std::uint32_t> before;  // by word of `filled`: filled cells in the words before
  std::vector<std::uint32_t> first;   // by filled cell, and one more entry
  std::vector<std::uint32_t> order;
  std::uint64_t changes = 0;  // the grid's count when filed

  // How many filled cells come before cell c.
  std::uint32_t rank(std::size_t c) const {
    const std::uint64_t below = (std::uint64_t{1} << (c & 63)) - 1;
    return before[c >> 6] + count_ones(filled.words[c >> 6] & below);
  }
  // Where the entries of cells c .. c + n - 1 lie in `order`: they are consecutive.
  std::pair<std::uint32_t, std::uint32_t> entries(std::size_t c, std::size_t n) const {
    return {first[rank(c)], first[rank(c + n)]};
  }
  template <class F>
  void for_each_in(std::size_t c, F&& f) const {
    if (!filled.contains(c)) return;
    const std::uint32_t r = rank(c);
    for (std::uint32_t k = first[r]; k < first[r + 1]; ++k) f(order[k]);
  }
};

// What one thread of the sweep finds for the ordered pass that makes its draws: the
// infectors it took, by ascending id, each with how many pairs follow it in `pairs`;
// a pair is a target within reach and the probability that the infector infects it.
struct SweepPart {
  struct Turn {
    std::uint32_t infector;
    std::uint32_t pairs;
  };
  struct Pair {
    std::uint32_t target;
    double proba;
  };
  std::vector<Turn> turns;
  std::vector<Pair> pairs;
  std::vector<std::uint32_t> block;  // slots gathered around one infector
};

// What one thread of the update's parallel part leaves for the rest of the update, from
// the runs of the map it took, by ascending place within each run.
struct UpdatePart {
  // The slots of the targets and infectors it listed, and of those infectors whose block
  // is not around the cell they are filed in.
  std::vector<std::uint32_t> targets, infectors, unfiled;
  // The places of the persons whose new segment awaits its draw.
  std::vector<std::uint32_t> aims;
  // The persons left to the ordered part whole: their place and slot, what is left to do
  // (then how they are listed), and where they go in the lists.
  struct Deferred {
    std::uint32_t place, slot, left;
    std::uint32_t targets, infectors;
  };
  std::vector<Deferred> deferred;
  // The values of the disease's laws that the thread computed, for their tables.
  time_series::Law::Memo laws;
  // What the thread's changes of state did to the world's counters.
  stats::Stat counts{};
  // Where each run's entries end in targets, infectors, aims and deferred; where the run's
  // targets and infectors go in the world's lists, and its segments' draws begin in
  // Scratch::draws.
  struct Run {
    std::uint32_t targets, infectors, aims, deferred;
    std::uint32_t first_target = 0, first_infector = 0;
    std::uint32_t first_draw = 0;  // where the draws of the run's new segments begin
  };
  std::vector<Run> runs;
};

// The working memory of the steps and sweeps over a world, kept between steps so that a
// step allocates nothing once it has seen its largest population.
struct Scratch {
  CellIndex cells;
  CellSet near_infector;                 // cells in the block of some infector, and a few more
  CellSet near_target;                   // cells in the block of some filed target, and more
  std::vector<std::uint32_t> infectors;  // slots, by ascending id
  std::vector<std::uint32_t> targets;    // slots, by ascending id
  // Whether every infector's block lies around the cell it is filed in.
  bool blocks_of_filed_cells = true;
  std::vector<UpdatePart> update;  // by thread
  // The draws of the new segments left to the update's threads, run by run in the order
  // of the map.
  std::vector<double> draws;
  std::vector<std::size_t> counts;  // by thread, two rounds at a time: the first agendas
  std::vector<SweepPart> parts;     // by thread
};

// Files slots by the cells the grid gives them, into index. each_slot(f) calls f with
// the slots to file, by ascending id of their persons; slots in no cell are left out.
template <class EachSlot>
void file_by_cell(const Grid& g, CellIndex& index, EachSlot&& each_slot) {
  // A counting sort by filled cell, which keeps the order of the slots within each cell.
  const int* cell = g.cell.data();
  CellSet& filled = index.filled;
  filled.clear(g.cell_count());
  each_slot([&](std::uint32_t s) {
    if (cell[s] >= 0) filled.insert_run(static_cast<std::size_t>(cell[s]), 1);
  });
  index.before.resize(filled.words.size());
  std::uint32_t cells = 0;
  for (std::size_t k = 0; k < filled.words.size(); ++k) {
    index.before[k] = cells;
    cells += count_ones(filled.words[k]);
  }
  index.first.assign(cells + 2, 0);
  std::uint32_t* first = index.first.data();
  each_slot([&](std::uint32_t s) {
    if (cell[s] >= 0) ++first[index.rank(static_cast<std::size_t>(cell[s])) + 2];
  });
  // Now first[r + 2] counts filled cell r; after the running sum it is where cell r + 1
  // begins, and first[r + 1] where cell r begins. Placing a slot at first[r + 1]++ leaves
  // that entry at the end of cell r, which is the start of r + 1: when all are placed,
  // first[r] is the first entry of r and first[r + 1] one past its last.
  std::uint32_t sum = 0;
  for (std::uint32_t *f = first + 2, *end = first + cells + 2; f != end; ++f) *f = sum += *f;
  index.order.resize(sum);
  std::uint32_t* order = index.order.data();
  each_slot([&](std::uint32_t s) {
    if (cell[s] >= 0) order[first[index.rank(static_cast<std::size_t>(cell[s])) + 1]++] = s;
  });
  index.first.pop_back();
  index.changes = g.changes;
}

// Files every person of the world's grid.
void file_by_cell(const World& w, CellIndex& index);

// The persons of cell (i, j), as a set of their own: the empty set outside the grid.
// These two scan the whole population; sweeps use a CellIndex instead.
PersonSet get_cell(const World& w, int i, int j);
// The persons of the 3 x 3 block of cells around (i, j) that exist.
PersonSet get_neighbors(const World& w, int i, int j);
// Applies the action to every person in the grid, cell by cell (columns i ascending,
// cells j ascending, persons by ascending id). A cell is read when the sweep reaches
// it, so persons moved by the action are met in the cells they are moved to.
void iter_world_grid(const std::function<void(Person&)>& action, World& w);

}  // namespace rizuze

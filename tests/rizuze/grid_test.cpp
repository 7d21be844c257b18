#include "rizuze/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "rizuze/construction.h"
#include "rizuze/movement.h"
#include "rizuze/world.h"

namespace rizuze {
namespace {

template <class Set>
std::vector<unsigned> ids_of(const Set& s) {
  std::vector<unsigned> out;
  for (const Person* p : s) out.push_back(p->id);
  return out;
}

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed(11);
    reset_person_counter();
    set_debug(false);
  }
  void TearDown() override { set_debug(true); }
};

// A set taken from a cell is a value: the persons moving on, and the population growing
// past the blocks that hold it, leave it as it was, and its persons where they were.
TEST_F(GridTest, AKeptCellStaysAsItWasAfterMovesAndGrowth) {
  RandomWorldOptions o;
  o.width = o.height = 100.0;
  World w = random_world(200, o);
  // Kept as the query gives them, whatever type that is.
  const auto cell = get_cell(w, 2, 2);
  const auto block = get_neighbors(w, 2, 2);
  ASSERT_FALSE(cell.empty());
  const std::vector<unsigned> ids = ids_of(cell), block_ids = ids_of(block);
  std::vector<Position> where;
  for (const Person* p : cell) where.push_back(p->pos);

  for (Time t = 0; t <= 5000; t += 100)
    for (Person* p : w.persons) update_pos(w, t, *p);
  for (int k = 0; k < 5000; ++k) add_person(w, default_generator(w));  // new blocks of persons

  EXPECT_EQ(ids_of(cell), ids);
  EXPECT_EQ(ids_of(block), block_ids);
  std::size_t moved = 0, k = 0;
  for (const Person* p : cell) {
    EXPECT_EQ(&w.population[p->slot], p);  // still the world's person, at its address
    moved += p->pos != where[k++];
  }
  EXPECT_GT(moved, 0u);
  EXPECT_NE(ids_of(get_cell(w, 2, 2)), ids);  // the cell itself has changed
}

// Whatever order persons are added in, cells and the index list them by ascending id.
TEST_F(GridTest, IndexListsEachCellByAscendingId) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  std::vector<Person> made;
  for (int k = 0; k < 60; ++k)
    made.push_back(create_person(30, Gender::male, 0.6, 0.8, 0.9, 0.3, Healthy, {}, 0, {}, {},
                                 (k * 37) % 100 + 0.5, (k * 53) % 100 + 0.5));
  for (int k = 59; k >= 0; --k) add_person(w, std::move(made[static_cast<std::size_t>(k)]));
  ASSERT_FALSE(w.population.ids_ascending());
  CellIndex index;
  file_by_cell(w, index);
  std::size_t filed = 0;
  for (int i = 0; i < w.grid.nx; ++i)
    for (int j = 0; j < w.grid.ny; ++j) {
      std::vector<unsigned> listed;
      index.for_each_in(static_cast<std::size_t>(i * w.grid.ny + j),
                        [&](std::uint32_t s) { listed.push_back(w.population[s].id); });
      EXPECT_EQ(listed, ids_of(get_cell(w, i, j))) << i << "," << j;
      EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
      filed += listed.size();
    }
  EXPECT_EQ(filed, 60u);
}

// The bounds of the columns and rows say exactly which cell cell_index gives, and
// cell_index gives what truncating the quotient gives: at the bounds themselves, a unit
// in the last place either side of them, and anywhere, for cell sizes that divide the
// map evenly and sizes that do not.
TEST_F(GridTest, CellBoundsAndCellIndexAgreeWithTheDivision) {
  for (double cell : {20.0, 3.3, 0.7, 7.0 / 3.0, 0.03, 250.0}) {
    World w = make_world(1000.0, 600.0, 1000, 10.0, {cell, 1.5 * cell});
    const Grid& g = w.grid;
    ASSERT_EQ(g.x_from.size(), static_cast<std::size_t>(g.nx) + 1) << cell;
    std::vector<double> xs;
    for (int i = 0; i <= g.nx && i < 2000; ++i)
      for (double x : {g.x_from[static_cast<std::size_t>(i)], i * cell})
        for (double d : {-1.0, 0.0, 1.0}) xs.push_back(std::nextafter(x, x + d));
    for (int k = 0; k < 2000; ++k) xs.push_back(random_float(1000.0));
    for (double x : xs) {
      if (!(x >= 0.0 && x <= w.width)) continue;
      const Position pos{x, std::min(x, w.height)};
      const auto [i, j] = cell_index(w, pos);
      ASSERT_EQ(i, static_cast<int>(x / cell)) << cell << " " << x;
      ASSERT_EQ(j, static_cast<int>(pos.y / (1.5 * cell))) << cell << " " << pos.y;
      ASSERT_TRUE(in_cell(g, i * g.ny + j, pos.x, pos.y)) << cell << " " << x;
      if (i + 1 < g.nx) {
        ASSERT_FALSE(in_cell(g, (i + 1) * g.ny + j, pos.x, pos.y)) << cell << " " << x;
      }
      if (i > 0) {
        ASSERT_FALSE(in_cell(g, (i - 1) * g.ny + j, pos.x, pos.y)) << cell << " " << x;
      }
    }
  }
  // Off the map: negative, huge and not-a-number coordinates index as the division says.
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double x : {-0.5, -19.999, -20.0, -1e12, 1e12, 3e9, nan})
    EXPECT_EQ(cell_index(w, {x, 1.0}).first, detail::truncate_index(x / 20.0)) << x;
}

// Growing a set of cells adds every cell next to one of them along either axis.
TEST_F(GridTest, GrownCellSetReachesTheNeighbours) {
  const std::size_t nx = 37, ny = 23, cells = nx * ny;
  std::set<std::size_t> chosen;
  for (int k = 0; k < 40; ++k)
    chosen.insert(static_cast<std::size_t>(random_int(static_cast<int>(cells))));
  for (std::size_t c : {std::size_t{0}, cells - 1, ny - 1, ny, std::size_t{63}, std::size_t{64}})
    chosen.insert(c);
  CellSet set;
  set.clear(cells);
  for (std::size_t c : chosen) set.insert_run(c, 1);
  set.grow(ny);
  for (std::size_t c : chosen) {
    const long long i = static_cast<long long>(c / ny), j = static_cast<long long>(c % ny);
    for (long long a = i - 1; a <= i + 1; ++a)
      for (long long b = j - 1; b <= j + 1; ++b) {
        if (a < 0 || b < 0 || a >= static_cast<long long>(nx) || b >= static_cast<long long>(ny))
          continue;
        ASSERT_TRUE(set.contains(static_cast<std::size_t>(a) * ny + static_cast<std::size_t>(b)))
            << c << " -> " << a << "," << b;
      }
  }
  // Only those, and the few that the numbering makes look next to them.
  for (std::size_t c = 0; c < cells; ++c) {
    if (!set.contains(c)) continue;
    bool near = false;
    for (std::size_t d : chosen) {
      const long long diff = static_cast<long long>(c) - static_cast<long long>(d);
      for (long long along : {-1LL, 0LL, 1LL})
        for (long long across : {-1LL, 0LL, 1LL})
          near = near || diff == across * static_cast<long long>(ny) + along;
    }
    ASSERT_TRUE(near) << c;
  }
  EXPECT_TRUE(set.any_in_run(0, 3));
  EXPECT_FALSE((CellSet{std::vector<std::uint64_t>(20, 0), {}}.any_in_run(62, 3)));
}

}  // namespace
}  // namespace rizuze

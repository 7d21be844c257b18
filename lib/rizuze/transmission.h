#pragma once
// Transmission between persons of the 3 x 3 block of grid cells.
#include <algorithm>
#include <cstddef>

#include "rizuze/world.h"

namespace rizuze {

double excretion_spread(double s, double d);
Position operator-(const Position& a, const Position& b);
double norm2(const Position& v);
double distance(const Person& p, const Person& q);
// The rate at which p infects q (its contacts counted): infection_rate.
double infection_proba(double s, Person& p, Person& q);
// The rate at which p infects q, for persons less than s apart.
double infection_rate(double s, const Person& p, const Person& q);
void infect_person(World& w, Person& q);
bool is_infectious(const Person& p);
void may_infect_person(World& w, Person& p, Person& q);
void infect_world(World& w);
// infect_world, on lists of infectors and targets already made in the scratch area, as
// begin_preparing and prepare make them: the step's sweep. The pairs within reach are
// found on at most `threads` threads; the draws are made in one ordered pass, so the
// result does not depend on the threads.
void infect_listed(World& w, int threads);
void infect_world_grid(World& w);

// What the state makes of a person in the sweep: an infector, a possible target, or
// neither.
inline Role role_of(HealthState s) {
  switch (s) {
    case Carrier:
    case Sick:
    case Critical:
    case Recovered:
      return Role::infector;
    case Healthy:
    case Dormant:
      return Role::target;
    case Latent:
    case Dead:
      return Role::none;
  }
  return Role::none;
}

namespace detail {

// The columns i0..i1 and rows j0..j1 of the 3 x 3 block of cells around (i, j) that
// exist; no columns when no cell does. 64-bit bounds: a person off the map has an
// index near the int limits.
struct Block {
  long long i0 = 0, i1 = -1;
  std::size_t j0 = 0, j1 = 0;
};

inline Block block_around(const Grid& g, int i, int j) {
  Block b;
  if (i > 0 && i < g.nx - 1 && j > 0 && j < g.ny - 1) {
    b.i0 = i - 1;
    b.i1 = i + 1;
    b.j0 = static_cast<std::size_t>(j - 1);
    b.j1 = static_cast<std::size_t>(j + 1);
    return b;
  }
  b.i0 = std::max<long long>(i - 1LL, 0);
  b.i1 = std::min<long long>(i + 1LL, g.nx - 1);
  const long long j0 = std::max<long long>(j - 1LL, 0), j1 = std::min<long long>(j + 1LL, g.ny - 1);
  if (j0 > j1) b.i1 = b.i0 - 1;
  b.j0 = static_cast<std::size_t>(std::max(j0, 0LL));
  b.j1 = static_cast<std::size_t>(std::max(j1, 0LL));
  return b;
}

// The block around the cell that c numbers.
inline Block block_of_cell(const Grid& g, int c) { return block_around(g, c / g.ny, c % g.ny); }

// Calls f(c, n) for the runs of cells c .. c + n - 1 that make up the block, a column each.
template <class F>
void for_each_run(const Grid& g, const Block& b, F&& f) {
  const std::size_t ny = static_cast<std::size_t>(g.ny);
  for (long long a = b.i0; a <= b.i1; ++a)
    f(static_cast<std::size_t>(a) * ny + b.j0, b.j1 - b.j0 + 1);
}

// Begins the sweep's preparation: no infectors, no targets, no cell in reach.
void begin_preparing(World& w);

// Whether the infector p is filed in the cell of its position, around which the sweep
// takes its block.
inline bool filed_at_position(const World& w, const Person& p) {
  const Grid& g = w.grid;
  const auto [i, j] = cell_index(w, p.pos);
  return i >= 0 && i < g.nx && j >= 0 && j < g.ny && i * g.ny + j == g.cell[p.slot];
}

// Marks the block around the position of an infector that is not filed in the cell of
// its position.
inline void mark_block_around(World& w, const Person& p) {
  const auto [i, j] = cell_index(w, p.pos);
  Scratch& s = w.scratch;
  for_each_run(w.grid, block_around(w.grid, i, j),
               [&](std::size_t first, std::size_t n) { s.near_infector.insert_run(first, n); });
  s.blocks_of_filed_cells = false;
}

// Prepares one person of the map of persons in the grid for the sweep, in ascending id
// order: an infector or a target is listed. The sweep marks the cells of the infectors'
// blocks as in their reach, taking the block around the cell an infector is filed in;
// that is the block around its position unless something other than its walk moved
// it, and such an infector's block is marked here. `filed_here` says that the
// person has just been filed in the cell of its position, which spares the check.
inline void prepare(World& w, const Person& p, bool filed_here = false) {
  Scratch& s = w.scratch;
  const Role r = role_of(p.state);
  if (r == Role::target) s.targets.push_back(p.slot);
  if (r != Role::infector) return;
  s.infectors.push_back(p.slot);
  if (!filed_here && !filed_at_position(w, p)) mark_block_around(w, p);
}

}  // namespace detail

}  // namespace rizuze

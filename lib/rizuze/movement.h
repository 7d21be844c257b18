#pragma once
// Movement of persons along their walks, folded back into the map at its borders.
#include "rizuze/world.h"

namespace rizuze {

namespace detail {
// What update_motion does beyond its common case: reflections at the borders, and the
// filing of a person that leaves the map or is not filed (q is the walk's new point).
void fold_and_file(World& w, Time t, Person& p, Position p0, Position q);
}  // namespace detail

// All are defined here so that the step's loop over the population has them inline.

namespace detail {

// update_motion, saying whether it filed the person in the cell of the point it moved
// to, which it does in its common case.
inline bool move_and_file(World& w, Time t, Person& p) {
  if (!p.motion) return false;
  const Position p0 = p.pos;
  const Position q = p.motion(t);
  if (q == p0) return false;
  // The common case: a walker filed in its cell, whose new point is on the map. There
  // is nothing to fold back, and a point on the map always has its cell in the grid.
  const int old = p.isolated || !owns(w, p) ? -1 : w.grid.cell[p.slot];
  if (old < 0 || !is_inside(w, q)) {
    fold_and_file(w, t, p, p0, q);
    return false;
  }
  p.pos = q;
  // The cell is worked out afresh rather than tested against the bounds of the old
  // one: the reciprocals of the cell sizes do not wait for the walk, and whether the
  // person left its cell decides no branch.
  const auto [i, j] = cell_index(w, q);
  set_cell(w.grid, p.slot, i * w.grid.ny + j);
  return true;
}

// update_pos, saying whether the person was filed in the cell of its new position.
inline bool move(World& w, Time t, Person& p) {
  if (p.isolated || p.state == Sick) return false;
  const bool filed = move_and_file(w, t, p);
  // The glyph is shared with the live view: moving it keeps its rendered image.
  if (p.plot) p.plot->pos = rudazu::point{p.pos.x, p.pos.y};
  return filed;
}

}  // namespace detail

// Evaluates the person's walk at t, folds the point back into the map, stores it and
// files the person in its new cell.
inline void update_motion(World& w, Time t, Person& p) { detail::move_and_file(w, t, p); }

// The movement step of one person: none for an isolated or sick person.
inline void update_pos(World& w, Time t, Person& p) { detail::move(w, t, p); }

}  // namespace rizuze

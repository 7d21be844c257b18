#pragma once
// Movement of persons along their walks, folded back into the map at its borders.
#include "rizuze/world.h"

namespace rizuze {

namespace detail {
// What update_motion does beyond its common case: reflections at the borders, and the
// filing of a person that leaves the map or is not filed (q is the walk's new point).
void fold_and_file(World& w, Time t, Person& p, Position p0, Position q);
}  // namespace detail

// Both are defined here so that the step's loop over the population has them inline.

// Evaluates the person's walk at t, folds the point back into the map, stores it and
// files the person in its new cell.
inline void update_motion(World& w, Time t, Person& p) {
  if (!p.motion) return;
  const Position p0 = p.pos;
  const Position q = p.motion(t);
  if (q == p0) return;
  // The common case: a walker filed in its cell, whose new point is on the map. There
  // is nothing to fold back, and a point on the map always has its cell in the grid.
  const int old = p.isolated || !owns(w, p) ? -1 : w.grid.cell[p.slot];
  if (old < 0 || !is_inside(w, q)) return detail::fold_and_file(w, t, p, p0, q);
  p.pos = q;
  // The cell is worked out afresh rather than tested against the bounds of the old
  // one: the reciprocals of the cell sizes do not wait for the walk, and whether the
  // person left its cell decides no branch.
  const auto [i, j] = cell_index(w, q);
  set_cell(w.grid, p.slot, i * w.grid.ny + j);
}

// The movement step of one person: none for an isolated or sick person.
inline void update_pos(World& w, Time t, Person& p) {
  if (p.isolated || p.state == Sick) return;
  update_motion(w, t, p);
  // The glyph is shared with the live view: moving it keeps its rendered image.
  if (p.plot) p.plot->pos = rudazu::point{p.pos.x, p.pos.y};
}

}  // namespace rizuze

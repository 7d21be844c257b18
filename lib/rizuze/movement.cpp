#include "rizuze/movement.h"

#include <cmath>

namespace rizuze {

namespace {

// A walk never needs more than a couple of mirrors in one call; a point so far out
// that folding does not bring it back (or not within this many passes) is left where
// it is and reported like any other point off the map.
constexpr int max_reflections = 64;

}  // namespace

namespace detail {

void fold_and_file(World& w, Time t, Person& p, Position p0, Position q) {
  for (int passes = 0;; ++passes) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || passes == max_reflections) break;
    // Each crossing wraps the walk in one more mirror for good; the new walk is
    // evaluated again at the same time, so a point far out folds back step by step.
    if (q.x < 0.0)
      p.motion = motion::xreflect(0.0, std::move(p.motion));
    else if (q.x > w.width)
      p.motion = motion::xreflect(w.width, std::move(p.motion));
    else if (q.y < 0.0)
      p.motion = motion::yreflect(0.0, std::move(p.motion));
    else if (q.y > w.height)
      p.motion = motion::yreflect(w.height, std::move(p.motion));
    else
      break;
    q = p.motion(t);
    if (q == p0) return;
  }
  p.pos = q;
  // The person changes cells when the cells of its old and new positions differ. The
  // old one is the cell it is filed in, when it is filed at all.
  const auto [i, j] = cell_index(w, q);
  const bool in_grid = i >= 0 && i < w.grid.nx && j >= 0 && j < w.grid.ny;
  const bool filed = !p.isolated && owns(w, p);
  const int old = filed ? w.grid.cell[p.slot] : -1;
  if (old >= 0 ? in_grid && i * w.grid.ny + j == old : cell_index(w, p0) == std::pair{i, j}) return;
  const bool inside = in_grid && is_inside(w, q);
  if (filed) set_cell(w.grid, p.slot, inside ? i * w.grid.ny + j : -1);
  if (!inside && debug())
    pr("ERROR: a person is leaving the world map at %s", pos_to_string(p.pos).c_str());
}

}  // namespace detail

}  // namespace rizuze

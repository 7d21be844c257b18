#include "rizuze/movement.h"

#include <cmath>

namespace rizuze {

namespace {

// A walk never needs more than a couple of mirrors in one call; a point so far out
// that folding does not bring it back (or not within this many passes) is left where
// it is and reported like any other point off the map.
constexpr int max_reflections = 64;

bool filed_in(const World& w, const Person& p) {
  return p.slot < w.population.size() && &w.population[p.slot] == &p;
}

}  // namespace

void update_pos(World& w, Time t, Person& p) {
  if (p.isolated || p.state == Sick) return;
  update_motion(w, t, p);
  // The glyph is shared with the live view: moving it keeps its rendered image.
  if (p.plot) p.plot->pos = rudazu::point{p.pos.x, p.pos.y};
}

void update_motion(World& w, Time t, Person& p) {
  if (!p.motion) return;
  const Position p0 = p.pos;
  Position q = p.motion(t);
  if (q == p0) return;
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
  const bool filed = !p.isolated && filed_in(w, p);
  const int old = filed ? w.grid.cell[p.slot] : -1;
  if (old >= 0 ? in_grid && i * w.grid.ny + j == old : cell_index(w, p0) == std::pair{i, j}) return;
  const bool inside = in_grid && is_inside(w, q);
  if (filed) set_cell(w.grid, p.slot, inside ? i * w.grid.ny + j : -1);
  if (!inside && debug())
    pr("ERROR: a person is leaving the world map at %s", pos_to_string(p.pos).c_str());
}

}  // namespace rizuze

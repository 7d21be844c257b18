#include "rizuze/transmission.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "rizuze/disease.h"
#include "rizuze/parameters.h"

namespace rizuze {

namespace {

bool susceptible_state(HealthState s) { return s == Healthy || s == Dormant; }
bool susceptible(const Person& q) { return susceptible_state(q.state); }

// The grid's entries from j0 to j1 in each column from i0 to i1: three runs at most,
// each in ascending id order within each of its cells.
struct Block {
  long long i0 = 0, i1 = -1;
  std::size_t j0 = 0, j1 = 0;
};

// The block of cells around (i, j) that exist. 64-bit bounds: a person off the map has
// an index near the int limits.
Block block_around(const Grid& g, int i, int j) {
  Block b;
  b.i0 = std::max<long long>(i - 1LL, 0);
  b.i1 = std::min<long long>(i + 1LL, g.nx - 1);
  const long long j0 = std::max<long long>(j - 1LL, 0), j1 = std::min<long long>(j + 1LL, g.ny - 1);
  if (j0 > j1) b.i1 = b.i0 - 1;  // no rows: an empty block
  b.j0 = static_cast<std::size_t>(std::max(j0, 0LL));
  b.j1 = static_cast<std::size_t>(std::max(j1, 0LL));
  return b;
}

// The cells j0..j1 of a column are consecutive in the grid's array: f(first, last)
// for each column's run of entries.
template <class F>
void for_each_run(const Grid& g, const Block& b, F&& f) {
  const std::size_t ny = static_cast<std::size_t>(g.ny);
  for (long long a = b.i0; a <= b.i1; ++a) {
    const std::size_t column = static_cast<std::size_t>(a) * ny;
    f(g.first(column + b.j0), g.first(column + b.j1 + 1));
  }
}

// Gathers the grid's entries of the block into out, by ascending id, reusing out's
// storage so that a sweep allocates only while the buffer grows. The grid must be fresh.
template <class Entry>
void gather(const Grid& g, const Block& b, Entry* entries, std::vector<Entry*>& out) {
  out.clear();
  for_each_run(g, b, [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t k = first; k < last; ++k) out.push_back(entries + k);
  });
  // Blocks hold a handful of persons: insertion sort beats anything fancier. A person
  // is filed in one cell only, so there are no duplicates to drop.
  for (std::size_t k = 1; k < out.size(); ++k) {
    Entry* m = out[k];
    std::size_t at = k;
    for (; at > 0 && out[at - 1]->id > m->id; --at) out[at] = out[at - 1];
    out[at] = m;
  }
}

// Scratch buffers of the sweeps, kept between steps so that a sweep allocates nothing
// once it has seen its largest block. Sweeps never nest: nothing they call sweeps.
struct Scratch {
  std::vector<GridEntry*> block;
  std::vector<const GridEntry*> cell_block;
  struct Infector {
    Person* person;
    Block block;
  };
  std::vector<Infector> infectors;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

double distance_between(const Position& a, const Position& b) { return std::sqrt(norm2(a - b)); }

}  // namespace

double excretion_spread(double s, double d) {
  if (d > s) return 0.0;
  const Parameters& p = params();
  return ((p.excretion_rate * (p.excretion_softening + 4.0)) * (s - d)) /
         (2.0 * d + p.excretion_softening);
}

Position operator-(const Position& a, const Position& b) { return Position{a.x - b.x, a.y - b.y}; }

double norm2(const Position& v) { return v.x * v.x + v.y * v.y; }

double distance(const Person& p, const Person& q) { return distance_between(p.pos, q.pos); }

double infection_proba(double s, Person& p, Person& q) {
  const double d = distance(p, q);
  const double es = excretion_spread(s, d);
  p.contacts += 1.0;
  q.contacts += 1.0;
  const double e = effective_vload(p);
  // Infectiousness rises from 0 at the infectious load to 1 at the load curve's peak.
  const double from = params().infectious_load;
  const double l = e < from ? 0.0 : (e - from) / (vload_max - from);
  return ((l * es) * (1.0 - q.relative_age)) * (1.0 - p.relative_age);
}

void infect_person(World& w, Person& q) {
  if (!susceptible(q)) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Cannot infect person of state %s",
                  stats::field_to_string(q.state));
    throw Failure(msg);
  }
  if (q.state == Healthy) {
    stats::decr_field(Healthy, w.stats);
    stats::incr_field(Latent, w.stats);
    set_state(q, Latent);
    q.immunity = immunity::none(q.time);
  }
  q.infections += 1;
  set_vload(q, w.disease.vload_law);
}

bool is_infectious(const Person& p) {
  switch (p.state) {
    case Carrier:
    case Sick:
    case Critical:
    case Recovered:
      return true;
    case Healthy:
    case Latent:
    case Dormant:
    case Dead:
      return false;
  }
  return false;
}

void may_infect_person(World& w, Person& p, Person& q) {
  if (!is_infectious(p)) return;
  if (!susceptible(q)) return;
  if (p.id == q.id) return;
  if (!(distance(p, q) < w.disease.spread)) return;
  const double dt = w.last_step ? (86400.0 * *w.last_step) / w.steps_per_day : 0.0;
  const double r = infection_proba(w.disease.spread, p, q);
  const double prob = 1.0 - std::exp(-r * dt);
  p.expected_transmissions += prob;
  // The draw is made even when prob is 0: every tested pair moves the generator on.
  if (random_float(1.0) < prob) {
    infect_person(w, q);
    p.transmissions += 1;
  }
}

void infect_world(World& w) {
  // Infections never move anyone, so positions hold still for the whole sweep and the
  // grid, filed now with a copy of every state and position, stays right as long as
  // the sweep copies back the state of each person it infects.
  w.grid.file_for_sweep();
  Grid& g = w.grid;
  Scratch& s = scratch();

  // First the infectors, in map order. Whether a person is infectious cannot change
  // within a sweep (an infection turns Healthy into Latent, or leaves Dormant as it
  // is, none of them infectious), so this is the list the sweep would find one by one.
  s.infectors.clear();
  const std::vector<Person*>& persons = w.persons.items();
  const std::size_t n = persons.size();
  for (std::size_t k = 0; k < n; ++k) {
    Person* p = persons[k];
    if (!is_infectious(*p)) continue;
    const auto [i, j] = cell_index(w, p->pos);
    s.infectors.push_back({p, block_around(g, i, j)});
  }

  // Then each infector against its block. The pairs that may_infect_person would turn
  // down without a trace (a member that is not susceptible, the infector itself, or
  // too far) are sorted out on the grid's copies, which lie together, instead of on
  // the persons, which lie all over memory; the others go through it as ever, and
  // may_infect_person tests them again on the persons themselves.
  GridEntry* entries = g.entries();
  const double spread = w.disease.spread;
  for (const Scratch::Infector& infector : s.infectors) {
    Person& p = *infector.person;
    gather(g, infector.block, entries, s.block);
    for (GridEntry* q : s.block) {
      if (!susceptible_state(q->state) || q->id == p.id ||
          !(distance_between(p.pos, q->pos) < spread))
        continue;
      may_infect_person(w, p, *q->person);
      q->state = q->person->state;
    }
  }
}

void infect_world_grid(World& w) {
  w.grid.refresh();
  const Grid& g = w.grid;
  std::vector<const GridEntry*>& block = scratch().cell_block;
  for (int i = 0; i < g.nx; ++i)
    for (int j = 0; j < g.ny; ++j) {
      const CellView cell = g.at(i, j);
      if (cell.empty()) continue;
      gather(g, block_around(g, i, j), g.entries(), block);
      for (const GridEntry* p : block)
        for (Person* q : cell) may_infect_person(w, *p->person, *q);
    }
}

}  // namespace rizuze

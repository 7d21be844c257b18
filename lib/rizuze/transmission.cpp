#include "rizuze/transmission.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rizuze/disease.h"

namespace rizuze {

namespace {

// Width of the load band that maps onto infectiousness 0..1.
constexpr double load_scale = 0.7081299306709748;

bool susceptible(const Person& q) { return q.state == Healthy || q.state == Dormant; }

// A member of a 3 x 3 block with its id at hand, so that ordering the block does not
// go back to the persons themselves.
struct Member {
  unsigned id;
  Person* person;
};

// Gathers the persons of the 3 x 3 block around (i, j) into out, by ascending id,
// reusing out's storage so that a sweep allocates only while the buffer grows.
void gather_neighbors(const World& w, int i, int j, std::vector<Member>& out) {
  out.clear();
  // 64-bit bounds: a person off the map has an index near the int limits.
  const long long i0 = std::max<long long>(i - 1LL, 0), i1 = std::min<long long>(i + 1LL, w.grid.nx - 1);
  const long long j0 = std::max<long long>(j - 1LL, 0), j1 = std::min<long long>(j + 1LL, w.grid.ny - 1);
  for (long long a = i0; a <= i1; ++a)
    for (long long b = j0; b <= j1; ++b)
      for (Person* p : w.grid.at(static_cast<int>(a), static_cast<int>(b))) out.push_back({p->id, p});
  // Blocks hold a handful of persons: insertion sort beats anything fancier.
  for (std::size_t k = 1; k < out.size(); ++k) {
    const Member m = out[k];
    std::size_t at = k;
    for (; at > 0 && out[at - 1].id > m.id; --at) out[at] = out[at - 1];
    out[at] = m;
  }
  // Cells are disjoint in a consistent world; the union still counts a person once.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Member& x, const Member& y) { return x.id == y.id; }),
            out.end());
}

}  // namespace

double excretion_spread(double s, double d) {
  if (d > s) return 0.0;
  return ((excretion_rate * (excretion_softening + 4.0)) * (s - d)) /
         (2.0 * d + excretion_softening);
}

Position operator-(const Position& a, const Position& b) { return Position{a.x - b.x, a.y - b.y}; }

double norm2(const Position& v) { return v.x * v.x + v.y * v.y; }

double distance(const Person& p, const Person& q) { return std::sqrt(norm2(p.pos - q.pos)); }

double infection_proba(double s, Person& p, Person& q) {
  const double d = distance(p, q);
  const double es = excretion_spread(s, d);
  p.contacts += 1.0;
  q.contacts += 1.0;
  const double e = effective_vload(p);
  const double l = e < 0.1 ? 0.0 : (e - 0.1) / load_scale;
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
  // Infections never move anyone between cells or maps, so the containers can be
  // walked in place while states change under the sweep.
  std::vector<Member> block;
  for (Person* p : w.persons) {
    if (!is_infectious(*p)) continue;
    const auto [i, j] = cell_index(w, p->pos);
    gather_neighbors(w, i, j, block);
    for (const Member& q : block) may_infect_person(w, *p, *q.person);
  }
}

void infect_world_grid(World& w) {
  std::vector<Member> block;
  for (int i = 0; i < w.grid.nx; ++i)
    for (int j = 0; j < w.grid.ny; ++j) {
      const PersonSet& cell = w.grid.at(i, j);
      if (cell.empty()) continue;
      gather_neighbors(w, i, j, block);
      for (const Member& p : block)
        for (Person* q : cell) may_infect_person(w, *p.person, *q);
    }
}

}  // namespace rizuze

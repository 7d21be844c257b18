#include "rizuze/transmission.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "rizuze/disease.h"
#include "rizuze/interventions.h"
#include "rizuze/parameters.h"
#include "threads.h"

namespace rizuze {

namespace {

using detail::Block;
using detail::block_around;
using detail::block_of_cell;
using detail::for_each_run;

bool susceptible(const Person& q) { return role_of(q.state) == Role::target; }

double distance_between(const Position& a, const Position& b) { return std::sqrt(norm2(a - b)); }

// Calls f(slot) for the slots filed in the block: the cells j0..j1 of a column are
// consecutive in the index, so each column is one run.
template <class F>
void for_each_in_block(const Grid& g, const CellIndex& index, const Block& b, F&& f) {
  const std::uint32_t* order = index.order.data();
  for_each_run(g, b, [&](std::size_t c, std::size_t n) {
    const auto [from, to] = index.entries(c, n);
    for (std::uint32_t k = from; k < to; ++k) f(order[k]);
  });
}

// Sorts the few slots of a block by ascending id; slots are in id order already when
// the population's ids rise with its slots.
void sort_by_id(std::vector<std::uint32_t>& slots, const Population& population) {
  const bool by_slot = population.ids_ascending();
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    return by_slot ? a < b : population[a].id < population[b].id;
  };
  for (std::size_t k = 1; k < slots.size(); ++k) {
    const std::uint32_t m = slots[k];
    std::size_t at = k;
    for (; at > 0 && before(m, slots[at - 1]); --at) slots[at] = slots[at - 1];
    slots[at] = m;
  }
}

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
  p.contacts += 1.0;
  q.contacts += 1.0;
  return infection_rate(s, p, q);
}

double infection_rate(double s, const Person& p, const Person& q) {
  const double d = distance(p, q);
  const double es = excretion_spread(s, d);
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

bool is_infectious(const Person& p) { return role_of(p.state) == Role::infector; }

namespace {

// The seconds of the last step.
double step_seconds(const World& w) {
  return w.last_step ? (86400.0 * *w.last_step) / w.steps_per_day : 0.0;
}

// The probability that p infects q, within reach of each other, in a step of dt seconds.
double pair_proba(const World& w, double dt, const Person& p, const Person& q) {
  double r = infection_rate(w.disease.spread, p, q);
  if (w.interventions) [[unlikely]]
    r *= detail::intervention_factor(w, p, q);
  return 1.0 - std::exp(-r * dt);
}

// The draw for a pair whose probability is known: the infector p meets q.
void draw_for_pair(World& w, Person& p, Person& q, double prob) {
  p.contacts += 1.0;
  q.contacts += 1.0;
  if (w.interventions) [[unlikely]]
    detail::note_contact(w, p, q);
  p.expected_transmissions += prob;
  // The draw is made even when prob is 0: every tested pair moves the generator on.
  if (random_float(1.0) < prob) {
    infect_person(w, q);
    p.transmissions += 1;
  }
}

}  // namespace

void may_infect_person(World& w, Person& p, Person& q) {
  if (!is_infectious(p)) return;
  if (!susceptible(q)) return;
  if (p.id == q.id) return;
  if (!(distance(p, q) < w.disease.spread)) return;
  draw_for_pair(w, p, q, pair_proba(w, step_seconds(w), p, q));
}

namespace {

// The pairs of one infector and the targets of its block within reach, by ascending id
// of the targets, appended to the part. Who is a target cannot grow within a sweep: a
// target that the ordered pass finds infected by then is passed over there.
// each_filed(f) calls f with the slots filed in the block, in index order.
template <class EachFiled>
void find_pairs(const World& w, double dt, SweepPart& part, std::uint32_t slot,
                EachFiled&& each_filed) {
  const Person& p = w.population[slot];
  std::vector<std::uint32_t>& block = part.block;
  block.clear();
  each_filed([&](std::uint32_t t) {
    const Person& q = w.population[t];
    if (susceptible(q) && distance_between(p.pos, q.pos) < w.disease.spread) block.push_back(t);
  });
  if (block.empty()) return;
  if (block.size() > 1) sort_by_id(block, w.population);
  part.turns.push_back({slot, static_cast<std::uint32_t>(block.size())});
  for (std::uint32_t t : block) part.pairs.push_back({t, pair_proba(w, dt, p, w.population[t])});
}

// Infectors of one thread waiting for their turn, a few at a time, so that what each will
// read is in the cache when its turn comes. When an infector comes in, its record and where its
// block lies in the index are asked for; halfway to its turn, the slots filed in its
// block are gathered from the index and their records asked for. Its turn then reads
// the gathered slots, unless the block held too many to gather.
class Lookahead {
 public:
  static constexpr std::size_t capacity = 8, halfway = capacity / 2;

  Lookahead(const World& w, SweepPart& part) : w_(w), part_(part), dt_(step_seconds(w)) {}
  void add(std::uint32_t slot, const Block& b) {
    if (count_ == capacity) turn();
    // What a pair test reads of the infector: the start of its record, and further on
    // its load, its immunity and its transmission counts.
    const Person& p = w_.population[slot];
    for (const void* field :
         {static_cast<const void*>(&p), static_cast<const void*>(&p.vload.value),
          static_cast<const void*>(&p.immunity.curve.value),
          static_cast<const void*>(&p.expected_transmissions)})
      detail::ask_for(field);
    const CellIndex& index = w_.scratch.cells;
    for_each_run(w_.grid, b, [&](std::size_t c, std::size_t) {
      detail::ask_for(&index.filled.words[c >> 6]);
      detail::ask_for(&index.before[c >> 6]);
    });
    Waiting& it = waiting_[(head_ + count_++) % capacity];
    it.slot = slot;
    it.b = b;
    it.gathered = 0;
    if (count_ > halfway) gather(waiting_[(head_ + count_ - 1 - halfway) % capacity]);
  }
  void finish() {
    for (std::size_t k = count_ > halfway ? count_ - halfway : 0; k < count_; ++k)
      gather(waiting_[(head_ + k) % capacity]);
    while (count_ > 0) turn();
  }

 private:
  static constexpr std::uint8_t too_many = 0xff;
  struct Waiting {
    std::uint32_t slot;
    std::uint8_t gathered;  // slots gathered, or too_many
    std::array<std::uint32_t, 15> slots;
    Block b;
  };
  void gather(Waiting& it) {
    std::uint8_t n = 0;
    for_each_in_block(w_.grid, w_.scratch.cells, it.b, [&](std::uint32_t t) {
      detail::ask_for(&w_.population[t]);
      if (n < it.slots.size()) it.slots[n] = t;
      n = n < it.slots.size() ? n + 1 : too_many;
    });
    it.gathered = n;
  }
  void turn() {
    const Waiting& next = waiting_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    if (next.gathered == too_many) {
      find_pairs(w_, dt_, part_, next.slot,
                 [&](auto&& f) { for_each_in_block(w_.grid, w_.scratch.cells, next.b, f); });
    } else {
      find_pairs(w_, dt_, part_, next.slot, [&](auto&& f) {
        for (std::uint8_t k = 0; k < next.gathered; ++k) f(next.slots[k]);
      });
    }
  }

  const World& w_;
  SweepPart& part_;
  double dt_;
  std::array<Waiting, capacity> waiting_;
  std::size_t head_ = 0, count_ = 0;
};

// Marks the cell each infector is filed in as in reach. The cells lie all over the set:
// marked in a loop of their own, many of them are fetched at once, and the set is asked
// for a few infectors ahead.
void mark_infector_cells(World& w) {
  Scratch& s = w.scratch;
  const int* cell = w.grid.cell.data();
  const std::uint32_t* slots = s.infectors.data();
  const std::size_t n = s.infectors.size();
  constexpr std::size_t ahead = 16;
  for (std::size_t k = 0; k < n; ++k) {
    if (k + ahead < n) {
      const int later = cell[slots[k + ahead]];
      if (later >= 0) detail::ask_for(&s.near_infector.words[later >> 6]);
    }
    const int c = cell[slots[k]];
    if (c >= 0) s.near_infector.insert_run(static_cast<std::size_t>(c), 1);
  }
}

// The infectors first .. last - 1 against their blocks, into the part.
void find_pairs_of(const World& w, SweepPart& part, std::size_t first, std::size_t last) {
  const Scratch& s = w.scratch;
  const Grid& g = w.grid;
  Lookahead ahead(w, part);
  for (std::size_t k = first; k < last; ++k) {
    const std::uint32_t slot = s.infectors[k];
    const int c = g.cell[slot];
    Block b;
    if (s.blocks_of_filed_cells) {
      if (!s.near_target.contains(static_cast<std::size_t>(c))) continue;
      b = block_of_cell(g, c);
    } else {
      const Person& p = w.population[slot];
      const auto [i, j] =
          in_cell(g, c, p.pos.x, p.pos.y) ? std::pair{c / g.ny, c % g.ny} : cell_index(w, p.pos);
      b = block_around(g, i, j);
    }
    bool any = false;
    for_each_run(
        g, b, [&](std::size_t c, std::size_t n) { any = any || s.cells.filled.any_in_run(c, n); });
    if (any) ahead.add(slot, b);
  }
  ahead.finish();
}

// The draws of the pairs the threads found, in the order of the infectors and of their
// targets' ids: each pair whose target is still susceptible is tested.
void draw_infections(World& w, const std::vector<SweepPart>& parts) {
  for (const SweepPart& part : parts) {
    const SweepPart::Pair* pair = part.pairs.data();
    const SweepPart::Pair* const end = pair + part.pairs.size();
    const SweepPart::Turn* const turns_end = part.turns.data() + part.turns.size();
    for (const SweepPart::Turn* turn = part.turns.data(); turn != turns_end; ++turn) {
      // The infectors too: what a draw counts in them, a few turns ahead.
      constexpr std::ptrdiff_t turns_ahead = 4;
      if (turns_end - turn > turns_ahead) {
        const Person& later = w.population[turn[turns_ahead].infector];
        detail::ask_for(&later);
        detail::ask_for(&later.expected_transmissions);
      }
      Person& p = w.population[turn->infector];
      for (const SweepPart::Pair* last = pair + turn->pairs; pair != last; ++pair) {
        // The targets lie all over memory: ask for one a few pairs ahead, with what an
        // infection changes in it.
        constexpr std::ptrdiff_t ahead = 8;
        if (end - pair > ahead) {
          const Person& later = w.population[pair[ahead].target];
          detail::ask_for(&later);
          detail::ask_for(&later.vload);
          detail::ask_for(&later.infections);
        }
        Person& q = w.population[pair->target];
        if (susceptible(q)) draw_for_pair(w, p, q, pair->proba);
      }
    }
  }
}

// The sweep proper, on the lists of infectors and targets in the scratch area.
void sweep(World& w, int threads) {
  Scratch& s = w.scratch;
  const Grid& g = w.grid;
  // Who is infectious cannot change within a sweep (an infection turns Healthy into
  // Latent, or leaves Dormant as it is, none of them infectious), and only persons
  // susceptible now can be infected later in it. So the sweep files the targets by cell
  // first. While infectors are fewer than targets, most targets are out of their reach:
  // those are dropped from the list before filing, which takes two passes over what it
  // files. At the height of an epidemic targets are few and all are filed.
  if (s.infectors.size() < s.targets.size()) {
    mark_infector_cells(w);
    s.near_infector.grow(static_cast<std::size_t>(g.ny));
    std::uint32_t* kept = s.targets.data();
    for (const std::uint32_t slot : s.targets) {
      const int c = g.cell[slot];
      *kept = slot;  // at or before the slot read: the list is compacted in place
      kept += c >= 0 && s.near_infector.contains(c);
    }
    s.targets.resize(static_cast<std::size_t>(kept - s.targets.data()));
  }
  if (s.targets.empty()) return;
  file_by_cell(g, s.cells, [&](auto&& file) {
    for (const std::uint32_t slot : s.targets) file(slot);
  });
  // The cells around the filed ones: an infector filed in none of them has no target in
  // its block, which one bit tells.
  s.near_target.words = s.cells.filled.words;
  s.near_target.grow(static_cast<std::size_t>(g.ny));
  // Then each infector, by ascending id, against its block when the block holds targets.
  // The threads find the pairs within reach, each for a run of the infectors; then the
  // draws are made in one pass, in order.
  const std::size_t n = s.infectors.size();
  constexpr std::size_t infectors_per_thread = 16;
  const int wanted =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                             std::max<std::size_t>(1, n / infectors_per_thread)));
  s.parts.resize(std::max<std::size_t>(s.parts.size(), static_cast<std::size_t>(wanted)));
  for (SweepPart& part : s.parts) {
    part.turns.clear();
    part.pairs.clear();
  }
  on_threads(wanted, [&](int k, int used) {
    find_pairs_of(w, s.parts[static_cast<std::size_t>(k)], n * k / used, n * (k + 1) / used);
  });
  draw_infections(w, s.parts);
}

}  // namespace

namespace detail {

void begin_preparing(World& w) {
  Scratch& s = w.scratch;
  // Room for everyone at once: the lists then never move, and an epidemic makes nearly
  // everyone a target at its start and an infector at its height.
  s.infectors.clear();
  s.infectors.reserve(w.population.size());
  s.targets.clear();
  s.targets.reserve(w.population.size());
  s.near_infector.clear(w.grid.cell_count());
  s.blocks_of_filed_cells = true;
}

}  // namespace detail

void infect_world(World& w) {
  detail::begin_preparing(w);
  for (const Person* p : w.persons) detail::prepare(w, *p);
  sweep(w, threads());
}

void infect_listed(World& w, int threads) { sweep(w, threads); }

void infect_world_grid(World& w) {
  CellIndex index;
  file_by_cell(w, index);
  std::vector<std::uint32_t> block;
  for (int i = 0; i < w.grid.nx; ++i)
    for (int j = 0; j < w.grid.ny; ++j) {
      const std::size_t c = static_cast<std::size_t>(i) * w.grid.ny + j;
      if (!index.filled.contains(c)) continue;
      block.clear();
      for_each_in_block(w.grid, index, block_around(w.grid, i, j),
                        [&](std::uint32_t slot) { block.push_back(slot); });
      sort_by_id(block, w.population);
      for (std::uint32_t p : block)
        index.for_each_in(
            c, [&](std::uint32_t q) { may_infect_person(w, w.population[p], w.population[q]); });
    }
}

}  // namespace rizuze

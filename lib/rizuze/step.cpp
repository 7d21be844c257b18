#include "rizuze/step.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rizuze/disease.h"
#include "rizuze/interventions.h"
#include "rizuze/log.h"
#include "rizuze/movement.h"
#include "rizuze/transmission.h"
#include "threads.h"

namespace rizuze {

namespace {

// What the phases of one step hand each other.
struct StepContext {
  World& w;
  const Time t;
  const int threads;
  // Left by the interventions: by slot, 1 for the persons who stay where they are this
  // step; null when nobody does.
  const std::uint8_t* standing = nullptr;
  // Left by the parallel update: the place, in the map of persons in the grid, of the
  // first person with an agenda (the map's size when none has one). An agenda may change
  // anyone, so the persons from there on are updated one by one, in order.
  std::size_t agenda_at = 0;
  // Whether the infectors and targets are listed for the sweep as the update left them:
  // not when an agenda ran, since it may have changed a person already listed, nor
  // when some person of the population is in neither map.
  bool listed = false;
};

// What the parallel update leaves for each person of the map of persons in the grid, in
// Scratch::update: the slot of a person who is now a target and needs nothing more, or
// `nobody`, or `pending` with the bits of what is left to do.
constexpr std::uint32_t nobody = 0xffffffff;
constexpr std::uint32_t pending = 0x80000000;
constexpr std::uint32_t move_pending = 0x40000000;    // the whole move, in order
constexpr std::uint32_t filed_here = 0x20000000;      // moved and filed in the cell of its point
constexpr std::uint32_t aim_pending = 0x10000000;     // the draw of a new segment, then its end
constexpr std::uint32_t update_pending = 0x08000000;  // the disease course, in order
// Slots below this leave the bits free; a larger population is updated in one pass.
constexpr std::size_t most_slots = 0x08000000;

// Persons of the map taken by one thread at a time in the first phase: at most
// `longest_run`, and fewer in a small world, so that every thread has some.
constexpr std::size_t longest_run = 4096;
// Rounds of the first phase, at most, in a large world.
constexpr std::size_t most_rounds = 4;
// Persons that are worth a thread of their own.
constexpr std::size_t fewest_per_thread = 64;

// The threads worth starting for n items, a run of `run` or more each.
int threads_for(int threads, std::size_t n, std::size_t run) {
  return static_cast<int>(std::clamp<std::size_t>(n / run, 1, static_cast<std::size_t>(threads)));
}

constexpr std::size_t prefetch_distance = 12;

// Asks for the lines of a person that a step reads: persons lie in memory in the order of
// the map, but each is reached through a pointer.
void ask_for_person(const Person* p) {
  const char* at = reinterpret_cast<const char*>(p);
  for (int line = 0; line < 4; ++line) detail::ask_for(at + 64 * line);
}

void start_clock(StepContext& c) {
  World& w = c.w;
  if (!w.last_time) {
    init_world(w, c.t);
  } else {
    w.last_step = c.t - *w.last_time;
    w.last_time = c.t;
  }
}

// The part of a person's update that needs no draw and touches no one else: the move of
// a walker within its segment, or to the start of its next one, to a point of the map;
// its disease course while its state stays and its laws know their values. Returns what
// is left (pending and its bits) for the ordered update, or to list an infector; else
// the person's slot if it is a target, `nobody` if not.
std::uint32_t update_alone(World& w, Time t, Person& p, const std::uint8_t* standing,
                           std::uint64_t& changes) {
  if (!owns(w, p)) return pending | move_pending | update_pending;
  std::uint32_t left = 0;
  const bool moves = !p.isolated && p.state != Sick && (standing == nullptr || !standing[p.slot]);
  if (moves && p.motion) {
    Position q;
    if (!p.motion.along_segment(t, q)) {
      if (!p.motion.next_start(t, q)) return pending | move_pending | update_pending;
      left = aim_pending;
    }
    if (q != p.pos) {
      const int old = w.grid.cell[p.slot];
      // A point off the map is folded back into it, in order.
      if (old < 0 || !is_inside(w, q)) return pending | move_pending | update_pending;
      p.pos = q;
      const auto [i, j] = cell_index(w, q);
      const int now = i * w.grid.ny + j;
      changes += old != now;
      w.grid.cell[p.slot] = now;
      left |= filed_here;
    }
    if (left & aim_pending) p.motion.start_segment(t, q);
  }
  if (moves && p.plot) p.plot->pos = rudazu::point{p.pos.x, p.pos.y};
  if (p.state == Healthy || p.state == Dead)
    p.time = t;
  else if (!detail::advance_alone(t, p))
    return pending | update_pending | left;
  const Role r = role_of(p.state);
  if ((left & aim_pending) || r == Role::infector) return pending | left;
  return r == Role::target ? p.slot : nobody;
}

// The first phase of the update, on every thread: each person of the map of persons in
// the grid that needs no draw is updated (update_alone), up to the first person with an
// agenda. The map is taken in a few rounds of one run per thread: a round's runs are
// updated once every thread has looked for agendas in its own, which it does during the
// round before.
void update_in_parallel(StepContext& c) {
  World& w = c.w;
  const std::vector<Person*>& persons = w.persons.items();
  const std::size_t n = persons.size();
  std::vector<std::uint32_t>& left = w.scratch.update;
  left.resize(n);
  w.scratch.draws.resize(n);
  c.agenda_at = n;
  // By round, in turn, and thread: the first agenda of the thread's run in the round.
  std::vector<std::size_t>& agendas = w.scratch.counts;
  const int wanted = threads_for(c.threads, n, fewest_per_thread);
  const std::size_t threads = static_cast<std::size_t>(wanted);
  // Few rounds, each ending at a barrier, but runs short enough that a run's persons are
  // still in the cache when they are updated after being looked at.
  const std::size_t run_length = std::clamp<std::size_t>(
      std::max(n / (threads * most_rounds), longest_run), 1, (n + threads - 1) / threads);
  agendas.assign(2 * threads, n);
  std::uint64_t changes = 0;
  on_threads(wanted, [&](int k, int used) {
    const std::size_t me = static_cast<std::size_t>(k), all = static_cast<std::size_t>(used);
    const std::size_t round = run_length * all;
    // Looks for the first agenda of this thread's run in the round from `from`.
    auto look = [&](std::size_t from, std::size_t* into) {
      const std::size_t first = std::min(n, from + run_length * me);
      const std::size_t last = std::min(n, first + run_length);
      // Backwards, to the first agenda: no test waits for the one before.
      std::size_t agenda = n;
      for (std::size_t i = last; i-- > first;)
        if (persons[i]->agenda) agenda = i;
      into[me] = agenda;
    };
    std::uint64_t mine = 0;
    look(0, agendas.data());
#pragma omp barrier
    for (std::size_t from = 0, r = 0; from < n; from += round, ++r) {
      const std::size_t* seen = agendas.data() + (r % 2) * threads;
      const std::size_t stop = *std::min_element(seen, seen + all);
      const std::size_t first = std::min(n, from + run_length * me);
      const std::size_t last = std::min({n, first + run_length, stop});
      for (std::size_t i = first; i < last; ++i) {
        if (i + prefetch_distance < last) ask_for_person(persons[i + prefetch_distance]);
        left[i] = update_alone(w, c.t, *persons[i], c.standing, mine);
      }
      // Every thread found the same stop: all leave together.
      if (stop < n) {
        if (k == 0) c.agenda_at = stop;
        break;
      }
      // The next round is looked at into the other half, which nobody reads now.
      look(from + round, agendas.data() + ((r + 1) % 2) * threads);
#pragma omp barrier
    }
#pragma omp atomic
    changes += mine;
  });
  w.grid.changes += changes;
}

// The interventions' phase: what they do at this step, before anyone moves.
void take_interventions(StepContext& c) {
  apply_interventions(c.w, c.t);
  c.standing = detail::standing_flags(c.w);
}

// The persons of one map, as it stands when the update reaches it, from `from` on, one
// by one: agenda, move, disease course; with `list`, each is listed for the sweep as soon
// as it is updated. Only an agenda can change the maps meanwhile, so the map is copied
// before the first agenda runs, and is not copied at all when nobody has one. Returns
// whether an agenda ran.
bool update_in_order_from(World& w, Time t, const std::uint8_t* standing, const PersonMap& map,
                          std::size_t from, bool list = false) {
  std::vector<Person*> snapshot;
  const std::vector<Person*>* persons = &map.items();
  bool agenda_ran = false;
  for (std::size_t k = from; k < persons->size(); ++k) {
    if (k + prefetch_distance < persons->size()) ask_for_person((*persons)[k + prefetch_distance]);
    Person& p = *(*persons)[k];
    if (p.agenda) {
      if (persons != &snapshot) {
        snapshot = *persons;
        persons = &snapshot;
      }
      agenda_ran = true;
      p.agenda(t);
    }
    bool filed_at_position = false;
    if (standing == nullptr || !standing[p.slot]) filed_at_position = detail::move(w, t, p);
    update_state(w, t, p);
    if (list) detail::prepare(w, p, filed_at_position);
  }
  return agenda_ran;
}

// The whole update on one thread, when the step has no other: every person in one pass,
// by ascending id, listed for the sweep as it goes.
void update_one_by_one(StepContext& c) {
  World& w = c.w;
  detail::begin_preparing(w);
  const bool agenda_ran = update_in_order_from(w, c.t, c.standing, w.persons, 0, true);
  const bool agenda_ran_isolated = update_in_order_from(w, c.t, c.standing, w.isolated_persons, 0);
  // An agenda may have changed the state of a person already listed.
  c.listed = !agenda_ran && !agenda_ran_isolated &&
             w.persons.size() + w.isolated_persons.size() == w.population.size();
}

// The second phase of the update, on one thread, by ascending id: what the first left in
// order (the moves it could not make, the draws of new segments, the disease courses);
// then everyone from the first agenda on, and the isolated persons.
void update_in_order(StepContext& c) {
  World& w = c.w;
  const std::vector<Person*>& persons = w.persons.items();
  std::uint32_t* left = w.scratch.update.data();
  double* draws = w.scratch.draws.data();
  // An agenda may look at anyone's walk: the segments begun are finished before it runs.
  const bool aim_now = c.agenda_at < persons.size();
  for (std::size_t k = 0; k < c.agenda_at; ++k) {
    std::uint32_t e = left[k];
    if (k + prefetch_distance < c.agenda_at && (left[k + prefetch_distance] & update_pending) &&
        left[k + prefetch_distance] != nobody)
      ask_for_person(persons[k + prefetch_distance]);
    if (e == nobody || !(e & pending)) continue;
    Person& p = *persons[k];
    if (e & move_pending && (c.standing == nullptr || !c.standing[p.slot]) &&
        detail::move(w, c.t, p))
      e |= filed_here;
    if (e & aim_pending) {
      draws[k] = random_float(1.0);
      if (aim_now) {
        p.motion.aim(draws[k]);
        e &= ~aim_pending;
      }
    }
    if (e & update_pending) update_state(w, c.t, p);
    left[k] = e;
  }
  const bool agenda_ran =
      update_in_order_from(w, c.t, c.standing, w.persons, c.agenda_at) || aim_now;
  const bool agenda_ran_isolated = update_in_order_from(w, c.t, c.standing, w.isolated_persons, 0);
  c.listed = !agenda_ran && !agenda_ran_isolated &&
             w.persons.size() + w.isolated_persons.size() == w.population.size();
}

// The last phase of the update, on every thread: each thread finishes the segments begun
// in its run of the map with their draws, and, when the sweep can take them, gathers the
// run's infectors and targets; the lists are then put together in order.
void finish_update(StepContext& c) {
  World& w = c.w;
  Scratch& s = w.scratch;
  const std::vector<Person*>& persons = w.persons.items();
  std::uint32_t* left = s.update.data();
  const double* draws = s.draws.data();
  const std::size_t n = std::min(s.update.size(), c.agenda_at);
  const bool listed = c.listed;
  detail::begin_preparing(w);
  const int wanted = threads_for(c.threads, n, fewest_per_thread);
  s.counts.assign(static_cast<std::size_t>(wanted) + 1, 0);
  if (s.parts.size() < static_cast<std::size_t>(wanted)) s.parts.resize(wanted);
  on_threads(wanted, [&](int k, int used) {
    const std::size_t first = n * k / used, last = n * (k + 1) / used;
    SweepPart& part = s.parts[static_cast<std::size_t>(k)];
    part.infectors.clear();
    part.unfiled.clear();
    // The targets' slots are gathered at the start of the thread's run.
    std::size_t targets = 0;
    for (std::size_t i = first; i < last; ++i) {
      const std::uint32_t e = left[i];
      if (i + prefetch_distance < last && (left[i + prefetch_distance] & pending) &&
          left[i + prefetch_distance] != nobody)
        ask_for_person(persons[i + prefetch_distance]);
      if (e == nobody) continue;
      if (!(e & pending)) {
        left[first + targets++] = e;
        continue;
      }
      Person& p = *persons[i];
      if (e & aim_pending) p.motion.aim(draws[i]);
      if (!listed) continue;
      const Role r = role_of(p.state);
      if (r == Role::target) left[first + targets++] = p.slot;
      if (r != Role::infector) continue;
      part.infectors.push_back(p.slot);
      if (!(e & filed_here) && !detail::filed_at_position(w, p)) part.unfiled.push_back(p.slot);
    }
    s.counts[static_cast<std::size_t>(k) + 1] = targets;
#pragma omp barrier
#pragma omp single
    {
      for (int j = 0; j < used; ++j) s.counts[j + 1] += s.counts[j];
      if (listed) s.targets.resize(s.counts[used]);
    }
    if (listed) std::copy(left + first, left + first + targets, s.targets.data() + s.counts[k]);
  });
  if (!listed) return;
  for (int k = 0; k < wanted; ++k) {
    const SweepPart& part = s.parts[static_cast<std::size_t>(k)];
    s.infectors.insert(s.infectors.end(), part.infectors.begin(), part.infectors.end());
  }
  for (int k = 0; k < wanted; ++k)
    for (const std::uint32_t slot : s.parts[static_cast<std::size_t>(k)].unfiled)
      detail::mark_block_around(w, w.population[slot]);
}

// The update, in its phases; returns whether the sweep may take the lists it made.
bool update_phases(StepContext& c) {
  start_clock(c);
  take_interventions(c);
  if (threads_for(c.threads, c.w.persons.size(), fewest_per_thread) == 1 ||
      c.w.population.size() >= most_slots) {
    update_one_by_one(c);
  } else {
    update_in_parallel(c);
    update_in_order(c);
    finish_update(c);
  }
  push_log(c.w);
  return c.listed;
}

}  // namespace

void update_world(World& w, Time t) {
  StepContext c{w, t, threads()};
  update_phases(c);
}

void step(World& w, Time t) {
  StepContext c{w, t, threads()};
  if (update_phases(c))
    infect_listed(w, c.threads);
  else
    infect_world(w);
}

}  // namespace rizuze

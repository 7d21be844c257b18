#include "rizuze/step.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rizuze/disease.h"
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
// `nobody`, or `pending` with the bits of what the ordered update still has to do.
constexpr std::uint32_t nobody = 0xffffffff;
constexpr std::uint32_t pending = 0x80000000;
constexpr std::uint32_t move_pending = 0x40000000;  // its move (a draw, a mirror, a fold)
constexpr std::uint32_t filed_here = 0x20000000;    // moved and filed in the cell of its point
// Slots below this leave the bits free; a larger population is updated in order.
constexpr std::size_t most_slots = 0x20000000;

// Persons of the map taken by one thread at a time.
constexpr std::size_t run_length = 4096;

// The threads worth starting for n items, a run of `run` or more each.
int threads_for(int threads, std::size_t n, std::size_t run) {
  return static_cast<int>(std::clamp<std::size_t>(n / run, 1, static_cast<std::size_t>(threads)));
}

constexpr std::size_t prefetch_distance = 12;

void start_clock(StepContext& c) {
  World& w = c.w;
  if (!w.last_time) {
    init_world(w, c.t);
  } else {
    w.last_step = c.t - *w.last_time;
    w.last_time = c.t;
  }
}

// The part of a person's update that needs no draw and touches no one else, done when it
// is all there is to do: a walker moving within its segment to a point of the map, or
// anyone standing still, whose state is Healthy or Dead. Returns what the ordered update
// still has to do, or the person's slot if it is a target, `nobody` if not.
std::uint32_t update_alone(World& w, Time t, Person& p, std::uint64_t& changes) {
  if (!owns(w, p)) return pending | move_pending;
  std::uint32_t left = 0;
  const bool moves = !p.isolated && p.state != Sick;
  if (moves && p.motion) {
    Position q;
    if (!p.motion.along_segment(t, q)) {
      left = move_pending;
    } else if (q != p.pos) {
      const int old = w.grid.cell[p.slot];
      if (old < 0 || !is_inside(w, q)) {
        left = move_pending;
      } else {
        p.pos = q;
        const auto [i, j] = cell_index(w, q);
        const int now = i * w.grid.ny + j;
        changes += old != now;
        w.grid.cell[p.slot] = now;
        left = filed_here;
      }
    }
  }
  if (moves && !(left & move_pending) && p.plot) p.plot->pos = rudazu::point{p.pos.x, p.pos.y};
  if ((left & move_pending) || (p.state != Healthy && p.state != Dead)) return pending | left;
  p.time = t;
  return p.state == Healthy ? p.slot : nobody;
}

// The first phase of the update, on every thread: each person of the map of persons in
// the grid that needs no draw is updated (update_alone). The map is taken in rounds of
// one run per thread: every thread looks for agendas in its run, and once all have
// looked, the runs before the first agenda are updated.
void update_in_parallel(StepContext& c) {
  World& w = c.w;
  const std::vector<Person*>& persons = w.persons.items();
  const std::size_t n = persons.size();
  std::vector<std::uint32_t>& left = w.scratch.update;
  left.resize(n);
  c.agenda_at = n;
  if (w.population.size() >= most_slots) {
    std::fill(left.begin(), left.end(), pending | move_pending);
    return;
  }
  std::vector<std::size_t>& agendas = w.scratch.counts;  // by thread: the first agenda of its run
  const int wanted = threads_for(c.threads, n, run_length);
  agendas.assign(static_cast<std::size_t>(wanted), n);
  std::uint64_t changes = 0;
  on_threads(wanted, [&](int k, int used) {
    std::uint64_t mine = 0;
    const std::size_t round = run_length * static_cast<std::size_t>(used);
    for (std::size_t from = 0; from < n; from += round) {
      const std::size_t first = std::min(n, from + run_length * static_cast<std::size_t>(k));
      const std::size_t last = std::min(n, first + run_length);
      std::size_t agenda = last;
      for (std::size_t i = first; i < last && agenda == last; ++i)
        if (persons[i]->agenda) agenda = i;
      agendas[static_cast<std::size_t>(k)] = agenda == last ? n : agenda;
#pragma omp barrier
      const std::size_t stop = *std::min_element(agendas.begin(), agendas.begin() + used);
      for (std::size_t i = first; i < std::min(last, stop); ++i) {
        if (i + prefetch_distance < last) {
          const char* ahead = reinterpret_cast<const char*>(persons[i + prefetch_distance]);
          for (int line = 0; line < 4; ++line) detail::ask_for(ahead + 64 * line);
        }
        left[i] = update_alone(w, c.t, *persons[i], mine);
      }
#pragma omp barrier
      if (stop < n) {
        if (k == 0) c.agenda_at = stop;
        break;
      }
    }
#pragma omp atomic
    changes += mine;
  });
  w.grid.changes += changes;
}

// The persons of one map, as it stands when the update reaches it, from `from` on, one
// by one: agenda, move, disease course. Only an agenda can change the maps meanwhile, so
// the map is copied before the first agenda runs, and is not copied at all when nobody
// has one. Returns whether an agenda ran.
bool update_in_order_from(World& w, Time t, const PersonMap& map, std::size_t from) {
  std::vector<Person*> snapshot;
  const std::vector<Person*>* persons = &map.items();
  bool agenda_ran = false;
  for (std::size_t k = from; k < persons->size(); ++k) {
    if (k + prefetch_distance < persons->size()) {
      const char* ahead = reinterpret_cast<const char*>((*persons)[k + prefetch_distance]);
      for (int line = 0; line < 4; ++line) detail::ask_for(ahead + 64 * line);
    }
    Person& p = *(*persons)[k];
    if (p.agenda) {
      if (persons != &snapshot) {
        snapshot = *persons;
        persons = &snapshot;
      }
      agenda_ran = true;
      p.agenda(t);
    }
    detail::move(w, t, p);
    update_state(w, t, p);
  }
  return agenda_ran;
}

// The second phase of the update, on one thread: by ascending id, what the first left
// (the moves that draw or fold, the disease courses), and the infectors listed as they
// come; then everyone from the first agenda on, and the isolated persons.
void update_in_order(StepContext& c) {
  World& w = c.w;
  const std::vector<Person*>& persons = w.persons.items();
  const std::uint32_t* left = w.scratch.update.data();
  detail::begin_preparing(w);
  for (std::size_t k = 0; k < c.agenda_at; ++k) {
    if (!(left[k] & pending) || left[k] == nobody) continue;
    Person& p = *persons[k];
    const bool filed = left[k] & move_pending ? detail::move(w, c.t, p) : left[k] & filed_here;
    update_state(w, c.t, p);
    detail::prepare_infector(w, p, filed);
  }
  const bool agenda_ran =
      update_in_order_from(w, c.t, w.persons, c.agenda_at) || c.agenda_at < persons.size();
  const bool agenda_ran_isolated = update_in_order_from(w, c.t, w.isolated_persons, 0);
  c.listed = !agenda_ran && !agenda_ran_isolated &&
             w.persons.size() + w.isolated_persons.size() == w.population.size();
}

// The targets for the sweep, by ascending id, on every thread: each thread gathers those
// of a run of the map, then copies them to their place in the list.
void list_targets(StepContext& c) {
  World& w = c.w;
  Scratch& s = w.scratch;
  const std::vector<Person*>& persons = w.persons.items();
  std::uint32_t* left = s.update.data();
  const std::size_t n = s.update.size();
  const int wanted = threads_for(c.threads, n, run_length);
  s.counts.assign(static_cast<std::size_t>(wanted) + 1, 0);
  on_threads(wanted, [&](int k, int used) {
    const std::size_t first = n * k / used, last = n * (k + 1) / used;
    // Each target's slot is gathered at the start of the thread's run.
    std::size_t found = 0;
    for (std::size_t i = first; i < last; ++i) {
      std::uint32_t e = left[i];
      if (e == nobody) continue;
      if (e & pending) {
        const Person& p = *persons[i];
        if (role_of(p.state) != Role::target) continue;
        e = p.slot;
      }
      left[first + found++] = e;
    }
    s.counts[static_cast<std::size_t>(k) + 1] = found;
#pragma omp barrier
#pragma omp single
    {
      for (int j = 0; j < used; ++j) s.counts[j + 1] += s.counts[j];
      s.targets.resize(s.counts[used]);
    }
    std::copy(left + first, left + first + found, s.targets.data() + s.counts[k]);
  });
}

}  // namespace

void update_world(World& w, Time t) {
  StepContext c{w, t, threads()};
  start_clock(c);
  update_in_parallel(c);
  update_in_order(c);
  if (c.listed) list_targets(c);
  push_log(w);
}

void step(World& w, Time t) {
  StepContext c{w, t, threads()};
  start_clock(c);
  update_in_parallel(c);
  update_in_order(c);
  if (c.listed) list_targets(c);
  push_log(w);
  if (c.listed)
    infect_listed(w, c.threads);
  else
    infect_world(w);
}

}  // namespace rizuze

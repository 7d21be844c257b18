#include "rizuze/step.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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
  // The threads of the parallel update, whose runs the later phases take in turn.
  int update_threads = 1;
  // Whether the ends of the new segments the ordered part drew for are left to the threads.
  bool aims_left = false;
  // Whether this is the world's first step, which initialises it.
  bool first = false;
};

// What the parallel update leaves to its ordered part for a person: nothing, or these.
constexpr std::uint32_t move_pending = 1;    // the whole move
constexpr std::uint32_t aim_pending = 2;     // the draw of a new segment, then its end
constexpr std::uint32_t update_pending = 4;  // the disease course
constexpr std::uint32_t filed_here = 8;      // moved and filed in the cell of its position
// How the ordered part leaves a deferred person for the sweep's lists.
constexpr std::uint32_t listed_target = 16;
constexpr std::uint32_t listed_infector = 32;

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
  c.first = !w.last_time;
  if (c.first) {
    init_world(w, c.t);
  } else {
    w.last_step = c.t - *w.last_time;
    w.last_time = c.t;
  }
}

// The part of a person's update that needs no draw and touches no one else: the move of
// a walker within its segment, or to the start of its next one, to a point of the map;
// its disease course while its laws give their values without writing to what other
// persons share, and its state stays or changes without touching anything else (see
// detail::advance_alone). Returns what is left for the ordered part, with
// filed_here when the person moved and was filed.
std::uint32_t update_alone(World& w, Time t, Person& p, const std::uint8_t* standing,
                           std::uint64_t& changes, UpdatePart& part) {
  if (!owns(w, p)) return move_pending | update_pending;
  std::uint32_t left = 0;
  const bool moves = !p.isolated && p.state != Sick && (standing == nullptr || !standing[p.slot]);
  if (moves && p.motion) {
    Position q;
    if (!p.motion.along_segment(t, q)) {
      if (!p.motion.next_start(t, q)) return move_pending | update_pending;
      left = aim_pending;
    }
    if (q != p.pos) {
      const int old = w.grid.cell[p.slot];
      // A point off the map is folded back into it, in order.
      if (old < 0 || !is_inside(w, q)) return move_pending | update_pending;
      p.pos = q;
      const auto [i, j] = cell_index(w, q);
      const int now = i * w.grid.ny + j;
      changes += old != now;
      w.grid.cell[p.slot] = now;
      left |= filed_here;
    }
    // Where the segment starts is known; where it ends waits for its draw.
    if (left & aim_pending) p.motion.start_segment(t, q);
  }
  if (moves && p.plot) p.plot->pos = rudazu::point{p.pos.x, p.pos.y};
  if (p.state == Healthy || p.state == Dead)
    p.time = t;
  else if (!detail::advance_alone(t, p, part.laws, &part.counts))
    return left | update_pending;
  return left;
}

// Lists a person for the sweep as detail::prepare does, into a thread's part.
void list_in_part(const World& w, UpdatePart& part, const Person& p, bool filed) {
  const Role r = role_of(p.state);
  if (r == Role::target) part.targets.push_back(p.slot);
  if (r != Role::infector) return;
  part.infectors.push_back(p.slot);
  if (!filed && !detail::filed_at_position(w, p)) part.unfiled.push_back(p.slot);
}

// The first phase of the update, on every thread: each person of the map of persons in
// the grid that needs no draw is updated (update_alone) and listed for the sweep, up to
// the first person with an agenda; the others are noted for the ordered part, and so are
// the new segments, whose draws it makes. The map is taken in a few rounds of one run
// per thread: a round's runs are updated once every thread has looked for agendas in its
// own, which it does during the round before.
void update_in_parallel(StepContext& c) {
  World& w = c.w;
  const std::vector<Person*>& persons = w.persons.items();
  const std::size_t n = persons.size();
  c.agenda_at = n;
  // By round, in turn, and thread: the first agenda of the thread's run in the round.
  std::vector<std::size_t>& agendas = w.scratch.counts;
  const int wanted = threads_for(c.threads, n, fewest_per_thread);
  const std::size_t threads = static_cast<std::size_t>(wanted);
  // Few rounds, each ending at a barrier, but runs short enough that a run's persons are
  // still in the cache when they are updated after being looked at. When the process
  // holds no agenda at all there is nothing to look for: one round.
  const bool agendas_held = Agenda::held() > 0;
  const std::size_t run_length =
      agendas_held ? std::clamp<std::size_t>(std::max(n / (threads * most_rounds), longest_run), 1,
                                             (n + threads - 1) / threads)
                   : (n + threads - 1) / threads;
  agendas.assign(2 * threads, n);
  if (w.scratch.update.size() < threads) w.scratch.update.resize(threads);
  std::uint64_t changes = 0;
  on_threads(wanted, [&](int k, int used) {
    const std::size_t me = static_cast<std::size_t>(k), all = static_cast<std::size_t>(used);
    if (k == 0) c.update_threads = used;
    UpdatePart& part = w.scratch.update[me];
    part.targets.clear();
    part.infectors.clear();
    part.unfiled.clear();
    part.aims.clear();
    part.deferred.clear();
    part.runs.clear();
    part.counts = {};
    const std::size_t round = run_length * all;
    // Looks for the first agenda of this thread's run in the round from `from`.
    auto look = [&](std::size_t from, std::size_t* into) {
      const std::size_t first = std::min(n, from + run_length * me);
      const std::size_t last = std::min(n, first + run_length);
      // Backwards, to the first agenda: no test waits for the one before.
      std::size_t agenda = n;
      if (agendas_held)
        for (std::size_t i = last; i-- > first;)
          if (persons[i]->agenda) agenda = i;
      into[me] = agenda;
    };
    std::uint64_t mine = 0;
    // Without agendas there is one round, and nothing to wait for.
    if (agendas_held) {
      look(0, agendas.data());
#pragma omp barrier
    }
    for (std::size_t from = 0, r = 0; from < n; from += round, ++r) {
      const std::size_t* seen = agendas.data() + (r % 2) * threads;
      const std::size_t stop = *std::min_element(seen, seen + all);
      const std::size_t first = std::min(n, from + run_length * me);
      const std::size_t last = std::min({n, first + run_length, stop});
      for (std::size_t i = first; i < last; ++i) {
        if (i + prefetch_distance < last) ask_for_person(persons[i + prefetch_distance]);
        Person& p = *persons[i];
        const std::uint32_t left = update_alone(w, c.t, p, c.standing, mine, part);
        const auto place = static_cast<std::uint32_t>(i);
        if (left & (move_pending | update_pending)) {
          part.deferred.push_back({place, p.slot, left,
                                   static_cast<std::uint32_t>(part.targets.size()),
                                   static_cast<std::uint32_t>(part.infectors.size())});
          continue;
        }
        if (left & aim_pending) part.aims.push_back(place);
        list_in_part(w, part, p, left & filed_here);
      }
      part.runs.push_back({static_cast<std::uint32_t>(part.targets.size()),
                           static_cast<std::uint32_t>(part.infectors.size()),
                           static_cast<std::uint32_t>(part.aims.size()),
                           static_cast<std::uint32_t>(part.deferred.size())});
      // Every thread found the same stop: all leave together.
      if (stop < n) {
        if (k == 0) c.agenda_at = stop;
        break;
      }
      if (from + round >= n) break;
      // The next round is looked at into the other half, which nobody reads now.
      look(from + round, agendas.data() + ((r + 1) % 2) * threads);
#pragma omp barrier
    }
#pragma omp atomic
    changes += mine;
  });
  w.grid.changes += changes;
  // The laws' values the threads computed go to the tables while every law they met lives;
  // the changes of state they made, to the counters.
  for (int k = 0; k < c.update_threads; ++k) {
    UpdatePart& part = w.scratch.update[static_cast<std::size_t>(k)];
    part.laws.store();
    for (std::size_t f = 0; f < w.stats.size(); ++f) w.stats[f] += part.counts[f];
  }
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

// What the first phase left of one person, in order: its move, its new segment's draw,
// its disease course; then how the sweep lists it, which marks the block of an infector
// not filed in the cell of its position.
void finish_deferred(StepContext& c, UpdatePart::Deferred& d) {
  World& w = c.w;
  Person& p = *w.persons.items()[d.place];
  if ((d.left & move_pending) && (c.standing == nullptr || !c.standing[p.slot]) &&
      detail::move(w, c.t, p))
    d.left |= filed_here;
  if (d.left & aim_pending) p.motion.aim(random_float(1.0));
  if (d.left & update_pending) update_state(w, c.t, p);
  const Role r = role_of(p.state);
  if (r == Role::target) d.left |= listed_target;
  if (r != Role::infector) return;
  d.left |= listed_infector;
  if (!(d.left & filed_here) && detail::filed_at_position(w, p)) d.left |= filed_here;
}

// Calls f(part, run) for the runs of the first phase in the order of the map: by round,
// then by thread.
template <class F>
void for_each_run_in_order(StepContext& c, F&& f) {
  std::vector<UpdatePart>& parts = c.w.scratch.update;
  const std::size_t rounds = parts[0].runs.size();
  for (std::size_t r = 0; r < rounds; ++r)
    for (std::size_t k = 0; k < static_cast<std::size_t>(c.update_threads); ++k) f(parts[k], r);
}

// The second phase of the update, on one thread, by ascending id: what the first left
// (the persons it deferred, the draws of new segments); then everyone from the first
// agenda on, and the isolated persons.
void update_in_order(StepContext& c) {
  World& w = c.w;
  Scratch& s = w.scratch;
  const std::vector<Person*>& persons = w.persons.items();
  // An agenda may look at anyone's walk: the segments begun are finished before it runs.
  // At a world's first step everyone begins one: a draw for each would weigh more than
  // the time the threads save once, so they are finished here too.
  const bool agenda_found = c.agenda_at < persons.size();
  const bool aim_now = agenda_found || c.first;
  c.aims_left = !aim_now;
  s.draws.clear();
  for_each_run_in_order(c, [&](UpdatePart& part, std::size_t r) {
    const std::uint32_t* aim = part.aims.data() + (r > 0 ? part.runs[r - 1].aims : 0);
    const std::uint32_t* const aims_end = part.aims.data() + part.runs[r].aims;
    UpdatePart::Deferred* d = part.deferred.data() + (r > 0 ? part.runs[r - 1].deferred : 0);
    UpdatePart::Deferred* const deferred_end = part.deferred.data() + part.runs[r].deferred;
    part.runs[r].first_draw = static_cast<std::uint32_t>(s.draws.size());
    // The new segments before a place draw in turn: each is finished at once, or a stretch
    // of them takes the next draws in a row, left to the threads.
    auto draw_aims_before = [&](std::uint32_t place) {
      const std::uint32_t* const end = std::lower_bound(aim, aims_end, place);
      if (aim_now) {
        while (aim != end) persons[*aim++]->motion.aim(random_float(1.0));
        return;
      }
      const std::size_t drawn = s.draws.size();
      s.draws.resize(drawn + static_cast<std::size_t>(end - aim));
      random_floats(s.draws.data() + drawn, static_cast<std::size_t>(end - aim));
      aim = end;
    };
    for (; d != deferred_end; ++d) {
      if (deferred_end - d > static_cast<std::ptrdiff_t>(prefetch_distance))
        ask_for_person(persons[d[prefetch_distance].place]);
      draw_aims_before(d->place);
      finish_deferred(c, *d);
    }
    draw_aims_before(std::numeric_limits<std::uint32_t>::max());
  });
  const bool agenda_ran =
      update_in_order_from(w, c.t, c.standing, w.persons, c.agenda_at) || agenda_found;
  const bool agenda_ran_isolated = update_in_order_from(w, c.t, c.standing, w.isolated_persons, 0);
  c.listed = !agenda_ran && !agenda_ran_isolated &&
             w.persons.size() + w.isolated_persons.size() == w.population.size();
}

// Where the runs' lists go in the world's lists, in the order of the map, with the
// deferred persons listed where they stand; the blocks of the infectors not filed in the
// cell of their position are marked.
void place_lists(StepContext& c) {
  World& w = c.w;
  Scratch& s = w.scratch;
  const std::vector<Person*>& persons = w.persons.items();
  detail::begin_preparing(w);
  std::uint32_t targets = 0, infectors = 0;
  for_each_run_in_order(c, [&](UpdatePart& part, std::size_t r) {
    UpdatePart::Run& run = part.runs[r];
    run.first_target = targets;
    run.first_infector = infectors;
    targets += run.targets - (r > 0 ? part.runs[r - 1].targets : 0);
    infectors += run.infectors - (r > 0 ? part.runs[r - 1].infectors : 0);
    for (std::uint32_t k = r > 0 ? part.runs[r - 1].deferred : 0; k < run.deferred; ++k) {
      const UpdatePart::Deferred& d = part.deferred[k];
      targets += (d.left & listed_target) != 0;
      infectors += (d.left & listed_infector) != 0;
      if ((d.left & listed_infector) && !(d.left & filed_here))
        detail::mark_block_around(w, *persons[d.place]);
    }
  });
  s.targets.resize(targets);
  s.infectors.resize(infectors);
  for (int k = 0; k < c.update_threads; ++k)
    for (const std::uint32_t slot : s.update[static_cast<std::size_t>(k)].unfiled)
      detail::mark_block_around(w, w.population[slot]);
}

// Copies one run of a thread's lists into the world's lists where place_lists put it.
void copy_run(Scratch& s, const UpdatePart& part, std::size_t r) {
  const UpdatePart::Run& run = part.runs[r];
  std::uint32_t* target_out = s.targets.data() + run.first_target;
  std::uint32_t* infector_out = s.infectors.data() + run.first_infector;
  const std::uint32_t* target = part.targets.data() + (r > 0 ? part.runs[r - 1].targets : 0);
  const std::uint32_t* infector = part.infectors.data() + (r > 0 ? part.runs[r - 1].infectors : 0);
  for (std::uint32_t k = r > 0 ? part.runs[r - 1].deferred : 0; k < run.deferred; ++k) {
    const UpdatePart::Deferred& d = part.deferred[k];
    target_out = std::copy(target, part.targets.data() + d.targets, target_out);
    target = part.targets.data() + d.targets;
    infector_out = std::copy(infector, part.infectors.data() + d.infectors, infector_out);
    infector = part.infectors.data() + d.infectors;
    if (d.left & listed_target) *target_out++ = d.slot;
    if (d.left & listed_infector) *infector_out++ = d.slot;
  }
  std::copy(target, part.targets.data() + run.targets, target_out);
  std::copy(infector, part.infectors.data() + run.infectors, infector_out);
}

// The last phase of the update, on every thread: the new segments drawn for in order
// get their ends, and, when the sweep takes them, the runs' lists are copied into the
// world's.
void finish_update(StepContext& c) {
  World& w = c.w;
  Scratch& s = w.scratch;
  if (c.listed) place_lists(c);
  const std::vector<Person*>& persons = w.persons.items();
  const std::size_t parts = static_cast<std::size_t>(c.update_threads);
  const std::size_t rounds = s.update[0].runs.size();
  on_threads(c.update_threads, [&](int k, int used) {
    if (c.listed)
      for (std::size_t j = static_cast<std::size_t>(k); j < parts;
           j += static_cast<std::size_t>(used))
        for (std::size_t r = 0; r < rounds; ++r) copy_run(s, s.update[j], r);
    if (!c.aims_left) return;
    // The segments begun in a thread's runs are finished by the thread that took them.
    for (std::size_t j = static_cast<std::size_t>(k); j < parts;
         j += static_cast<std::size_t>(used)) {
      const UpdatePart& part = s.update[j];
      const std::uint32_t* const aims = part.aims.data();
      for (std::size_t r = 0; r < rounds; ++r) {
        const std::size_t first = r > 0 ? part.runs[r - 1].aims : 0, last = part.runs[r].aims;
        const double* const draws = s.draws.data() + part.runs[r].first_draw;
        for (std::size_t i = first; i < last; ++i) {
          if (i + prefetch_distance < last) {
            const char* walk =
                reinterpret_cast<const char*>(&persons[aims[i + prefetch_distance]]->motion);
            detail::ask_for(walk);
            detail::ask_for(walk + 64);
          }
          persons[aims[i]]->motion.aim(draws[i - first]);
        }
      }
    }
  });
}

// The update, in its phases; returns whether the sweep may take the lists it made.
bool update_phases(StepContext& c) {
  start_clock(c);
  take_interventions(c);
  if (threads_for(c.threads, c.w.persons.size(), fewest_per_thread) == 1 ||
      c.w.persons.size() > std::numeric_limits<std::uint32_t>::max()) {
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

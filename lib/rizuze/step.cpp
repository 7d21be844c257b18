#include "rizuze/step.h"

#include <vector>

#include "rizuze/disease.h"
#include "rizuze/interventions.h"
#include "rizuze/log.h"
#include "rizuze/movement.h"
#include "rizuze/transmission.h"

namespace rizuze {

namespace {

constexpr std::size_t prefetch_distance = 12;

// The persons of one map, as it stands when the update reaches it. Only an agenda can
// change the maps meanwhile, so the map is copied before the first agenda runs, and is
// not copied at all when nobody has one. Each person is prepared for the coming sweep
// as soon as it is updated. Returns whether an agenda ran.
// `standing`, by slot, marks persons who stay where they are this step. A world where
// nobody stands gets the loop without the test.
template <bool some_stand>
bool update_persons(World& w, Time t, const PersonMap& map, bool in_grid,
                    const std::uint8_t* standing) {
  std::vector<Person*> snapshot;
  const std::vector<Person*>* persons = &map.items();
  bool agenda_ran = false;
  for (std::size_t k = 0; k < persons->size(); ++k) {
    // Persons lie in memory in the order of the map, but each is reached through a
    // pointer: ask for the lines of one a few places ahead.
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
    bool filed_at_position = false;
    if (!some_stand || !standing[p.slot]) filed_at_position = detail::move(w, t, p);
    update_state(w, t, p);
    if (in_grid) detail::prepare(w, p, filed_at_position);
  }
  return agenda_ran;
}

}  // namespace

void update_world(World& w, Time t) {
  if (!w.last_time) {
    init_world(w, t);
  } else {
    w.last_step = t - *w.last_time;
    w.last_time = t;
  }
  apply_interventions(w, t);
  detail::begin_preparing(w);
  const std::uint8_t* standing = detail::standing_flags(w);
  const auto update = standing != nullptr ? update_persons<true> : update_persons<false>;
  const bool agenda_ran = update(w, t, w.persons, true, standing);
  const bool agenda_ran_isolated = update(w, t, w.isolated_persons, false, standing);
  // An agenda may have changed the state of a person already updated.
  w.scratch.prepared = !agenda_ran && !agenda_ran_isolated &&
                       w.persons.size() + w.isolated_persons.size() == w.population.size();
  push_log(w);
}

void step(World& w, Time t) {
  update_world(w, t);
  infect_after_update(w);
}

}  // namespace rizuze

#pragma once
// The disease course inside a person: the viral-load and immunity laws, state changes.
#include "rizuze/world.h"

namespace rizuze {

// Maximum of the cov2_load curve.
inline constexpr double vload_max = 0.8081299306709748;

Law cov2_load(int n);
std::function<immunity::ImmunityProfile(Time)> cov2_immunity(int n);

void reset_plot(Person& p);
void check_agenda(Time t, Person& p);
void go_to_hospital(Person& p);
void go_to_cemetery(Person& p);
void set_state(Person& p, HealthState s);
void set_state_stat(Person& p, HealthState s, stats::Stat& counters);
void init_time(Time t, Person& p);
double effective_vload(const Person& p);

namespace detail {
// update_state for a person neither Healthy nor Dead.
void advance_course(World& w, Time t, Person& p);
// The state that the course takes a person to from its effective load e: its own when
// it stays.
HealthState next_state(const Person& p, double e);
// update_state for a person neither Healthy nor Dead, when its laws give their values at
// t without writing anything shared (see time_series::known_value), and its state stays
// or, given counters, changes to one that touches nothing but the person (Sick or
// Recovered, or Latent or Carrier without a glyph: no law handed over, no walk let go,
// nothing printed while the debug flag is off), counted in them. It then touches nothing
// but the person, the memo and the counters, and returns true. False, changing nothing
// else, otherwise.
bool advance_alone(Time t, Person& p, time_series::Law::Memo& memo,
                   stats::Stat* counters = nullptr);
}  // namespace detail

// One step of the course. Defined here so that the step's loop has it inline: for
// Healthy and Dead persons, the most numerous, it is one store.
inline void update_state(World& w, Time t, Person& p) {
  p.time = t;
  if (p.state == Healthy || p.state == Dead) return;
  detail::advance_course(w, t, p);
}

}  // namespace rizuze

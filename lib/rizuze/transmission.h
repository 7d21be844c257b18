#pragma once
// Transmission between persons of the 3 x 3 block of grid cells.
#include "rizuze/world.h"

namespace rizuze {

double excretion_spread(double s, double d);
Position operator-(const Position& a, const Position& b);
double norm2(const Position& v);
double distance(const Person& p, const Person& q);
double infection_proba(double s, Person& p, Person& q);
void infect_person(World& w, Person& q);
bool is_infectious(const Person& p);
void may_infect_person(World& w, Person& p, Person& q);
void infect_world(World& w);
// infect_world, on the roles that the world update has just left in the scratch area
// when it could (Scratch::roles_fresh): the step's sweep.
void infect_after_update(World& w);

// What the state makes of a person in the sweep: an infector, a possible target, or
// neither.
inline Role role_of(HealthState s) {
  switch (s) {
    case Carrier:
    case Sick:
    case Critical:
    case Recovered:
      return Role::infector;
    case Healthy:
    case Dormant:
      return Role::target;
    case Latent:
    case Dead:
      return Role::none;
  }
  return Role::none;
}
void infect_world_grid(World& w);

}  // namespace rizuze

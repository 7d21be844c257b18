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
void infect_world_grid(World& w);

}  // namespace rizuze

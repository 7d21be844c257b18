#pragma once
// Seeded random worlds in which the disease spreads fast, for the tests of the step and of
// what runs inside it.
#include <cstdint>

#include "random.h"
#include "rizuze/construction.h"
#include "rizuze/world.h"

namespace rizuze {

// n persons on a square of the given side, alive_percent alive and carrier_percent
// carriers, from seed s.
inline World seeded_world(std::uint64_t s, int n, double side, double alive_percent,
                          double carrier_percent) {
  seed(s);
  reset_person_counter();
  RandomWorldOptions o;
  o.width = o.height = side;
  o.generator = person_generator(alive_percent, carrier_percent, false);
  return random_world(n, o);
}

// 600 persons on 400 x 400, a fifth of them carriers.
inline World dense_world(std::uint64_t s) { return seeded_world(s, 600, 400.0, 100.0, 20.0); }

}  // namespace rizuze

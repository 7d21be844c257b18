#pragma once
// A dense world in which the disease spreads fast, for the tests of the step and of what
// runs inside it: 600 persons on 400 x 400, a fifth of them carriers.
#include <cstdint>

#include "random.h"
#include "rizuze/construction.h"
#include "rizuze/world.h"

namespace rizuze {

inline World dense_world(std::uint64_t s) {
  seed(s);
  reset_person_counter();
  RandomWorldOptions o;
  o.width = o.height = 400.0;
  o.generator = person_generator(100.0, 20.0, false);
  return random_world(600, o);
}

}  // namespace rizuze

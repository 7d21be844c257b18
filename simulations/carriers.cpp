// A second live entry: a default random world of 1000 persons, 5% of them carriers.
#include "rizuze/construction.h"
#include "rizuze/views.h"

int entry(int, char**) {
  rizuze::World world = rizuze::random_world(1000);
  rizuze::run(world);
  return 0;
}

// The program's entry: a world of 1000 healthy persons, shown live until the user
// quits the window.
#include <cstdio>

#include "rizuze/construction.h"
#include "rizuze/views.h"
#include "rudazu/settings.h"

int entry(int, char**) {
  std::fputs("Press 'q' to quit\n\n\n", stdout);
  rudazu::set_gl_scale(1.0);
  rizuze::set_debug(true);
  rizuze::RandomWorldOptions options;
  options.generator = rizuze::person_generator(100.0, 0.0, false);
  rizuze::World world = rizuze::random_world(1000, options);
  rizuze::run(world);
  return 0;
}

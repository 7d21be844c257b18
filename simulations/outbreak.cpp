// A script: an epidemic in a random world of 1000 persons, 5% of them carriers at the
// start, run for 100 days in steps of 100 time units (-l runs it live, -o dumps the
// CSV files, -d traces).
#include "rizuze/construction.h"
#include "rizuze/script.h"

int entry(int argc, char** argv) {
  rizuze::set_command_line(argc, argv);
  rizuze::run_from_script({}, 100.0, 100, "outbreak", [] { return rizuze::random_world(1000); });
  return 0;
}

#include "rizuze/startup.h"

#include <cstdlib>
#include <string>

#include "proba.h"
#include "random.h"
#include "rizuze/construction.h"
#include "rizuze/parameters.h"
#include "rizuze/world.h"
#include "time_series.h"

namespace rizuze {

namespace {

void reset_state() {
  time_series::set_warning(500);
  // The age law and its maximum are built now, before any world.
  proba::max_age();
  set_debug(true);
  reset_person_counter(0);
  reset_params();
}

}  // namespace

void startup() {
  reset_state();
  const char* s = std::getenv("RIZUZE_SEED");
  if (s != nullptr && *s != '\0') {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (*end == '\0') {
      seed(v);
      return;
    }
  }
  seed_from_system();
}

void reset(std::uint64_t s) {
  reset_state();
  seed(s);
}

}  // namespace rizuze

// Shows the immunity profile that persons receive after recovering.
#include "rizuze/diagnostics.h"
#include "rizuze/disease.h"

int entry(int, char**) {
  const int steps_per_day = 1000;
  immunity::plot(steps_per_day, rizuze::cov2_immunity(steps_per_day)(0));
  return 0;
}

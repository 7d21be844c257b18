// Shows the inverse of the age law's cumulative distribution.
#include "rizuze/diagnostics.h"

int entry(int, char**) {
  proba::test();
  return 0;
}

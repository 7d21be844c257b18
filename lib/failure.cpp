#include "failure.h"

#include <cstdio>
#include <cstdlib>

namespace rizuze {

void assertion_failed(const char* condition, const char* file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed at %s:%d: %s\n", file, line, condition);
  std::abort();
}

}  // namespace rizuze

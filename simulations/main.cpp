// Shared start of every program: the engine starts first, then the model, then the
// program's entry. An uncaught failure ends the program with its message on
// standard error and status 1; a RIZUZE_SEED that holds no seed, with status 2.
#include <cstdio>
#include <exception>

#include "rizuze/startup.h"
#include "rudazu/rudazumain.h"

int entry(int argc, char** argv);

int main(int argc, char** argv) {
  try {
    // A bad seed stops the program before anything of it runs.
    rizuze::seed_variable();
    rudazu::startup(argc, argv);
    rizuze::startup();
    const int status = entry(argc, argv);
    std::fflush(stdout);
    return status;
  } catch (const rizuze::SeedError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "Fatal error: %s\n", e.what());
    return 1;
  }
}

// Shared start of every program: the engine starts first (in a build with the window),
// then the model, then the program's entry. An uncaught failure ends the program with
// its message on standard error and status 1; a RIZUZE_SEED that holds no seed, or a
// RIZUZE_THREADS that holds no thread count, with status 2.
#include <csignal>
#include <cstdio>
#include <exception>

#include "rizuze/startup.h"
#if RIZUZE_VIEWS
#include "rizuze/script_window.h"
#include "rudazu/rudazumain.h"
#endif

int entry(int argc, char** argv);

int main(int argc, char** argv) {
  // A write beyond the file-size limit then fails with an error that the program
  // reports, instead of ending it on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    // A bad seed or thread count stops the program before anything of it runs.
    rizuze::seed_variable();
    rizuze::threads_variable();
#if RIZUZE_VIEWS
    rudazu::startup(argc, argv);
#endif
    rizuze::startup();
#if RIZUZE_VIEWS
    rizuze::use_script_window();
#endif
    const int status = entry(argc, argv);
    std::fflush(stdout);
    return status;
  } catch (const rizuze::SettingError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "Fatal error: %s\n", e.what());
    return 1;
  }
}

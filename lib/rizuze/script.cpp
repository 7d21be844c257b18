#include "rizuze/script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "rizuze/driver.h"
#include "rizuze/log.h"

namespace rizuze {

namespace {

ScriptWindow& script_window() {
  static ScriptWindow window;
  return window;
}

// After a run: when the log holds more than 2 entries, its length, then the charts.
void after_run(World& w) {
  if (w.log.size() <= 2) return;
  std::printf("Length = %u\n", static_cast<unsigned>(w.log.size()));
  std::fflush(stdout);
  if (script_window().charts) {
    script_window().charts(w);
  } else {
    std::fputs("This program was built without the window: the charts are not shown.\n", stdout);
    std::fflush(stdout);
  }
}

}  // namespace

void set_script_window(ScriptWindow window) { script_window() = std::move(window); }

std::optional<World> run_from_script(const ScriptOptions& options, double days, int dt,
                                     const std::string& name,
                                     const std::function<World()>& make_world) {
  if (!options.force && interactive()) {
    std::printf(
        "Not running %s because we're on interactive session.\n\nUse 'run_from_script "
        "~force:true \"%s\" make_world' to force running.\n",
        name.c_str(), name.c_str());
    std::fflush(stdout);
    return std::nullopt;
  }
  bool live = options.live;
  std::string file = options.file;
  if (!interactive()) {
    // A script run from the command line traces only when asked to with -d.
    set_debug(false);
    const CommandLine cl = handle_command_line(command_line(), name);
    if (cl.debug) set_debug(true);
    if (cl.live) live = true;
    if (cl.file) file = *cl.file;
  }
  if (live && !script_window().live) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s: -l opens the live view, and this program was built without the window "
                 "(RIZUZE_BUILD_VIEWS=OFF).\n",
                 command_line().empty() ? name.c_str() : command_line()[0].c_str());
    std::exit(2);
  }
  // A dump that could not be written is refused before the run, not after it.
  if (!file.empty()) check_dump_stem(file);
  World world = make_world();
  if (live) {
    script_window().live(world);
  } else {
    const auto start = std::chrono::steady_clock::now();
    simulate(world, dt, days);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::printf("Machine time = %f\n", spent.count());
  }
  std::fflush(stdout);
  if (!file.empty()) {
    save_log_and_population(world, file);
  }
  after_run(world);
  std::fflush(stdout);
  return world;
}

}  // namespace rizuze

#include "rizuze/script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "rizuze/charts.h"
#include "rizuze/driver.h"
#include "rizuze/log.h"
#include "rizuze/views.h"
#include "rudazu/rudazumain.h"

namespace rizuze {

void show_charts(World& w) {
  if (w.log.size() <= 2) return;
  std::printf("Length = %u\n", static_cast<unsigned>(w.log.size()));
  std::fflush(stdout);
  // A batch run on a machine without a display has done its work by now: say why the
  // charts don't open rather than failing after the results are written.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fputs("No display found (DISPLAY is not set): the charts are not shown.\n", stdout);
    std::fflush(stdout);
    return;
  }
  auto plots = log_plots({curve_infected}, w.log);
  // The chart takes the view of its curve. A curve that never changes has a flat view,
  // on which the axis cannot space its ticks: give such a view some height instead.
  const auto curve_view = rudazu::maxview(plots[1]);
  if (curve_view &&
      (curve_view->p0.x == curve_view->p1.x || curve_view->p0.y == curve_view->p1.y)) {
    rudazu::view_t v = *curve_view;
    if (v.p0.x == v.p1.x) v.p1.x = v.p0.x + 1.0;
    if (v.p0.y == v.p1.y) v.p1.y = v.p0.y + 1.0;
    plots.insert(plots.begin(), rudazu::View{std::make_shared<rudazu::view_t>(v)});
  }
  rudazu::display(std::move(plots));
  plot_all(w);
}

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
  // A dump that could not be written is refused before the run, not after it.
  if (!file.empty()) check_dump_stem(file);
  World world = make_world();
  if (live) {
    run(world);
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
  show_charts(world);
  std::fflush(stdout);
  return world;
}

}  // namespace rizuze

#include "rizuze/script_window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "rizuze/charts.h"
#include "rizuze/script.h"
#include "rizuze/views.h"
#include "rudazu/rudazumain.h"

namespace rizuze {

void show_charts(World& w) {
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

void use_script_window() {
  set_script_window({[](World& w) { run(w); }, show_charts});
}

}  // namespace rizuze

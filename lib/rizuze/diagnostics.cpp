#include "rizuze/diagnostics.h"

#include <algorithm>
#include <cstdio>

#include "rudazu/rudazumain.h"

namespace proba {

rudazu::plot_object plot_arg(const Law& law) {
  auto inv = inverse(law);
  return rudazu::adapt_plot([inv](double x) { return static_cast<double>(inv(x)); }, 0.0, 1.0);
}

void test() {
  std::fflush(stdout);
  rudazu::display({plot_arg(age_law()), rudazu::Color{rudazu::black}, rudazu::axis(0.0, 0.0)});
}

}  // namespace proba

namespace immunity {

std::vector<rudazu::plot_object> profile_plot(int n, const ImmunityProfile& profile) {
  auto ax = rudazu::axis(0.0, 0.0);
  // The series' function is called directly: its cached value stays as it is.
  const auto f = profile.curve.function;
  auto curve = rudazu::line_plot_f([f, n](double x) { return f(static_cast<int>(n * x)); }, 0.0,
                                   1.3 * profile.decay_days);
  // The window takes its view from the curve. A flat curve (the null profile) or one of no
  // duration would give a view with a side of zero length, on which the axis cannot be
  // laid out, so such a curve is shown over at least one day and the levels 0 to 1.
  const auto mv = rudazu::maxview(curve);
  const bool flat_x = !mv || !(mv->p1.x > mv->p0.x);
  const bool flat_y = !mv || !(mv->p1.y > mv->p0.y);
  if (flat_x || flat_y) {
    const double x0 = mv ? mv->p0.x : 0.0, y0 = mv ? mv->p0.y : 0.0;
    const double x1 = flat_x ? x0 + 1.0 : mv->p1.x;
    const double lo = flat_y ? std::min(y0, 0.0) : y0;
    const double hi = flat_y ? std::max(y0, 1.0) : mv->p1.y;
    return {rudazu::view(x0, lo, x1, hi), curve, ax};
  }
  return {curve, ax};
}

void plot(int n, const ImmunityProfile& profile) {
  std::fflush(stdout);
  rudazu::display(profile_plot(n, profile));
}

}  // namespace immunity

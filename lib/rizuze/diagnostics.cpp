#include "rizuze/diagnostics.h"

#include "rudazu/rudazumain.h"

namespace proba {

rudazu::plot_object plot_arg(const Law& law) {
  auto inv = inverse(law);
  return rudazu::adapt_plot([inv](double x) { return static_cast<double>(inv(x)); }, 0.0, 1.0);
}

void test() {
  rudazu::display({plot_arg(age_law()), rudazu::Color{rudazu::black}, rudazu::axis(0.0, 0.0)});
}

}  // namespace proba

namespace immunity {

void plot(int n, const ImmunityProfile& profile) {
  auto ax = rudazu::axis(0.0, 0.0);
  // The series' function is called directly: its cached value stays as it is.
  const auto f = profile.curve.function;
  auto curve = rudazu::line_plot_f(
      [f, n](double x) { return f(static_cast<int>(n * x)); }, 0.0, 1.3 * profile.decay_days);
  rudazu::display({curve, ax});
}

}  // namespace immunity

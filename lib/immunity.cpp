#include "immunity.h"

#include <cmath>

namespace immunity {

double sq(double x) { return x * x; }

double g(double x) {
  // The two constant factors put the maximum at x = phi with value 1.
  double s = x * x;
  s = s * std::exp(-sq(x - 1.0));
  s = s * std::exp(2.0 - phi);
  return s / (1.0 + phi);
}

time_series::Law immunity(int n, double decay_days, double peak_days, double residual) {
  // a maps peak_days to phi (the top of g); b stretches the falling half so that it
  // reaches phi + 2.5, where g is nearly 0, at decay_days.
  const double a = phi / peak_days;
  const double b = 2.5 / (a * decay_days - phi);
  return time_series::Law::tabulated([a, b, n, residual](int t) {
    const double x = (static_cast<double>(t) * a) / static_cast<double>(n);
    if (x < phi) return g(x);
    const double h = g(phi + (x - phi) * b);
    return (1.0 - residual) * (h + residual / (1.0 - residual));
  });
}

ImmunityProfile make(const time_series::Law& level, double decay_days, double peak_days,
                     double residual, int origin) {
  ImmunityProfile p;
  p.curve = time_series::init<double>(level, origin);
  p.residual = residual;
  p.decay_days = decay_days;
  p.peak_days = peak_days;
  return p;
}

ImmunityProfile make(int n, double decay_days, double peak_days, double residual, int origin) {
  return make(immunity(n, decay_days, peak_days, residual), decay_days, peak_days, residual,
              origin);
}

ImmunityProfile none(int origin) {
  ImmunityProfile p;
  p.curve = time_series::init<double>(time_series::Law{}, origin);
  return p;
}

}  // namespace immunity

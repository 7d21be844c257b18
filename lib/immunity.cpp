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

std::function<double(int)> immunity(int n, double decay_days, double peak_days, double residual) {
  // a maps peak_days to phi (the top of g); b stretches the falling half so that it
  // reaches phi + 2.5, where g is nearly 0, at decay_days.
  const double a = phi / peak_days;
  const double b = 2.5 / (a * decay_days - phi);
  return [a, b, n, residual](int t) {
    const double x = (static_cast<double>(t) * a) / static_cast<double>(n);
    if (x < phi) return g(x);
    const double h = g(phi + (x - phi) * b);
    return (1.0 - residual) * (h + residual / (1.0 - residual));
  };
}

ImmunityProfile make(int n, double decay_days, double peak_days, double residual, int origin) {
  ImmunityProfile p;
  p.curve = time_series::init<double>(immunity(n, decay_days, peak_days, residual), origin);
  p.residual = residual;
  p.decay_days = decay_days;
  p.peak_days = peak_days;
  return p;
}

ImmunityProfile none(int origin) {
  ImmunityProfile p;
  p.curve = time_series::init<double>([](int) { return 0.0; }, origin);
  return p;
}

}  // namespace immunity

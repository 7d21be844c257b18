#pragma once
// Immunity profiles: a level in 0..1 over the time elapsed since the profile began,
// rising to a peak of 1 and settling at a residual level.
#include <cmath>

#include "time_series.h"

namespace immunity {

// The golden ratio, where the base curve g peaks.
inline const double phi = (1.0 + std::sqrt(5.0)) / 2.0;

struct ImmunityProfile {
  time_series::Time_series<double> curve;  // level over elapsed time units
  double residual = 0.0;                   // level the curve settles at
  double decay_days = 0.0;                 // days until the fall to residual is complete
  double peak_days = 0.0;                  // days until the level is 1
};

double sq(double x);
// The base bump curve: 0 at 0, maximum 1 at phi, falling toward 0 beyond.
double g(double x);
// Level as a function of elapsed time, for n time units per day. The law is tabulated:
// profiles made from one such law share its table.
time_series::Law immunity(int n, double decay_days, double peak_days, double residual);
ImmunityProfile make(int n, double decay_days, double peak_days, double residual, int origin);
// The profile of a level law made by immunity() with the same parameters, anchored at
// origin: what make() gives, without a table of its own.
ImmunityProfile make(const time_series::Law& level, double decay_days, double peak_days,
                     double residual, int origin);
// The null profile: level 0.0 at every time.
ImmunityProfile none(int origin);

}  // namespace immunity

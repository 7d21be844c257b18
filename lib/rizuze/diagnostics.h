#pragma once
// Plots for inspecting the model's laws: the age law's inverse and immunity profiles.
#include <vector>

#include "immunity.h"
#include "proba.h"
#include "rudazu/objects.h"

namespace proba {

// The inverse of the law's cumulative distribution over 0..1, as a plot object.
rudazu::plot_object plot_arg(const Law& law);
// Shows the age law's inverse in a window; returns when the window is closed.
void test();

}  // namespace proba

namespace immunity {

// The objects that plot shows: the level over days 0 .. 1.3 x decay_days, then an axis
// crossing at the origin (preceded by a view when the curve alone would give an empty one).
std::vector<rudazu::plot_object> profile_plot(int n, const ImmunityProfile& profile);
// Shows the profile's level over 0 .. 1.3 x decay_days days; returns when closed.
void plot(int n, const ImmunityProfile& profile);

}  // namespace immunity

#pragma once
// Plots for inspecting the model's laws: the age law's inverse and immunity profiles.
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

// Shows the profile's level over 0 .. 1.3 x decay_days days; returns when closed.
void plot(int n, const ImmunityProfile& profile);

}  // namespace immunity

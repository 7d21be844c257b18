#pragma once
// The script runner's window: the live run of -l and the charts after a run.
#include "rizuze/world.h"

namespace rizuze {

// Gives the script runner the window (set_script_window): -l then runs the live view,
// and the charts of the epidemic's course follow a run.
void use_script_window();

// The charts of the world's log in the window, then the other charts; without a
// display, a message instead.
void show_charts(World& w);

}  // namespace rizuze

#pragma once
// The engine's window as another program sees it. Xlib stays in x_window.cpp: its macros
// (None, Bool, Status) clash with names in GoogleTest.

namespace rudazu_test {

// The X id of the open SDL window's managed (outer) window, or 0 when there is none.
unsigned long managed_window();
// Destroys a window through an X connection of its own, as another program would.
bool destroy_from_outside(unsigned long window);

}  // namespace rudazu_test

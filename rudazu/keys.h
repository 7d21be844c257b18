#pragma once
// The window's keys, as a table of one-line actions, and the help text that lists them.
#include <SDL.h>

namespace rudazu {

// Runs the action bound to a key press; true when the key ends the loop.
bool handle_key(const SDL_keysym& k);
// The text printed by 'h' and '?'.
const char* help_text();

// The three-dimensional view, turned by keys and the mouse (nothing draws in 3D yet).
void rotate_view3(double ax, double ay);
void zoom_view3(double f);

}  // namespace rudazu

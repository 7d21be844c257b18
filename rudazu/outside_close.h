#pragma once
// A window destroyed by another program (a window manager, xdotool) ends the program with
// one plain line on standard error, "The window was closed from outside.", and status 1.
// X tells of it as an error on the next request that uses the window, or as a DestroyNotify
// event. Drawing cannot go on after such an error, as the GL driver would then take the
// size of the missing window from the failed request; so the program ends there, as it
// would with Xlib's default handler, but with a line that says what happened.
#include <SDL.h>

namespace rudazu {

// Puts an X error handler in front of SDL's for the window just opened (or made anew by a
// change of video mode). SDL puts the previous handler back when it shuts down.
void watch_for_outside_close();
// Ends the program when a window-manager event tells that the window has been destroyed.
void on_window_manager_event(const SDL_Event& e);

}  // namespace rudazu

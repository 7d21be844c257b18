#pragma once
// Noticing that another program (a window manager, xdotool) destroyed the window. X
// reports it as an error on the next request that uses the window, or as a DestroyNotify
// event among the window-manager events; without a handler, Xlib's default one would
// print the raw error and end the program.
#include <SDL.h>

#include <stdexcept>

namespace rudazu {

struct Window_closed : std::runtime_error {
  Window_closed() : std::runtime_error("The window was closed from outside.") {}
};

// Puts an X error handler in front of SDL's for the window just opened (or made anew by a
// change of video mode). SDL puts the previous handler back when it shuts down.
void watch_for_outside_close();
// Takes note of a window-manager event that tells that the window has been destroyed.
void on_window_manager_event(const SDL_Event& e);
// When X has said that the window is gone: shuts SDL down and throws Window_closed.
void check_window();

}  // namespace rudazu

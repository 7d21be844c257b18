#pragma once
// The window's frame loop: draw a frame, wait out the rest of it, handle one queued event.
#include <SDL.h>

#include "rudazu/objects.h"
#include "rudazu/settings.h"

namespace rudazu {

// Opens (or reuses) the window and runs the loop on the sheet s until a key or a signal
// ends it.
void window_routine(plot_device dev, const plot_object& s, bool fullscreen);
// Asks the running loop to end after the current frame.
void interrupt();
// Queues a key press as if it had been typed. SDL's queue takes a lock: any thread may
// call this while a window is open, but a signal handler may not.
void post_key(SDLKey sym, SDLMod mod = KMOD_NONE);
// Starts the frame-rate report's clock (the engine's load time).
void load_frame_clock();
// Asks for the three-dimensional display lists to be built again at the next frame.
void rebuild_display_lists();

}  // namespace rudazu

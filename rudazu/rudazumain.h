#pragma once
// The engine's window module: the display window with its frame loop, keys and clock
// (window.h, event_loop.h, keys.h), the drawing of objects (draw.h), the devices with
// screenshots (devices.h) and signal handling (signals.h); and the engine's start-up.
#include "rudazu/devices.h"
#include "rudazu/draw.h"
#include "rudazu/event_loop.h"
#include "rudazu/keys.h"
#include "rudazu/objects.h"
#include "rudazu/outside_close.h"
#include "rudazu/settings.h"
#include "rudazu/signals.h"
#include "rudazu/window.h"

namespace rudazu {

// Starts the engine in its fixed order: system settings (directories, font), the
// geometry, the render settings (monitor scale), then this module (scaled drawing
// area, signal handlers). Run once, before any model code.
void startup(int argc, char** argv);
// This module's own start-up: its loading line, the drawing area scaled by the start-up
// gl_scale, the frame-rate clock and the signal handlers.
void rudazumain_init();

}  // namespace rudazu

#pragma once
// The SDL/OpenGL window: opening it (with retries), the GL state it starts with, full
// screen, closing it, and the engine clock.
#include <SDL.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "rudazu/settings.h"

namespace rudazu {

// The window could not be opened even after the retries; the text says why.
struct Window_error : std::runtime_error {
  explicit Window_error(const std::string& what) : std::runtime_error(what) {}
};

inline constexpr Uint32 video_flags = SDL_DOUBLEBUF | SDL_OPENGL | SDL_RESIZABLE;

// The window's size: the drawing area and its margins.
int window_width();
int window_height();

// Opens the SDL window (or reuses the open one), with two retries.
void sdl_init(bool show);
void gl_init(bool show);
// Viewport on the whole window; the drawing area is the unit square inside the margins.
void gl_resize();
void toggle_fullscreen();

void close(std::optional<plot_device> dev = std::nullopt);
void quit(std::optional<plot_device> dev = std::nullopt);

// Whether a window is open. Unlike render().sdl_initialized, this may be read from any
// thread and from a signal handler.
bool window_is_open();

// Engine time: SDL ticks since time_origin, in ms.
int engine_time();
int elapsed();
void reset_time(int t0 = 0);

}  // namespace rudazu

#pragma once
// The display window, its frame loop, keys and clock; screenshots and the bitmap
// device; signal handling.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rudazu/objects.h"
#include "rudazu/settings.h"

namespace rudazu {

// The window could not be opened even after the retries; the text says why.
struct Window_error : std::runtime_error {
  explicit Window_error(const std::string& what) : std::runtime_error(what) {}
};

// Starts the engine in its fixed order: system settings (directories, font), the
// geometry, the render settings (monitor scale), then this module (scaled drawing
// area, signal handlers). Run once, before any model code.
void startup(int argc, char** argv);
// This module's own start-up: its loading line, the drawing area scaled by the start-up
// gl_scale, the frame-rate clock and the signal handlers.
void rudazumain_init();
// Handler of SIGINT and SIGUSR1.
void install_signal_handlers();

// GL opens the window; BMP draws one frame into a bitmap; PNG and PDF write the page the
// window would show to `output` (default rudazu.png or rudazu.pdf) through the file device,
// in the format the name's extension gives.
void display(std::vector<plot_object> objects, std::optional<plot_device> dev = std::nullopt,
             bool fullscreen = false, std::optional<std::string> output = std::nullopt);
void object_plot(plot_device dev, const plot_object& o, const std::optional<view_t>& v,
                 bool counting = true);
// Draws an object or a group of objects; a View governs what follows it in its sheet.
void draw(plot_device dev, const plot_object& o, const std::optional<view_t>& v);

int elapsed();
void reset_time(int t0 = 0);
// Engine time: SDL ticks since time_origin, in ms.
int engine_time();

void close(std::optional<plot_device> dev = std::nullopt);
void quit(std::optional<plot_device> dev = std::nullopt);
void interrupt();
void sdl_screenshot(const std::string& file = "rudazu.bmp");
// Draws the objects once into a fresh iconified window and saves them as a bitmap.
void write_bmp(const std::string& file, std::vector<plot_object> objects);

// Opens the SDL window (or reuses the open one), with two retries.
void sdl_init(bool show);
void gl_init(bool show);
// Viewport on the whole window; the drawing area is the unit square inside the margins.
void gl_resize();
void toggle_fullscreen();

// The text printed by 'h' and '?'.
const char* help_text();

}  // namespace rudazu
